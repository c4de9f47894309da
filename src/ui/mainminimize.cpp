// Sending the main window to the notification area: the handlers of "_"
// and of the timer that does it once, shortly after start.

#include "desktop/dcMinTray.h"
#include "ui/_main.h"

#include <QTimer>

namespace tivano {

void Tmain::btminClick() {
    dc->MinimizeToTray();
}

void Tmain::ttminTimer() {
    ttmin->stop();
    dc->MinimizeToTray();
}

} // namespace tivano
