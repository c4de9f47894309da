/*
 * Small synchronous questions to the X server over the connection Qt already holds. Each function
 * fetches that connection afresh through Connection() and gives its none value when there is none,
 * so callers need no platform check of their own. Every request waits for its reply, a round trip
 * to the server.
 */
#include "desktop/x11display.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

namespace tivano::desktop::x11 {

namespace {

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb hands replies and errors over as malloc'ed memory that the caller must free; a null one is
// held without calling free.
template <typename Reply> ReplyPtr<Reply> Owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

} // namespace

int ScreenOfDisplay(const QString& displayName) {
    const qsizetype colon = displayName.lastIndexOf(QLatin1Char(':'));
    // Only a dot after the last colon counts, so those of a host name do not: "a.b:1" gives 0,
    // while "host:1.2" has its dot at 6 and gives 2.
    const qsizetype dot = displayName.indexOf(QLatin1Char('.'), colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = displayName.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

xcb_connection_t* Connection() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root() {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return XCB_WINDOW_NONE;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A number beyond the last screen uses up `rem` and ends in XCB_WINDOW_NONE.
    for (int n = ScreenOfDisplay(qEnvironmentVariable("DISPLAY")); n > 0 && screens.rem > 0; --n)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return XCB_WINDOW_NONE;
    return screens.data->root;
}

xcb_atom_t Atom(const QByteArray& name) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return XCB_ATOM_NONE;
    const auto reply = Owned(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr));
    if (!reply)
        return XCB_ATOM_NONE;
    return reply->atom;
}

std::optional<quint32> Cardinal(xcb_window_t window, xcb_atom_t property) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    const auto reply = Owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // A missing property comes back with format 0, and one of another type with no value, so both
    // are checked before the four bytes are read.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

// The event mask is per client and window: what Qt selected stays.
bool SelectEvents(xcb_window_t window, quint32 mask) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window == XCB_WINDOW_NONE)
        return false;
    const auto attributes = Owned(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes)
        return false;
    // The request replaces this client's whole mask, so the present one is read first and added
    // to.
    const quint32 events = attributes->your_event_mask | mask;
    // The checked form waits for the server's verdict: a window destroyed since the attributes
    // were read shows up here as an error.
    const auto error =
        Owned(xcb_request_check(connection, xcb_change_window_attributes_checked(
                                                connection, window, XCB_CW_EVENT_MASK, &events)));
    return !error;
}

} // namespace tivano::desktop::x11
