#pragma once
// The program's icon: a punch clock's face, drawn at run time so that every
// size is sharp. The desktop's icon files are drawn by the same code when the
// program is built.

#include <QIcon>
#include <QPixmap>

class QPainter;

namespace tivano::ui {

// Draws the icon into the square (0, 0, size, size) of any paint device
// (the installed PNG and SVG files are drawn with it too).
void PaintProgramIcon(QPainter& painter, double size);

// The icon drawn `size` pixels square on a transparent background.
QPixmap ProgramIconPixmap(int size);

// The icon at 16, 24, 32, 48 and 64 pixels.
QIcon ProgramIcon();

// The failed state's icon: the program's icon with a red warning badge.
QPixmap FailedProgramIconPixmap(int size);
QIcon FailedProgramIcon();

} // namespace tivano::ui
