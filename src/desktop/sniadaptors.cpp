/*
 * Answers the hosts' property reads and calls for the tray item and its menu out of the shared
 * SniState. Nothing is cached here, so each read sees the state of that moment. A click on the
 * icon and a click on the menu's entry both end in the state's `restore`. The menu itself is
 * fixed: SniMenuLayout builds the same root with one child each time.
 */
#include "desktop/sniadaptors.h"

namespace tivano::desktop {

namespace {

const QString kMenuPath = QStringLiteral("/MenuBar");

// The root has no label; "children-display" tells the host that it holds a submenu.
QVariantMap ItemProperties(int id) {
    if (id == DBusMenuAdaptor::kShowId)
        return {{QStringLiteral("label"), QStringLiteral("Mostrar")},
                {QStringLiteral("enabled"), true},
                {QStringLiteral("visible"), true}};
    return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
}

} // namespace

MenuLayoutItem SniMenuLayout() {
    MenuLayoutItem root{DBusMenuAdaptor::kRootId, ItemProperties(DBusMenuAdaptor::kRootId), {}};
    root.children.append({DBusMenuAdaptor::kShowId, ItemProperties(DBusMenuAdaptor::kShowId), {}});
    return root;
}

SniItemAdaptor::SniItemAdaptor(QObject* item, const SniState& state)
    : QDBusAbstractAdaptor(item), state_(state) {}

// Hidden wins: the failed state shows on the icon while the window is away.
QString SniItemAdaptor::Status() const {
    // With both passive and attention set the answer is "Passive".
    if (state_.passive)
        return QStringLiteral("Passive");
    return state_.attention ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

SniToolTip SniItemAdaptor::ToolTip() const {
    // Icon name and pixmaps stay empty: the tip is title and body only.
    return {QString(), {}, state_.toolTip, state_.details};
}

QDBusObjectPath SniItemAdaptor::Menu() const {
    return QDBusObjectPath(kMenuPath);
}

// A click on the icon: hosts send Activate, never a double click.
void SniItemAdaptor::Activate(int, int) {
    if (state_.restore)
        state_.restore();
}

// A middle click, or a host's second button: nothing, as on any tray.
void SniItemAdaptor::SecondaryActivate(int, int) {}

// The host shows the exported menu itself.
void SniItemAdaptor::ContextMenu(int, int) {}

void SniItemAdaptor::Scroll(int, const QString&) {}

DBusMenuAdaptor::DBusMenuAdaptor(QObject* menu, const SniState& state)
    : QDBusAbstractAdaptor(menu), state_(state) {}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList&,
                                MenuLayoutItem& layout) {
    layout = SniMenuLayout();
    // The entry is a leaf, so the depth does not matter for it. For the root, depth 0 asks for the
    // item without its children; any other depth, -1 for no limit included, gets the whole tree,
    // as it is one level deep.
    if (parentId == kShowId)
        layout = layout.children.front();
    else if (recursionDepth == 0)
        layout.children.clear();
    // The layout's revision: constant, because the layout does not change.
    return 1;
}

QList<MenuItemProperties> DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                              const QStringList&) {
    QList<MenuItemProperties> result;
    // Ids the menu does not have are left out of the answer.
    for (int id : ids)
        if (id == kRootId || id == kShowId)
            result.append({id, ItemProperties(id)});
    return result;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    return QDBusVariant(ItemProperties(id).value(name));
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    // Hosts also report events such as "hovered" or "opened"; only a click on the entry counts.
    if (id == kShowId && eventId == QLatin1String("clicked") && state_.restore)
        state_.restore();
}

QList<int> DBusMenuAdaptor::EventGroup(const QList<MenuEvent>& events) {
    for (const MenuEvent& event : events)
        Event(event.id, event.eventId, event.data, event.timestamp);
    // The list would name ids that were not found; none are reported.
    return {};
}

bool DBusMenuAdaptor::AboutToShow(int) {
    // False tells the host that the layout it holds needs no refresh before showing.
    return false;
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>&, QList<int>& idErrors) {
    idErrors.clear();
    return {};
}

} // namespace tivano::desktop
