// xshot: screenshots of the X display for the scripts and the end-to-end
// tests.
//   xshot FILE.png                 the whole screen
//   xshot --pixel X Y              prints the pixel's colour as #rrggbb

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: xshot FILE.png | xshot --pixel X Y\n");
        return 2;
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "xshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
