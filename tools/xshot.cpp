// xshot: screenshots of the X display for the scripts and the end-to-end
// tests.
//   xshot FILE.png                            the whole screen
//   xshot --window X Y WIDTH HEIGHT FILE.png  a window: its rectangle and a
//                                             margin of 4 pixels, the desktop
//                                             around its shape transparent
//   xshot --pixel X Y                         prints the pixel's colour as #rrggbb
//   xshot --changed A.png B.png X Y W H       prints "X Y WIDTH HEIGHT", the
//                                             bounds of the pixels that differ
//                                             between two screenshots inside
//                                             that area; status 1 for none

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWindowMargin = 4;

// The desktop's colour at the picture's top-left corner, and every pixel of
// that colour joined to it through others of that colour around the window,
// become transparent: the margin and the cut corners of a shaped window.
QImage WithoutDesktop(QImage picture) {
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        return picture;
    const QRgb desktop = picture.pixel(0, 0);
    const QRgb clear = qRgba(0, 0, 0, 0);
    std::vector<QPoint> pending;
    const auto visit = [&](int x, int y) {
        if (picture.valid(x, y) && picture.pixel(x, y) == desktop) {
            picture.setPixel(x, y, clear);
            pending.emplace_back(x, y);
        }
    };
    for (int x = 0; x < picture.width(); ++x) {
        visit(x, 0);
        visit(x, picture.height() - 1);
    }
    for (int y = 0; y < picture.height(); ++y) {
        visit(0, y);
        visit(picture.width() - 1, y);
    }
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        visit(p.x() + 1, p.y());
        visit(p.x() - 1, p.y());
        visit(p.x(), p.y() + 1);
        visit(p.x(), p.y() - 1);
    }
    return picture;
}

bool Save(const QImage& image, const char* file) {
    if (image.save(QString::fromLocal8Bit(file), "PNG"))
        return true;
    std::fprintf(stderr, "xshot: cannot write %s\n", file);
    return false;
}

int Changed(const char* first, const char* second, const QRect& area) {
    const QImage a(QString::fromLocal8Bit(first));
    const QImage b(QString::fromLocal8Bit(second));
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        std::fprintf(stderr, "xshot: cannot compare %s and %s\n", first, second);
        return 2;
    }
    QRect changed;
    const QRect inside = area.intersected(a.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    if (changed.isEmpty())
        return 1;
    std::printf("%d %d %d %d\n", changed.x(), changed.y(), changed.width(), changed.height());
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: xshot FILE.png | xshot --window X Y WIDTH HEIGHT FILE.png | "
                         "xshot --pixel X Y | xshot --changed A.png B.png X Y WIDTH HEIGHT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc == 8 && std::strcmp(argv[1], "--changed") == 0)
        return Changed(
            argv[2], argv[3],
            QRect(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "xshot: no screen\n");
        return 1;
    }
    const QImage image = screen->grabWindow(0).toImage();
    if (argc == 4 && std::strcmp(argv[1], "--pixel") == 0) {
        const int x = std::atoi(argv[2]);
        const int y = std::atoi(argv[3]);
        if (!image.valid(x, y)) {
            std::fprintf(stderr, "xshot: %d,%d is off the screen\n", x, y);
            return 1;
        }
        std::printf("%s\n", QColor(image.pixel(x, y)).name().toUtf8().constData());
        return 0;
    }
    if (argc == 7 && std::strcmp(argv[1], "--window") == 0) {
        const QRect window(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                           std::atoi(argv[5]));
        const QRect area =
            window.adjusted(-kWindowMargin, -kWindowMargin, kWindowMargin, kWindowMargin)
                .intersected(image.rect());
        if (window.isEmpty() || area.isEmpty()) {
            std::fprintf(stderr, "xshot: the window is not on the screen\n");
            return 1;
        }
        return Save(WithoutDesktop(image.copy(area)), argv[6]) ? 0 : 1;
    }
    if (argc != 2)
        return Usage();
    return Save(image, argv[1]) ? 0 : 1;
}
