#include "desktop/desktoptray.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tivano::desktop {

namespace {

QDBusMessage HostRegisteredQuery() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(StatusNotifierItem::kWatcherService),
        QLatin1String(StatusNotifierItem::kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QLatin1String(StatusNotifierItem::kWatcherService)
         << QStringLiteral("IsStatusNotifierHostRegistered");
    return call;
}

} // namespace

DesktopTray::DesktopTray(QDBusConnection bus, const ProgramIdentity& identity,
                         std::chrono::milliseconds listingWait)
    : bus_(bus), sni_(bus, identity, listingWait),
      watcherWatch_(QLatin1String(StatusNotifierItem::kWatcherService), bus,
                    QDBusServiceWatcher::WatchForOwnerChange),
      xembedWatch_(this, [this] { Decide(); }) {
    sni_.SetRestore([this] {
        if (onRestoreAsked)
            onRestoreAsked();
    });
    sni_.SetListingChanged([this] { Decide(); });
    xembed_.onRestoreAsked = [this] {
        if (onRestoreAsked)
            onRestoreAsked();
    };
    connect(&watcherWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                WatcherOwnerChanged(newOwner);
            });
    if (bus_.isConnected()) {
        const QString watcher = QLatin1String(StatusNotifierItem::kWatcherService);
        const QString path = QLatin1String(StatusNotifierItem::kWatcherPath);
        bus_.connect(watcher, path, watcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                     SLOT(HostRegistered()));
        bus_.connect(watcher, path, watcher, QStringLiteral("StatusNotifierHostUnregistered"), this,
                     SLOT(HostUnregistered()));
    }
    // The first answer is awaited: the window asks for the tray soon after
    // start. A watcher too busy to answer in time (a desktop still
    // starting, a loaded machine) is asked once more without waiting: no
    // signal would tell of the host it already has.
    if (bus_.isConnected())
        AskStatusNotifierHost(500);
    Decide();
}

DesktopTray::~DesktopTray() {
    onAvailabilityChanged = nullptr;
}

void DesktopTray::show(const QIcon& icon, const QString& tip) {
    wanted_ = true;
    icon_ = icon;
    tip_ = tip;
    Apply();
}

void DesktopTray::setToolTip(const QString& tip) {
    tip_ = tip;
    sni_.SetToolTip(tip);
    xembed_.setToolTip(tip);
}

// Only a StatusNotifierItem's tip has a body; an XEmbed tip stays the hint.
void DesktopTray::setDetails(const QString& details) {
    sni_.SetDetails(details);
}

void DesktopTray::hide() {
    wanted_ = false;
    Apply();
}

void DesktopTray::setAttention(bool attention) {
    attention_ = attention;
    sni_.SetAttention(attention);
}

void DesktopTray::showMessage(const QString& title, const QString& text) {
    // A StatusNotifierItem host shows messages only through the
    // notification service; an XEmbed icon has its own balloon.
    if (iconOn_ == Host::XEmbed)
        xembed_.showMessage(title, text);
}

void DesktopTray::AskStatusNotifierHost(int timeoutMs) {
    const QDBusMessage reply = bus_.call(HostRegisteredQuery(), QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        AskStatusNotifierHostLater();
        return;
    }
    sniHost_ = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toBool();
}

// Asked without waiting, once for each thing the bus announced.
void DesktopTray::AskStatusNotifierHostLater() {
    const quint64 question = ++sniQuestion_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(HostRegisteredQuery()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusVariant> reply = *call;
                call->deleteLater();
                if (question != sniQuestion_)
                    return;
                sniHost_ = !reply.isError() && reply.value().variant().toBool();
                Decide();
            });
}

void DesktopTray::HostRegistered() {
    ++sniQuestion_; // an answer still on its way is older than this
    sniHost_ = true;
    Decide();
}

// Another host may still be there.
void DesktopTray::HostUnregistered() {
    AskStatusNotifierHostLater();
}

void DesktopTray::Decide() {
    // A StatusNotifierItem host first: where a panel hosts both kinds, it
    // shows the item with its menu. An item its watcher would not list is
    // shown nowhere: Qt would send an XEmbed icon to that watcher too.
    const Host host = sniHost_ ? (sni_.Refused() ? Host::None : Host::StatusNotifier)
                      : xembedWatch_.Present() ? Host::XEmbed
                                               : Host::None;
    if (host == host_)
        return;
    const bool wasAvailable = available();
    host_ = host;
    Apply();
    if (available() != wasAvailable && onAvailabilityChanged)
        onAvailabilityChanged();
}

void DesktopTray::Apply() {
    const Host target = wanted_ ? host_ : Host::None;
    if (target != Host::StatusNotifier)
        sni_.Hide();
    if (target != Host::XEmbed && iconOn_ == Host::XEmbed)
        xembed_.hide();
    if (target == Host::StatusNotifier) {
        sni_.SetAttention(attention_);
        sni_.Show(icon_, tip_);
    } else if (target == Host::XEmbed) {
        xembed_.show(icon_, tip_);
    }
    iconOn_ = target;
}

// A panel gone, or (re)started: the item is told to the new watcher, which
// may list it or not, and shown once the watcher says a host is there.
void DesktopTray::WatcherOwnerChanged(const QString& newOwner) {
    sni_.WatcherChanged(!newOwner.isEmpty());
    if (newOwner.isEmpty()) {
        ++sniQuestion_;
        sniHost_ = false;
        Decide();
        return;
    }
    AskStatusNotifierHostLater();
}

} // namespace tivano::desktop
