#pragma once
// Who the program is, as the desktop is told: the program hands it in, so
// that nothing here knows which program it serves.

#include <QString>

namespace tivano::desktop {

struct ProgramIdentity {
    // The item's title and the notifications' sender.
    QString title;
    // The StatusNotifierItem's id.
    QString id;
    // The notifications' icon, by its name in the icon theme.
    QString iconName;
};

} // namespace tivano::desktop
