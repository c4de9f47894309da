/*
 * Declares the two D-Bus faces of the tray item as QtDBus adaptors, which export their properties,
 * slots and signals under the interface named in Q_CLASSINFO. Both hold a reference to one
 * SniState owned elsewhere: whoever changes it also has to see that the matching signal goes out,
 * since hosts read a property again only when told. User actions take the other way, from a slot
 * to the state's `restore`.
 */
#pragma once
// What a StatusNotifierItem shows on the session bus: the item itself
// (org.kde.StatusNotifierItem) and its one-entry menu
// (com.canonical.dbusmenu). Both read the item's state and report to it.

#include "desktop/snitypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QStringList>

#include <functional>

namespace tivano::desktop {

// The item's state as the host reads it.
struct SniState {
    // Given to the hosts as the Title property.
    QString title;
    QString id;
    // The first line of the tip; `details` goes below it.
    QString toolTip;
    // The tip's body: markup, as the hosts read it.
    QString details;
    // The same pixels serve the normal icon and the attention icon.
    SniPixmaps icon;
    // Seen by the hosts as the status "NeedsAttention", but only while `passive` is false.
    bool attention = false;
    // The hosts are asked to hide the item.
    bool passive = true;
    // The user asked for the window.
    std::function<void()> restore;
};

// Property names, types and slot signatures are the wire interface: renaming or retyping one here
// changes what the hosts find on the bus.
class SniItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconThemePath READ Empty)
    Q_PROPERTY(QString IconName READ Empty)
    Q_PROPERTY(QList<tivano::desktop::SniPixmap> IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(QList<tivano::desktop::SniPixmap> OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(QList<tivano::desktop::SniPixmap> AttentionIconPixmap READ IconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(tivano::desktop::SniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)

public:
    // `state` is kept by reference and must outlive the adaptor. `item` becomes the parent, and is
    // the object whose export on the bus carries this interface.
    SniItemAdaptor(QObject* item, const SniState& state);

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return state_.id; }
    QString Title() const { return state_.title; }
    QString Status() const;
    // 0 names no particular window.
    int WindowId() const { return 0; }
    // One getter for the string properties left blank: with no icon name or theme path given,
    // hosts take the pixmaps.
    QString Empty() const { return {}; }
    SniPixmaps IconPixmap() const { return state_.icon; }
    SniPixmaps NoPixmaps() const { return {}; }
    SniToolTip ToolTip() const;
    // False makes a left click arrive as Activate instead of opening the menu.
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const;

public Q_SLOTS:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

Q_SIGNALS:
    // Most of these signals carry no value: the host answers by reading the property anew.
    // NewStatus alone brings the new value with it.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    // A reference, not a copy, so that changes show without being passed on.
    const SniState& state_;
};

// The menu: "Mostrar", which brings the window back.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

public:
    // The protocol fixes 0 as the id of the root.
    static constexpr int kRootId = 0;
    static constexpr int kShowId = 1;

    // The same rule of lifetime as for SniItemAdaptor: `state` must outlive this object.
    DBusMenuAdaptor(QObject* menu, const SniState& state);

    uint Version() const { return 3; }
    QString TextDirection() const { return QStringLiteral("ltr"); }
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

public Q_SLOTS:
    // QtDBus sends the return value first, here the revision, and then each non-const reference
    // parameter as a further output, here `layout`.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   tivano::desktop::MenuLayoutItem& layout);
    // `propertyNames` is not used as a filter: all properties of an item are returned.
    QList<tivano::desktop::MenuItemProperties> GetGroupProperties(const QList<int>& ids,
                                                                  const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const QList<tivano::desktop::MenuEvent>& events);
    bool AboutToShow(int id);
    // Two outputs again: the ids that need an update, then the ids not found.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    const SniState& state_;
};

// The menu's entries and their properties.
MenuLayoutItem SniMenuLayout();

} // namespace tivano::desktop
