#include "ui/trayicon.h"

namespace tivano::ui {

QtTrayIcon::QtTrayIcon() = default;

QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::show(const QIcon& icon, const QString& tip) {
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (onActivated)
                                 onActivated(reason);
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
    if (icon_)
        icon_->hide();
}

bool QtTrayIcon::available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void FakeTrayIcon::show(const QIcon& icon, const QString& tip) {
    calls_.push_back({Op::Show, tip});
    visible_ = true;
    icon_ = icon;
    tip_ = tip;
}

void FakeTrayIcon::setToolTip(const QString& tip) {
    calls_.push_back({Op::SetToolTip, tip});
    tip_ = tip;
}

void FakeTrayIcon::hide() {
    calls_.push_back({Op::Hide, {}});
    visible_ = false;
}

void FakeTrayIcon::activate(QSystemTrayIcon::ActivationReason reason) {
    if (onActivated)
        onActivated(reason);
}

} // namespace tivano::ui
