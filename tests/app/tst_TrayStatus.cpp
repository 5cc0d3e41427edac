/*
 * Checks the tray's tooltip text, the colour of its attention dot and the spot where its popover
 * opens. The cases are tables: QtTest runs each slot ending in _data first, then calls the slot of
 * the same name once per row, which fetches the row's inputs by column name and compares the
 * result with the expected column. The slots share no state, and screens and icons are plain
 * rectangles, so no display is needed.
 */
#include "app/tray/TrayStatus.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {
// The ull suffix keeps the arithmetic in 64 bits: 7 * GiB would not fit in 32.
constexpr quint64 GiB = 1024ull * 1024 * 1024;
}

class TrayStatusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A streamed value must have exactly its column's type, hence the explicit optionals in the
    // rows.
    void statusText_data() {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<std::optional<quint64>>("memory");
        QTest::addColumn<std::optional<QString>>("topApp");
        QTest::addColumn<MenuBarDisplayMode>("mode");
        QTest::addColumn<QString>("toolTip");

        const std::optional<QString> noApp;
        const std::optional<QString> app(QStringLiteral("Superwhisper"));
        // 7.25 binary gigabytes, which the tooltip is expected to label "7.25 GB".
        const std::optional<quint64> held(7 * GiB + GiB / 4);
        // With no model loaded the tooltip is the bare name in these modes, even though an app
        // name is passed in.
        for (const auto mode : {MenuBarDisplayMode::iconOnly, MenuBarDisplayMode::iconAndMemory,
                                MenuBarDisplayMode::iconAndTopApp, MenuBarDisplayMode::iconAndGraph})
            QTest::addRow("nothing loaded, mode %d", int(mode))
                << 0 << std::optional<quint64>(0) << app << mode << QStringLiteral("Tarnwell");
        QTest::newRow("icon only") << 2 << held << app << MenuBarDisplayMode::iconOnly << QStringLiteral("Tarnwell");
        QTest::newRow("memory") << 2 << held << app << MenuBarDisplayMode::iconAndMemory
                                << QStringLiteral("Tarnwell · 7.25 GB");
        QTest::newRow("graph shows the memory") << 2 << held << app << MenuBarDisplayMode::iconAndGraph
                                                << QStringLiteral("Tarnwell · 7.25 GB");
        QTest::newRow("top app") << 2 << held << app << MenuBarDisplayMode::iconAndTopApp
                                 << QStringLiteral("Tarnwell · Superwhisper");
        QTest::newRow("top app without owner") << 2 << held << noApp << MenuBarDisplayMode::iconAndTopApp
                                               << QStringLiteral("Tarnwell · 7.25 GB");
        // An optional that holds an empty string is not the same as no owner, but must fall back
        // to the memory figure too.
        QTest::newRow("top app with empty name")
            << 2 << held << std::optional<QString>(QString()) << MenuBarDisplayMode::iconAndTopApp
            << QStringLiteral("Tarnwell · 7.25 GB");
        QTest::newRow("figure still missing") << 2 << std::optional<quint64>() << noApp
                                              << MenuBarDisplayMode::iconAndMemory << QStringLiteral("Tarnwell · …");
    }

    void statusText() {
        QFETCH(int, loaded);
        QFETCH(std::optional<quint64>, memory);
        QFETCH(std::optional<QString>, topApp);
        QFETCH(MenuBarDisplayMode, mode);
        const auto status = trayStatusText(loaded, memory, topApp, mode);
        QTEST(trayToolTip(status), "toolTip");
        // An empty status has nothing to dereference. Otherwise it counts as measuring exactly
        // when the memory figure is missing and there is no text.
        if (status)
            QCOMPARE(status->isMeasuring, !memory.has_value() && status->text.isEmpty());
    }

    void attentionDot_data() {
        QTest::addColumn<MemoryGuardState>("guard");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<AttentionDot>("dot");

        // Warning and critical give red whatever the count; growing and watching give orange only
        // when something is waiting.
        QTest::newRow("warning, nothing waiting") << MemoryGuardState::warning << qint64(0) << AttentionDot::red;
        QTest::newRow("critical, alerts waiting") << MemoryGuardState::critical << qint64(4) << AttentionDot::red;
        QTest::newRow("growing, three waiting") << MemoryGuardState::growing << qint64(3) << AttentionDot::orange;
        QTest::newRow("watching, one waiting") << MemoryGuardState::watching << qint64(1) << AttentionDot::orange;
        QTest::newRow("growing, none") << MemoryGuardState::growing << qint64(0) << AttentionDot::none;
        QTest::newRow("watching, none") << MemoryGuardState::watching << qint64(0) << AttentionDot::none;
    }

    void attentionDot() {
        QFETCH(MemoryGuardState, guard);
        QFETCH(qint64, count);
        // Qualified because the slot's own name hides the namespace function inside this class.
        QTEST(tarnwell::attentionDot(guard, count), "dot");
    }

    void placement_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("topLeft");

        const QSize screen(1920, 1080);
        // A 32-pixel panel at the top; the popover is 260 x 300.
        const QRect belowTopPanel(0, 32, 1920, 1048);
        // The centre is x plus half the width, 1000 + 12 = 1012; QRect::center() would give 1011.
        // Half the popover's width, 130, is then taken off, and the top lies 5 below the panel's
        // edge at 32.
        QTest::newRow("top panel, centred under the icon")
            << QRect(1000, 4, 24, 24) << QPoint() << belowTopPanel << QPoint(1012 - 130, 32 + 5);
        // Centred it would start at 1902 - 130 = 1772 and run past the screen, so it stops 8 short
        // of the right edge, at 1652.
        QTest::newRow("top panel, right edge keeps the margin")
            << QRect(1890, 4, 24, 24) << QPoint() << belowTopPanel << QPoint(1920 - 260 - 8, 37);
        QTest::newRow("top panel, left edge keeps the margin")
            << QRect(2, 4, 24, 24) << QPoint() << belowTopPanel << QPoint(8, 37);
        // A 40-pixel taskbar at the bottom: the popover stands above it.
        const QRect aboveBottomPanel(0, 0, 1920, 1040);
        QTest::newRow("bottom panel") << QRect(1000, 1048, 24, 24) << QPoint() << aboveBottomPanel
                                      << QPoint(1012 - 130, 1040 - 5 - 300);
        // A tray window that reserves no space (an icon inside the available area).
        QTest::newRow("free-standing tray at the top")
            << QRect(500, 0, 24, 24) << QPoint() << QRect(QPoint(0, 0), screen) << QPoint(512 - 130, 29);
        // Second screen to the right, panel at its top.
        QTest::newRow("second screen") << QRect(3000, 0, 24, 32) << QPoint() << QRect(1920, 32, 1280, 992)
                                       << QPoint(3012 - 130, 37);
        QTest::newRow("no geometry: under the cursor")
            << QRect() << QPoint(600, 10) << belowTopPanel << QPoint(600 - 130, 37);
        // Below the cursor it would end at 905 + 300 = 1205, past the area's bottom at 1080, so it
        // goes above.
        QTest::newRow("no geometry, cursor low: above it")
            << QRect() << QPoint(600, 900) << belowTopPanel << QPoint(600 - 130, 900 - 5 - 300);
        QTest::newRow("no geometry, cursor in a corner")
            << QRect() << QPoint(1919, 1079) << aboveBottomPanel << QPoint(1920 - 260 - 8, 1040 - 5 - 300);
        // The right-hand limit, 200 - 260 - 8 = -68, lies left of the margin, so the left margin
        // wins.
        QTest::newRow("too narrow an area keeps the left margin")
            << QRect(100, 4, 24, 24) << QPoint() << QRect(0, 32, 200, 1000) << QPoint(8, 37);
        // Neither side has room for 300 in a height of 200, so the popover starts at the area's
        // top, without the gap of 5.
        QTest::newRow("too low an area keeps the top visible")
            << QRect(100, 4, 24, 24) << QPoint() << QRect(0, 32, 800, 200) << QPoint(8, 32);
    }

    void placement() {
        QFETCH(QRect, icon);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, available);
        // The expected positions are worked out for this size; changing it means changing the
        // rows.
        QTEST(PopoverPlacement::topLeft(icon, cursor, QSize(260, 300), available), "topLeft");
    }
};

QTEST_GUILESS_MAIN(TrayStatusTest)
#include "tst_TrayStatus.moc"
