#pragma once
// The program's file version and the caption the window shows for it.

#include <QString>

namespace tivano::ui {

// The file version the program was built with, "major.minor.release.build".
QString ProgramFileVersion();

// "Versão major.minor" of a file version. A version that cannot be read
// (not four numbers from 0 to 65535 separated by ".") reads as all ones.
QString FileVersionCaption(const QString& fileVersion);

} // namespace tivano::ui
