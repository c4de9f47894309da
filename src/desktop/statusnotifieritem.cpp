#include "desktop/statusnotifieritem.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace tivano::desktop {

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, const ProgramIdentity& identity)
    : bus_(std::move(bus)), service_(QStringLiteral("org.kde.StatusNotifierItem-%1-1")
                                         .arg(QCoreApplication::applicationPid())),
      item_(new SniItemAdaptor(&itemObject_, state_)),
      menu_(new DBusMenuAdaptor(&menuObject_, state_)) {
    RegisterSniTypes();
    state_.title = identity.title;
    state_.id = identity.id;
}

StatusNotifierItem::~StatusNotifierItem() {
    Hide();
    if (exported_) {
        bus_.unregisterObject(kItemPath);
        bus_.unregisterObject(kMenuPath);
    }
}

void StatusNotifierItem::Show(const QIcon& icon, const QString& tip) {
    state_.icon = ToSniPixmaps(icon);
    state_.toolTip = tip;
    if (shown_) {
        emit item_->NewIcon();
        emit item_->NewAttentionIcon();
        emit item_->NewToolTip();
        return;
    }
    if (!bus_.isConnected())
        return;
    if (!exported_)
        exported_ = bus_.registerObject(kItemPath, &itemObject_, QDBusConnection::ExportAdaptors) &&
                    bus_.registerObject(kMenuPath, &menuObject_, QDBusConnection::ExportAdaptors);
    shown_ = exported_ && bus_.registerService(service_);
    if (shown_)
        RegisterWithWatcher();
}

void StatusNotifierItem::SetToolTip(const QString& tip) {
    state_.toolTip = tip;
    if (shown_)
        emit item_->NewToolTip();
}

void StatusNotifierItem::SetDetails(const QString& details) {
    const QString markup = details.toHtmlEscaped();
    if (state_.details == markup)
        return;
    state_.details = markup;
    if (shown_)
        emit item_->NewToolTip();
}

void StatusNotifierItem::SetAttention(bool attention) {
    if (state_.attention == attention)
        return;
    state_.attention = attention;
    if (shown_)
        emit item_->NewStatus(item_->Status());
}

// The watcher drops an item whose name leaves the bus.
void StatusNotifierItem::Hide() {
    if (!shown_)
        return;
    bus_.unregisterService(service_);
    shown_ = false;
}

void StatusNotifierItem::RegisterWithWatcher() {
    if (!shown_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kWatcherService), QLatin1String(kWatcherPath), QLatin1String(kWatcherService),
        QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    // No answer is awaited: a watcher that comes later is told again.
    bus_.asyncCall(call);
}

} // namespace tivano::desktop
