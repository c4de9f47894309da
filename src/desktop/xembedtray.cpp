/*
 * Keeps the window that owns the tray selection up to date in `owner_`. The constructor reads it
 * once; after that the native event filter reads it again when a host announces itself or the
 * owner's window is destroyed, and queues `changed_`. Events are only observed, and Qt still
 * handles each of them.
 */
#include "desktop/xembedtray.h"

#include <QCoreApplication>

#include <cstdlib>
#include <memory>

namespace tivano::desktop {

namespace {

// The selection is per screen: DISPLAY ":0" gives _NET_SYSTEM_TRAY_S0.
xcb_atom_t TraySelection() {
    return x11::Atom("_NET_SYSTEM_TRAY_S" +
                     QByteArray::number(x11::ScreenOfDisplay(qEnvironmentVariable("DISPLAY"))));
}

xcb_window_t SelectionOwner(xcb_atom_t selection) {
    xcb_connection_t* connection = x11::Connection();
    if (connection == nullptr || selection == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    if (!owner)
        return XCB_WINDOW_NONE;
    return owner->owner;
}

} // namespace

XEmbedTrayWatch::XEmbedTrayWatch(QObject* context, std::function<void()> changed)
    : context_(context), changed_(std::move(changed)) {
    // Off X11 no filter is installed and Present() stays false.
    if (x11::Connection() == nullptr)
        return;
    selection_ = TraySelection();
    manager_ = x11::Atom("MANAGER");
    // MANAGER goes to the root window with the structure events.
    x11::SelectEvents(x11::Root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    // Read after the root's events are selected: a host that takes the selection later still
    // reaches the filter through its MANAGER message. `changed_` is not called for the owner found
    // here.
    FollowOwner();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XEmbedTrayWatch::~XEmbedTrayWatch() {
    // The application object may already be gone when the watch is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// A host that went between the two requests leaves no window to watch: the
// owner is read again, a few times at most.
void XEmbedTrayWatch::FollowOwner() {
    constexpr int kTries = 3;
    for (int tries = 0; tries < kTries; ++tries) {
        owner_ = SelectionOwner(selection_);
        if (owner_ == XCB_WINDOW_NONE || x11::SelectEvents(owner_, XCB_EVENT_MASK_STRUCTURE_NOTIFY))
            return;
    }
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || selection_ == XCB_ATOM_NONE)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event sent by another client, as MANAGER is: 161 becomes 33,
    // XCB_CLIENT_MESSAGE.
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        // Owners of other manager selections announce themselves with the same message; the second
        // value names the selection.
        if (client->type != manager_ || client->format != 32 ||
            client->data.data32[1] != selection_)
            return false;
        FollowOwner();
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (static_cast<const xcb_destroy_notify_event_t*>(message)->window != owner_ ||
            owner_ == XCB_WINDOW_NONE)
            return false;
        // Asked again and not just cleared, since another host may own the selection by now.
        FollowOwner();
        break;
    default:
        return false;
    }
    // Acted on once Qt has handled the event, not in the middle of it.
    if (changed_)
        QMetaObject::invokeMethod(context_, changed_, Qt::QueuedConnection);
    return false;
}

} // namespace tivano::desktop
