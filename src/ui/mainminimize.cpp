// Sending the main window away: the handlers of "_" and of the timer that
// does it once, shortly after start.

#include "ui/_main.h"

#include <QTimer>

namespace tivano {

void Tmain::btminClick() { showMinimized(); }

void Tmain::ttminTimer() { ttmin->stop(); }

} // namespace tivano
