#pragma once
// The D-Bus structures of a StatusNotifierItem and of its exported menu
// (com.canonical.dbusmenu), with their marshalling.

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace tivano::desktop {

// One size of an icon: ARGB32 pixels in network byte order. D-Bus: (iiay).
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// D-Bus: (sa(iiay)ss).
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

// One entry of the menu and its children. D-Bus: (ia{sv}av), each child a
// variant holding the same structure.
struct MenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutItem> children;
};

// One entry's properties. D-Bus: (ia{sv}).
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// One event of a group. D-Bus: (isvu).
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

// The icon's sizes as a host wants them.
SniPixmaps ToSniPixmaps(const QIcon& icon);

// Makes the types known to QtDBus; idempotent.
void RegisterSniTypes();

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event);

} // namespace tivano::desktop

Q_DECLARE_METATYPE(tivano::desktop::SniPixmap)
Q_DECLARE_METATYPE(tivano::desktop::SniToolTip)
Q_DECLARE_METATYPE(tivano::desktop::MenuLayoutItem)
Q_DECLARE_METATYPE(tivano::desktop::MenuItemProperties)
Q_DECLARE_METATYPE(tivano::desktop::MenuEvent)
