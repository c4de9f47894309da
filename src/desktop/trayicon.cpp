#include "desktop/trayicon.h"

namespace tivano::desktop {

bool RestoresWindow(QSystemTrayIcon::ActivationReason reason) {
    return reason == QSystemTrayIcon::DoubleClick;
}

QtTrayIcon::QtTrayIcon() = default;

QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::show(const QIcon& icon, const QString& tip) {
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (RestoresWindow(reason) && onRestoreAsked)
                                 onRestoreAsked();
                         });
    }
    icon_->setIcon(icon);
    icon_->setToolTip(tip);
    icon_->show();
}

void QtTrayIcon::setToolTip(const QString& tip) {
    if (icon_)
        icon_->setToolTip(tip);
}

void QtTrayIcon::hide() {
    // Gone, not only hidden: Qt docks an icon only when it is shown, and a
    // tray that came back meanwhile would not get it otherwise.
    icon_.reset();
}

void QtTrayIcon::showMessage(const QString& title, const QString& text) {
    if (icon_)
        icon_->showMessage(title, text, QSystemTrayIcon::Critical);
}

} // namespace tivano::desktop
