// Writes the application's icon as a scalable SVG for the hicolor theme, drawn by the same code that
// paints the icon inside the application, so the desktop and the About pane never disagree.
//
//   tarnwell-icon-writer OUTPUT.svg

#include "ui/widgets/BrandIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tarnwell-icon-writer OUTPUT.svg\n", stderr);
        return 2;
    }
    // Runs during the build, where there may be no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    constexpr int side = 256;
    QSvgGenerator generator;
    generator.setFileName(QString::fromLocal8Bit(argv[1]));
    generator.setSize(QSize(side, side));
    generator.setViewBox(QRect(0, 0, side, side));
    generator.setTitle(QStringLiteral("Tarnwell"));
    QPainter painter;
    if (!painter.begin(&generator)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // A margin of one sixteenth on each side, as desktop icon themes leave around a tile.
    const QRectF tile(16, 16, side - 32, side - 32);
    tarnwell::BrandIcon::paint(painter, tile, 0.225 * tile.width(), 1.0);
    return painter.end() ? 0 : 1;
}
