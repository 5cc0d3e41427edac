#include "monitoring/MemoryHistoryStore.h"
#include "platform/UserDefaults.h"
#include "screens/reports/widgets/ReportsMemoryChart.h"
#include "screens/reports/widgets/ReportsScreen.h"
#include "ui/widgets/PaletteScope.h"

#include "RecordingAnalytics.h"

#include <QAbstractButton>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>

using namespace tarnwell;

namespace {

const QDateTime start(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// Records `minutes` samples a minute apart with each model at the bytes given for it.
void recordMinutes(MemoryHistoryStore& store, int firstMinute, int minutes,
                   const QList<std::pair<QString, quint64>>& models) {
    for (int minute = firstMinute; minute < firstMinute + minutes; ++minute) {
        QList<ModelMemoryReading> readings;
        quint64 total = 0;
        for (const auto& [id, bytes] : models) {
            readings.append({id, id.toUpper(), bytes});
            total += bytes;
        }
        store.record(total, readings, start.addSecs(60 * minute));
    }
}

// Moves the pointer over `chart` to `x` in the middle of its plot, as a mouse would.
void hover(ReportsMemoryChart* chart, qreal x) {
    const QPointF at(x, chart->plotRect().center().y());
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
}

// A Reports screen on screen over a history of `minutes` samples of these models.
struct ShownReports {
    ShownReports(int minutes, const QList<std::pair<QString, quint64>>& models,
                 std::optional<ColorScheme> scheme = std::nullopt) {
        recordMinutes(store, 0, minutes, models);
        if (scheme)
            setColorScheme(&screen, *scheme);
        screen.resize(860, 720);
        screen.show();
    }
    InMemoryUserDefaults defaults;
    MemoryHistoryStore store{defaults, start};
    testing::RecordingAnalytics analytics;
    ReportsScreen screen{store, analytics.tracking()};
};

int channelDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

class ReportsScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshInstallWaitsForReadings() {
        InMemoryUserDefaults defaults;
        MemoryHistoryStore store(defaults, start);
        testing::RecordingAnalytics analytics;
        ReportsScreen screen(store, analytics.tracking());
        QCOMPARE(screen.headerSummary(), QStringLiteral("Last 24 hours"));
        QCOMPARE(screen.subtitleOverride(),
                 QStringLiteral("How much memory local models have held over the last 24 hours"));
        QVERIFY(screen.chipIDs().isEmpty());
        QVERIFY(!screen.showsModelPanel());
    }

    void chipOpensAndClosesTheModelPanel() {
        InMemoryUserDefaults defaults;
        MemoryHistoryStore store(defaults, start);
        recordMinutes(store, 0, 3, {{QStringLiteral("llama"), 2'000'000'000}});
        testing::RecordingAnalytics analytics;
        ReportsScreen screen(store, analytics.tracking());
        QCOMPARE(screen.headerSummary(), QStringLiteral("over 2m \u00b7 3 samples"));
        QCOMPARE(screen.chipIDs(), QList<QString>{QStringLiteral("llama")});
        screen.pressChip(QStringLiteral("llama"));
        QVERIFY(screen.showsModelPanel());
        screen.pressChip(QStringLiteral("llama"));
        QVERIFY(!screen.showsModelPanel());
    }

    void pickIsDroppedWhenItsSeriesLosesItsData() {
        InMemoryUserDefaults defaults;
        MemoryHistoryStore store(defaults, start);
        recordMinutes(store, 0, 3, {{QStringLiteral("llama"), 2'000'000'000}, {QStringLiteral("qwen"), 1'000}});
        testing::RecordingAnalytics analytics;
        ReportsScreen screen(store, analytics.tracking());
        screen.pressChip(QStringLiteral("qwen"));
        QVERIFY(screen.showsModelPanel());
        // A day later only llama holds memory: qwen's readings were pruned out of the window.
        recordMinutes(store, 24 * 60 + 10, 3, {{QStringLiteral("llama"), 2'000'000'000}});
        QCOMPARE(screen.chipIDs(), QList<QString>{QStringLiteral("llama")});
        QVERIFY(!screen.state().selectedModelID());
        QVERIFY(!screen.showsModelPanel());
    }

    // New samples change the figures only: the charts, the chips and the panel stay, the hover scrub stays
    // where the pointer is, and a press on a chip that spans the samples toggles it once.
    void whatTheUserHoldsSurvivesRecordedSamples() {
        ShownReports shown(10, {{QStringLiteral("llama"), 2'000'000'000}, {QStringLiteral("qwen"), 1'000'000'000}});
        ReportsScreen& screen = shown.screen;
        MemoryHistoryStore& store = shown.store;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.pressChip(QStringLiteral("llama"));
        QVERIFY(screen.showsModelPanel());
        QPointer<ReportsMemoryChart> totals = screen.totalsChart();
        QPointer<ReportsMemoryChart> model = screen.modelChart();
        QPointer<QAbstractButton> llamaChip = qobject_cast<QAbstractButton*>(screen.chip(QStringLiteral("llama")));
        QPointer<QAbstractButton> qwenChip = qobject_cast<QAbstractButton*>(screen.chip(QStringLiteral("qwen")));
        QVERIFY(llamaChip && qwenChip);
        QVERIFY(llamaChip->isChecked());
        hover(totals, 200);
        QVERIFY(totals->hoverX());
        const double hovered = *totals->hoverX();
        QTest::mousePress(qwenChip, Qt::LeftButton, {}, qwenChip->rect().center());

        for (int minute = 10; minute < 30; ++minute)
            recordMinutes(store, minute, 1, {{QStringLiteral("llama"), 2'000'000'000 + quint64(minute) * 1'000'000},
                                             {QStringLiteral("qwen"), 1'000'000'000}});
        QCOMPARE(screen.headerSummary(), QStringLiteral("over 29m \u00b7 30 samples"));
        QVERIFY(totals && model && llamaChip && qwenChip);
        QCOMPARE(screen.totalsChart(), totals.data());
        QCOMPARE(screen.modelChart(), model.data());
        QCOMPARE(screen.chip(QStringLiteral("qwen")), static_cast<QWidget*>(qwenChip.data()));
        QCOMPARE(totals->hoverX(), std::optional<double>(hovered));
        QVERIFY(totals->geometryForPlot().scrubTarget(totals->hoverX()).has_value());
        QVERIFY(screen.showsModelPanel());
        QVERIFY(qwenChip->isDown());

        QTest::mouseRelease(qwenChip, Qt::LeftButton, {}, qwenChip->rect().center());
        QCOMPARE(screen.state().selectedModelID(), std::optional<QString>(QStringLiteral("qwen")));
        QVERIFY(qwenChip->isChecked());
        QVERIFY(!llamaChip->isChecked());
    }

    // The picked model's series loses its data while its chip is pressed: the chip and the panel go.
    void aPickedModelLeavingClosesItsPanel() {
        ShownReports shown(3, {{QStringLiteral("llama"), 2'000'000'000}, {QStringLiteral("qwen"), 1'000}});
        ReportsScreen& screen = shown.screen;
        MemoryHistoryStore& store = shown.store;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.pressChip(QStringLiteral("qwen"));
        QPointer<QAbstractButton> qwenChip = qobject_cast<QAbstractButton*>(screen.chip(QStringLiteral("qwen")));
        QTest::mousePress(qwenChip, Qt::LeftButton, {}, qwenChip->rect().center());
        recordMinutes(store, 24 * 60 + 10, 3, {{QStringLiteral("llama"), 2'000'000'000}});
        QVERIFY(!screen.showsModelPanel());
        QVERIFY(!screen.chip(QStringLiteral("qwen")));
        QTRY_VERIFY(!qwenChip);
        QVERIFY(!screen.state().selectedModelID());
    }

    // The dividers between the statistics are half-point hairlines: at one pixel per point they cover half
    // a pixel, so they show halfway between the card and the separator colour.
    void statisticsDividersAreHairlines() {
        ShownReports shown(10, {{QStringLiteral("llama"), 2'000'000'000}});
        ReportsScreen& screen = shown.screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QWidget* divider = nullptr;
        for (QWidget* child : screen.findChildren<QWidget*>()) {
            if (child->isVisible() && child->width() == 1 && child->height() == 28)
                divider = child;
        }
        QVERIFY(divider);
        const QImage image = screen.grab().toImage();
        const QPoint at = divider->mapTo(&screen, QPoint(0, 14));
        const QColor drawn = image.pixelColor(at);
        const QColor card = image.pixelColor(at + QPoint(3, 0));
        const Palette& palette = Palette::light();
        QImage full(1, 1, QImage::Format_ARGB32);
        full.fill(card);
        {
            QPainter painter(&full);
            painter.fillRect(full.rect(), palette.separator);
        }
        const QColor solid = full.pixelColor(0, 0);
        QVERIFY2(channelDistance(solid, card) > 10, "the separator must show on the card");
        const QColor halfway((solid.red() + card.red()) / 2, (solid.green() + card.green()) / 2,
                             (solid.blue() + card.blue()) / 2);
        QVERIFY2(channelDistance(drawn, halfway) <= 6, qPrintable(drawn.name() + QStringLiteral(" vs ") + halfway.name()));
    }

    // The time readout is a neutral pill in the window's colour with an edge, in either scheme; the value
    // badge beside it is the one in the line's colour.
    void timeReadoutIsNeutral_data() {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::newRow("light") << ColorScheme::light;
        QTest::newRow("dark") << ColorScheme::dark;
    }
    void timeReadoutIsNeutral() {
        QFETCH(ColorScheme, scheme);
        ShownReports shown(30, {{QStringLiteral("llama"), 2'000'000'000}}, scheme);
        ReportsScreen& screen = shown.screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        ReportsMemoryChart* chart = screen.totalsChart();
        hover(chart, chart->width() * 0.5);
        const ReportsChartGeometry geometry = chart->geometryForPlot();
        const auto target = geometry.scrubTarget(chart->hoverX());
        QVERIFY(target);
        const QPointF centre = chart->plotRect().topLeft() +
                               ReportsChartGeometry::timeReadoutCentre(target->point, geometry.width(), geometry.height());
        // Inside the pill, above its text.
        const QPoint inside = QPointF(centre.x(), centre.y() - 9).toPoint();
        const QColor drawn = chart->grab().toImage().pixelColor(inside);
        const Palette& palette = Palette::forScheme(scheme);
        QVERIFY2(channelDistance(drawn, palette.window) <= 4,
                 qPrintable(drawn.name() + QStringLiteral(" is not ") + palette.window.name()));
        QVERIFY(channelDistance(drawn, palette.accent) > 40);
    }

    void everyAppearanceReportsAView() {
        InMemoryUserDefaults defaults;
        MemoryHistoryStore store(defaults, start);
        testing::RecordingAnalytics analytics;
        ReportsScreen screen(store, analytics.tracking());
        screen.resize(800, 600);
        screen.show();
        screen.hide();
        screen.show();
        QCOMPARE(analytics.events(), (QStringList{QStringLiteral("report_viewed range=24h"),
                                                  QStringLiteral("report_viewed range=24h")}));
    }

    // Draws the three presentations, light and dark, so they can be looked at.
    void rendersEveryPresentation() {
        const QString folder = QDir::current().absoluteFilePath(QStringLiteral("reports-renders"));
        QDir().mkpath(folder);
        struct Case {
            const char* name;
            QList<std::pair<QString, quint64>> models;
            int minutes;
        };
        const Case cases[] = {{"waiting", {}, 0},
                              {"idle", {{QStringLiteral("llama"), 0}}, 5},
                              {"active", {{QStringLiteral("llama3.1:8b"), 5'400'000'000}, {QStringLiteral("qwen2.5:7b"), 4'700'000'000}}, 90}};
        for (const Case& testCase : cases) {
            for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                InMemoryUserDefaults defaults;
                MemoryHistoryStore store(defaults, start);
                recordMinutes(store, 0, testCase.minutes / 2, testCase.models);
                // A pause of half an hour shows as a gap.
                recordMinutes(store, testCase.minutes / 2 + 30, testCase.minutes / 2, testCase.models);
                testing::RecordingAnalytics analytics;
                ReportsScreen screen(store, analytics.tracking());
                setColorScheme(&screen, scheme);
                if (!testCase.models.isEmpty() && testCase.minutes > 10)
                    screen.pressChip(screen.chipIDs().value(0));
                screen.resize(860, 720);
                screen.show();
                // Layouts inside the scroll view settle through posted events.
                QTest::qWait(50);
                // The pointer over the middle of the chart, so the scrub shows too.
                hover(screen.totalsChart(), screen.totalsChart()->width() * 0.6);
                const QString file = QStringLiteral("%1/%2-%3.png")
                                         .arg(folder, QString::fromLatin1(testCase.name),
                                              scheme == ColorScheme::dark ? QStringLiteral("dark")
                                                                          : QStringLiteral("light"));
                QVERIFY(screen.grab().save(file));
            }
        }
    }
};

QTEST_MAIN(ReportsScreenTest)
#include "tst_ReportsScreen.moc"
