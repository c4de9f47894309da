/*
 * Turns an icon into the pixel format of the tray protocol and teaches QtDBus to write and read
 * the structures of the item and its menu. RegisterSniTypes has to run before any of these types
 * crosses the bus. The operators come in pairs: the order of the fields in << is the D-Bus
 * signature, and >> must read them in the same order.
 */
#include "desktop/snitypes.h"

#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>

namespace tivano::desktop {

SniPixmaps ToSniPixmaps(const QIcon& icon) {
    SniPixmaps pixmaps;
    // Several sizes go out, so that the host can choose one close to its panel's height.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        // Not premultiplied, one 32-bit value 0xAARRGGBB for each pixel.
        const QImage image =
            icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon without a picture gives a null image; if that holds for every size, the list is
        // empty.
        if (image.isNull())
            continue;
        // The image's own size is told, as QIcon may return a smaller pixmap than asked for.
        SniPixmap pixmap{image.width(), image.height(), {}};
        // Four bytes for each pixel: 22 by 22 takes 1936.
        pixmap.argb.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            // Read row by row, since a QImage finds its rows by scan line; the output has no gaps
            // between them.
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // The protocol wants network byte order: 0xFF112233 goes out as FF 11 22 33 whatever
            // the machine's own order.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

void RegisterSniTypes() {
    qDBusRegisterMetaType<SniPixmap>();
    // The lists are types of their own to QtDBus and are registered beside their elements.
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<MenuLayoutItem>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEvents>();
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap) {
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap) {
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.argb;
    arg.endStructure();
    return arg;
}

// The pixmaps inside are written through the operator for SniPixmap.
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.pixmaps << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayoutItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // The children go as an array of variants, because a D-Bus signature cannot contain itself;
    // each variant holds a whole item, written by this same operator.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const MenuLayoutItem& child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayoutItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // An item that is read into again must not keep its former children.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // The cast runs this operator on the child, and so goes down through all levels.
        item.children.append(qdbus_cast<MenuLayoutItem>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

// One entry of what EventGroup receives, with the same four fields, in the same order, as the
// arguments of Event.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event) {
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

} // namespace tivano::desktop
