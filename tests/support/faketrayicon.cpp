/*
 * Stands in for the desktop's tray icon: the calls that change the icon are logged in order and,
 * except for messages, also update the state that the getters return. Two further methods play the
 * desktop's part by running the callbacks, if they are set.
 */
#include "support/faketrayicon.h"

namespace tivano::test {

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
    visible_ = false;
}

void FakeTrayIcon::setAttention(bool attention) {
    calls_.push_back({Op::Attention, {}});
    attention_ = attention;
}

void FakeTrayIcon::showMessage(const QString& title, const QString& text) {
    // A Call holds one string, so title and text share it, split by a newline.
    calls_.push_back({Op::Message, title + QLatin1Char('\n') + text});
}

void FakeTrayIcon::setAvailable(bool available) {
    available_ = available;
    // The flag changes first, so a handler that asks available() sees the new state.
    if (onAvailabilityChanged)
        onAvailabilityChanged();
}

void FakeTrayIcon::askRestore() {
    if (onRestoreAsked)
        onRestoreAsked();
}

} // namespace tivano::test
