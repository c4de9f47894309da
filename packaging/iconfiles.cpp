// Writes the program's icon into a hicolor icon theme tree for the desktop:
//   iconfiles FOLDER NAME SIZE...
// gives FOLDER/hicolor/scalable/apps/NAME.svg and, for every SIZE,
// FOLDER/hicolor/SIZExSIZE/apps/NAME.png, all drawn by the code that draws
// the icon inside the program.

#include "ui/appicon.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

// The SVG is laid out on the icon's own 32-unit square.
constexpr int kSvgSize = 32;

QString AppsFolder(const QString& root, const QString& sizeName) {
    const QString folder = root + "/hicolor/" + sizeName + "/apps";
    return QDir().mkpath(folder) ? folder : QString();
}

bool WritePng(const QString& root, const QString& name, int size) {
    const QString folder = AppsFolder(root, QString("%1x%1").arg(size));
    if (folder.isEmpty())
        return false;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        tivano::ui::PaintProgramIcon(painter, size);
    }
    return image.save(folder + "/" + name + ".png", "PNG");
}

bool WriteSvg(const QString& root, const QString& name) {
    const QString folder = AppsFolder(root, "scalable");
    if (folder.isEmpty())
        return false;
    QSvgGenerator svg;
    svg.setFileName(folder + "/" + name + ".svg");
    svg.setSize(QSize(kSvgSize, kSvgSize));
    svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
    svg.setTitle("TivanoMarcacoes");
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    // The icon has no text, but every group of the SVG carries the font;
    // without an application it would be an empty family of size -1.
    QFont font(QStringLiteral("sans-serif"));
    font.setPointSize(8);
    painter.setFont(font);
    tivano::ui::PaintProgramIcon(painter, kSvgSize);
    return painter.end();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: iconfiles FOLDER NAME SIZE...\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    if (!WriteSvg(root, name)) {
        std::fprintf(stderr, "iconfiles: cannot write the SVG icon in %s\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0 || !WritePng(root, name, size)) {
            std::fprintf(stderr, "iconfiles: cannot write the %s-pixel icon in %s\n", argv[i],
                         argv[1]);
            return 1;
        }
    }
    return 0;
}
