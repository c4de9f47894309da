#pragma once
// The XEmbed notification area of the X display: a tray host owns the
// selection _NET_SYSTEM_TRAY_S<screen> while it runs.

#include "desktop/x11display.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

namespace tivano::desktop {

// Follows the tray host from the X display's events, without asking again:
// a host that comes announces itself to every client (the MANAGER message
// on the root window), and a host that goes destroys the window that owned
// the selection.
class XEmbedTrayWatch final : public QAbstractNativeEventFilter {
public:
    // `changed` runs on `context`'s thread when a host came or went, unless
    // `context` is gone by then.
    XEmbedTrayWatch(QObject* context, std::function<void()> changed);
    ~XEmbedTrayWatch() override;
    XEmbedTrayWatch(const XEmbedTrayWatch&) = delete;
    XEmbedTrayWatch& operator=(const XEmbedTrayWatch&) = delete;

    bool Present() const { return owner_ != XCB_WINDOW_NONE; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Reads the selection's owner and watches for its end.
    void FollowOwner();

    QObject* context_;
    std::function<void()> changed_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
};

} // namespace tivano::desktop
