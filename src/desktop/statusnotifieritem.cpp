#include "desktop/statusnotifieritem.h"

#include <QCoreApplication>

namespace tivano::desktop {

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

QString ItemService() {
    return QStringLiteral("org.kde.StatusNotifierItem-%1-1")
        .arg(QCoreApplication::applicationPid());
}

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, const ProgramIdentity& identity,
                                       std::chrono::milliseconds listingWait)
    : bus_(std::move(bus)), service_(ItemService()),
      item_(new SniItemAdaptor(&itemObject_, state_)),
      menu_(new DBusMenuAdaptor(&menuObject_, state_)), listing_(bus_, service_, listingWait) {
    RegisterSniTypes();
    state_.title = identity.title;
    state_.id = identity.id;
    listing_.onChanged = [this] { ListingChanged(); };
}

// The watcher drops an item whose name leaves the bus.
StatusNotifierItem::~StatusNotifierItem() {
    listing_.onChanged = nullptr;
    if (named_)
        bus_.unregisterService(service_);
    if (exported_) {
        bus_.unregisterObject(kItemPath);
        bus_.unregisterObject(kMenuPath);
    }
}

void StatusNotifierItem::Show(const QIcon& icon, const QString& tip) {
    state_.icon = ToSniPixmaps(icon);
    state_.toolTip = tip;
    if (!onBus_) {
        state_.passive = false;
        if (TakeBus())
            listing_.Register();
        return;
    }
    EmitLooks();
    if (state_.passive) {
        state_.passive = false;
        EmitStatus();
    }
}

bool StatusNotifierItem::Heard() const {
    return onBus_ && listing_.Current() != ItemListing::State::Waiting;
}

void StatusNotifierItem::EmitLooks() {
    if (!onBus_)
        return;
    if (!Heard()) {
        held_ = true;
        return;
    }
    emit item_->NewIcon();
    emit item_->NewAttentionIcon();
    emit item_->NewToolTip();
}

void StatusNotifierItem::ListingChanged() {
    if (held_ && Heard()) {
        held_ = false;
        EmitLooks();
        EmitStatus();
    }
    if (listingChanged_)
        listingChanged_();
}

// The name first: a host that looks for items on the bus by itself (GNOME's
// AppIndicator extension, as it starts) then knows the item by the name it
// registers with, not by its connection alone, and sees one item, not two.
bool StatusNotifierItem::TakeBus() {
    if (!bus_.isConnected())
        return false;
    named_ = named_ || bus_.registerService(service_);
    if (named_ && !exported_)
        exported_ = bus_.registerObject(kItemPath, &itemObject_, QDBusConnection::ExportAdaptors) &&
                    bus_.registerObject(kMenuPath, &menuObject_, QDBusConnection::ExportAdaptors);
    onBus_ = named_ && exported_;
    return onBus_;
}

void StatusNotifierItem::SetToolTip(const QString& tip) {
    state_.toolTip = tip;
    EmitLooks();
}

void StatusNotifierItem::SetDetails(const QString& details) {
    const QString markup = details.toHtmlEscaped();
    if (state_.details == markup)
        return;
    state_.details = markup;
    EmitLooks();
}

void StatusNotifierItem::SetAttention(bool attention) {
    if (state_.attention == attention)
        return;
    state_.attention = attention;
    EmitStatus();
}

void StatusNotifierItem::Hide() {
    if (state_.passive)
        return;
    state_.passive = true;
    EmitStatus();
}

void StatusNotifierItem::EmitStatus() {
    if (!onBus_)
        return;
    if (!Heard()) {
        held_ = true;
        return;
    }
    emit item_->NewStatus(item_->Status());
}

// A watcher that took the name over from another without a gap is told of
// the item at once; one that went takes its verdict with it.
void StatusNotifierItem::WatcherChanged(bool watcherThere) {
    listing_.Forget();
    if (watcherThere && onBus_)
        listing_.Register();
}

} // namespace tivano::desktop
