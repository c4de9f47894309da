// The icon theme files made at build time look like the icon the program
// draws for itself.

#include "ui/appicon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The folder is a macro that the build passes in as a string literal; the paths below are made
// from it at run time.
const QString kThemeFolder = QStringLiteral(TIVANO_ICON_THEME_FOLDER);
const QString kIconName = QStringLiteral("tivano-marcacoes");

// Premultiplying turns fully transparent pixels into zero in every channel, so colour hidden under
// them does not count as a difference.
QImage Premultiplied(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage ProgramIconImage(int size) {
    return Premultiplied(tivano::ui::ProgramIconPixmap(size).toImage());
}

// The largest difference of one channel between two images of one size, and
// the mean difference per channel.
struct Difference {
    int largest = 0;
    double mean = 0.0;
};

// Both images need the same size, and not an empty one: the loops and the divisor use only the
// size of `a`. At 32x32 there are 4096 channel values, so a total of 2048 gives a mean of 0.5.
Difference Compare(const QImage& a, const QImage& b) {
    Difference difference;
    long long total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q),
                                qAlpha(p) - qAlpha(q)}) {
                total += std::abs(d);
                difference.largest = std::max(difference.largest, std::abs(d));
            }
        }
    }
    difference.mean = static_cast<double>(total) / (4.0 * a.width() * a.height());
    return difference;
}

TEST(IconFiles, PngOfEverySizeIsTheProgramsIcon) {
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        // One arg() fills both places of %2, so size 16 gives 16x16/apps/tivano-marcacoes.png.
        const QString file =
            QString("%1/%2x%2/apps/%3.png").arg(kThemeFolder).arg(size).arg(kIconName);
        const QImage png(file);
        ASSERT_FALSE(png.isNull()) << file.toStdString();
        ASSERT_EQ(png.size(), QSize(size, size));
        const Difference difference = Compare(Premultiplied(png), ProgramIconImage(size));
        // PNG stores colour without premultiplied alpha, so the conversion may round a channel by
        // one step.
        EXPECT_LE(difference.largest, 1);
    }
}

// The SVG renderer's antialiasing differs a little from the painter's on
// the edges only.
TEST(IconFiles, ScalableIconDrawsLikeTheProgramsIcon) {
    const QString file = QString("%1/scalable/apps/%2.svg").arg(kThemeFolder, kIconName);
    QSvgRenderer svg(file);
    ASSERT_TRUE(svg.isValid()) << file.toStdString();
    for (const int size : {32, 256}) {
        SCOPED_TRACE(size);
        QImage rendered(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, and the renderer paints over what is there.
        rendered.fill(Qt::transparent);
        {
            QPainter painter(&rendered);
            svg.render(&painter);
        }
        const Difference difference = Compare(rendered, ProgramIconImage(size));
        // The mean catches a shift spread over the whole icon, the largest difference a single
        // spot that is far off.
        EXPECT_LT(difference.mean, 0.5);
        EXPECT_LE(difference.largest, 32);
    }
}

} // namespace

int main(int argc, char** argv) {
    // QGuiApplication picks its platform when it is constructed, so the default must be set
    // before; a value already in the environment wins.
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
