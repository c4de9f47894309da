/*
 * Gives the tray icon two forms: one over QSystemTrayIcon, and one that records calls and keeps
 * the last values for inspection. In the Qt form icon_ exists only between show and hide, and tips
 * or messages outside that time are dropped. Both forms pass the user's wish for the window to
 * onRestoreAsked, if it is set.
 */
#include "ui/trayicon.h"

#include "ui/xembedtray.h"

namespace tivano::ui {

bool RestoresWindow(QSystemTrayIcon::ActivationReason reason) {
    return reason == QSystemTrayIcon::DoubleClick;
}

QtTrayIcon::QtTrayIcon() = default;

QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::show(const QIcon& icon, const QString& tip) {
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        // Connected once per icon object, so showing again does not report a double click twice.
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

bool QtTrayIcon::available() const {
    return XEmbedTrayPresent();
}

void QtTrayIcon::showMessage(const QString& title, const QString& text) {
    if (icon_)
        icon_->showMessage(title, text, QSystemTrayIcon::Critical);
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

void FakeTrayIcon::setDetails(const QString& details) {
    calls_.push_back({Op::Details, details});
    details_ = details;
}

void FakeTrayIcon::hide() {
    calls_.push_back({Op::Hide, {}});
    // Only the visible flag falls; the last icon, tip and details stay readable.
    visible_ = false;
}

void FakeTrayIcon::setAttention(bool attention) {
    // The record does not hold the value; attention() gives the latest one.
    calls_.push_back({Op::Attention, {}});
    attention_ = attention;
}

void FakeTrayIcon::showMessage(const QString& title, const QString& text) {
    calls_.push_back({Op::Message, title + QLatin1Char('\n') + text});
}

// The new state is stored before the callback, so a handler that calls available() sees it. The
// callback runs even when the value is unchanged.
void FakeTrayIcon::setAvailable(bool available) {
    available_ = available;
    if (onAvailabilityChanged)
        onAvailabilityChanged();
}

void FakeTrayIcon::askRestore() {
    if (onRestoreAsked)
        onRestoreAsked();
}

} // namespace tivano::ui
