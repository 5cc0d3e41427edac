/*
 * Checks the shapes and line widths of the brand mark against coordinates worked out by hand. A
 * pixel size picks a style, and the style with a target rectangle gives the paths, laid out on a
 * unit square that is scaled and centred. The tests first fix the style steps, then measure the
 * paths on the plain unit square, and finally check placement in other rectangles and vertical
 * flipping. Curves are compared by their path elements or bounding boxes within small tolerances.
 */
#include "ui/BrandMarkGeometry.h"

#include <QtTest/QtTest>

#include <cmath>

using namespace tarnwell;
using BrandMarkGeometry::Style;

namespace {

// The tolerance is absolute, not relative, which suits coordinates between 0 and about 200.
bool near(double a, double b, double tolerance = 1e-9) {
    return std::abs(a - b) <= tolerance;
}
bool near(const QPointF& a, const QPointF& b, double tolerance = 1e-9) {
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance);
}

QPointF elementPoint(const QPainterPath& path, int index) {
    const QPainterPath::Element element = path.elementAt(index);
    return {element.x, element.y};
}

} // namespace

class BrandMarkGeometryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows sit on both sides of the steps at 22 and 110, and both steps include their own value:
    // 21.99 gives one tick height, 22 gives two. The sweep first appears with the third tick
    // height, in the row for 34.
    void styleFollowsPixelSize_data() {
        QTest::addColumn<double>("pixelSize");
        QTest::addColumn<QList<double>>("ticks");
        QTest::addColumn<double>("frame");
        QTest::addColumn<double>("scope");
        QTest::addColumn<double>("blip");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("sweep");
        const QList<double> three{0.33, 0.5, 0.67};
        QTest::newRow("16 pt at 1x") << 16.0 << QList<double>{0.5} << 0.105 << 0.095 << 0.058 << 0.88
                                     << false;
        QTest::newRow("just below 22")
            << 21.99 << QList<double>{0.5} << 0.105 << 0.095 << 0.058 << 0.88 << false;
        QTest::newRow("22") << 22.0 << QList<double>{0.36, 0.64} << 0.092 << 0.082 << 0.052 << 0.87 << false;
        QTest::newRow("16 pt at 2x") << 32.0 << QList<double>{0.36, 0.64} << 0.092 << 0.082 << 0.052 << 0.87
                                     << false;
        QTest::newRow("34") << 34.0 << three << 0.082 << 0.072 << 0.047 << 0.85 << true;
        QTest::newRow("20 pt at 2x") << 40.0 << three << 0.082 << 0.072 << 0.047 << 0.85 << true;
        QTest::newRow("just below 110") << 109.9 << three << 0.082 << 0.072 << 0.047 << 0.85 << true;
        QTest::newRow("110") << 110.0 << three << 0.076 << 0.066 << 0.043 << 0.84 << true;
        QTest::newRow("1024") << 1024.0 << three << 0.076 << 0.066 << 0.043 << 0.84 << true;
    }
    void styleFollowsPixelSize() {
        QFETCH(double, pixelSize);
        const Style style = Style::forPixelSize(pixelSize);
        QTEST(style.ticks, "ticks");
        QTEST(style.frameLineRatio, "frame");
        QTEST(style.scopeLineRatio, "scope");
        QTEST(style.blipRadius, "blip");
        QTEST(style.scale, "scale");
        QTEST(style.showsSweep, "sweep");
    }

    void unitSquarePartsSitWhereTheyShould() {
        // A rectangle of side 1 / scale puts the unit square exactly on itself.
        const Style style = Style::forPixelSize(200);
        // At 200 pixels the scale is 0.84, so the rectangle is about 1.19 wide and the mark drawn
        // in it is 1.19 * 0.84 = 1 wide. Path coordinates can then be read as unit square values.
        const double side = 1.0 / style.scale;
        const auto paths =
            BrandMarkGeometry::paths(style, std::nullopt, QRectF(0.5 - side / 2, 0.5 - side / 2, side, side));
        QVERIFY(near(paths.frameLineWidth, style.frameLineRatio));
        QVERIFY(near(paths.scopeLineWidth, style.scopeLineRatio));
        QVERIFY(paths.showsSweep);

        // The ring starts straight down and ends at 140 degrees; the hand reaches the ring at 45.
        QVERIFY(near(elementPoint(paths.scope, 0), QPointF(0.49999999999999994, 0.275), 1e-12));
        // Ring and hand share one path, so the hand begins at the next move after element 0, which
        // is the ring's own move. The element just before it is where the ring ends.
        int handStart = -1;
        for (int i = 1; i < paths.scope.elementCount(); ++i) {
            if (paths.scope.elementAt(i).isMoveTo()) {
                handStart = i;
            }
        }
        QVERIFY(handStart > 0);
        const QPointF ringEnd = elementPoint(paths.scope, handStart - 1);
        QVERIFY(
            near(ringEnd,
                 QPointF(0.5 + 0.225 * std::cos(140 * M_PI / 180), 0.5 + 0.225 * std::sin(140 * M_PI / 180)),
                 1e-4)); // Qt ends arcs on its Bezier approximation
        QVERIFY(near(elementPoint(paths.scope, handStart), QPointF(0.5, 0.5)));
        QVERIFY(
            near(elementPoint(paths.scope, handStart + 1), QPointF(0.6590990257669732, 0.6590990257669732)));
        // The ring passes through 0 degrees (anticlockwise from straight down), not through 180.
        QVERIFY(paths.scope.intersects(QRectF(0.72, 0.49, 0.01, 0.02)));
        QVERIFY(!paths.scope.intersects(QRectF(0.265, 0.49, 0.02, 0.02)));

        QVERIFY(near(elementPoint(paths.sweep, 0), QPointF(0.5, 0.5)));
        // The wedge's first edge ends 0.216 from the centre at 8 degrees: 0.5 + 0.216 * cos 8 =
        // 0.7139. It therefore stops a little inside the ring's radius of 0.225.
        QVERIFY(near(elementPoint(paths.sweep, 1), QPointF(0.7138979028481792, 0.5300613898073742)));
        // The wedge lies between 8 and 45 degrees: it holds the 25-degree direction, not the 60.
        QVERIFY(paths.sweep.contains(
            QPointF(0.5 + 0.15 * std::cos(25 * M_PI / 180), 0.5 + 0.15 * std::sin(25 * M_PI / 180))));
        QVERIFY(!paths.sweep.contains(
            QPointF(0.5 + 0.15 * std::cos(60 * M_PI / 180), 0.5 + 0.15 * std::sin(60 * M_PI / 180))));

        const QRectF blip = paths.blip.boundingRect();
        // The blip lies on the ring's radius at 220 degrees, inside the gap the ring leaves
        // between 140 and 270: 0.5 + 0.225 * cos 220 = 0.3276.
        QVERIFY(near(blip.center(), QPointF(0.3276400002982299, 0.35537278782052867), 1e-12));
        QVERIFY(near(blip.width(), 2 * style.blipRadius, 1e-12));

        const QRectF outline = paths.outline.boundingRect();
        // The ticks reach 0.1 beyond the square on the left and right, so the outline is wider
        // (0.08 to 0.92) than it is high (0.18 to 0.82).
        QVERIFY(near(outline.left(), 0.08) && near(outline.right(), 0.92));
        QVERIFY(near(outline.top(), 0.18) && near(outline.bottom(), 0.82));
    }

    void ticksFollowTheStyle() {
        // One size for each number of tick heights: 16, 32 and 64 pixels give 1, 2 and 3, hence 3,
        // 5 and 7 moves. Two moves per height stand for a tick on each side.
        for (const double pixelSize : {16.0, 32.0, 64.0}) {
            const Style style = Style::forPixelSize(pixelSize);
            const auto paths = BrandMarkGeometry::paths(style, std::nullopt, QRectF(0, 0, 100, 100));
            int moves = 0;
            for (int i = 0; i < paths.outline.elementCount(); ++i) {
                moves += paths.outline.elementAt(i).isMoveTo() ? 1 : 0;
            }
            // One move for the rounded square, two per tick height.
            QCOMPARE(moves, 1 + 2 * static_cast<int>(style.ticks.size()));
        }
    }

    void markIsCentredOnTheShorterSide() {
        const Style style = Style::forPixelSize(64);
        const QRectF rect(10, 20, 200, 80);
        // Passing false overrides the style, which would show the sweep at this size.
        const auto paths = BrandMarkGeometry::paths(style, false, rect);
        // The shorter side is 80 and the scale at 64 pixels is 0.85, so the mark is 68 wide and
        // its square 0.64 * 68 = 43.52 high.
        const double side = 80 * style.scale;
        QVERIFY(near(paths.frameLineWidth, side * style.frameLineRatio));
        QVERIFY(!paths.showsSweep);
        // The rounded square spans 0.18..0.82 of the side, centred on the rectangle's centre.
        const QRectF square = paths.outline.boundingRect().adjusted(0.1 * side, 0, -0.1 * side, 0);
        QVERIFY(near(square.center(), rect.center(), 1e-9));
        QVERIFY(near(square.height(), 0.64 * side, 1e-9));
    }

    void flippingMirrorsInsideTheRectangle() {
        const QRectF rect(0, 0, 64, 64);
        const auto paths = BrandMarkGeometry::paths(Style::forPixelSize(64), std::nullopt, rect);
        const auto flipped = BrandMarkGeometry::flippedVertically(paths, rect);
        // The blip lies off the middle line, at a height of about 24.13, so a flip that did
        // nothing would be caught: it must land at 64 - 24.13 = 39.87.
        const QPointF blip = paths.blip.boundingRect().center();
        QVERIFY(near(flipped.blip.boundingRect().center(), QPointF(blip.x(), 64 - blip.y()), 1e-9));
        QCOMPARE(flipped.frameLineWidth, paths.frameLineWidth);
    }
};

QTEST_GUILESS_MAIN(BrandMarkGeometryTest)
#include "tst_BrandMarkGeometry.moc"
