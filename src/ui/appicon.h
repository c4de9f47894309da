#pragma once
// The program's icon: a punch clock's face, drawn at run time so that every
// size is sharp and no image file has to travel with the program.

#include <QIcon>
#include <QPixmap>

namespace tivano::ui {

// The icon drawn `size` pixels square on a transparent background.
QPixmap ProgramIconPixmap(int size);

// The icon at 16, 24, 32, 48 and 64 pixels.
QIcon ProgramIcon();

} // namespace tivano::ui
