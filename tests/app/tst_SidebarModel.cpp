/*
 * Feeds hand-built Inputs to compute and checks the State that comes back: the order of sections
 * and items, their trailing counts and capsule, the selection, the memory gauge, and the settings
 * badge and hint. Most tests start from sampled(), override the fields under test and compare the
 * result with the current data row. The pane that settings opens on comes from a separate call,
 * settingsPaneToOpen, given the same update phase. The tests share no mutable state, so they can
 * run in any order.
 */
#include "app/SidebarModel.h"
#include "ui/SharedTexts.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::sidebar;

namespace {

constexpr quint64 GiB = 1073741824ull;

// The reference points into the given state, so that state must outlive it. A missing screen
// aborts the whole run through qFatal, which is why no return follows the loops.
const Item& itemOf(const State& state, Screen screen) {
    for (const Section& section : state.sections) {
        for (const Item& item : section.items) {
            if (item.screen == screen)
                return item;
        }
    }
    qFatal("no item");
}

// A baseline with a finished first load. Selection, update phase and reclaimable bytes keep their
// defaults, so a test that depends on one sets it. The trailing-value rows expect the 12 models
// set here, since no column overrides them.
Inputs sampled() {
    Inputs inputs;
    inputs.hasLoadedOnce = true;
    inputs.applicationCount = 3;
    inputs.modelCount = 12;
    inputs.memoryHeld = quint64(5.3 * double(GiB));
    inputs.physicalMemoryBytes = 16 * GiB;
    return inputs;
}

} // namespace

class SidebarModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sectionsAndItemsInOrder() {
        const State state = compute(Inputs{});
        QCOMPARE(state.sections.size(), 2);
        QCOMPARE(state.sections[0].title, QStringLiteral("Monitor"));
        QCOMPARE(state.sections[1].title, QStringLiteral("Manage"));
        // Titles and symbols are gathered across both sections, so these lists pin the overall
        // order and not where one section ends.
        QList<QString> titles;
        QList<QString> symbols;
        for (const Section& section : state.sections) {
            for (const Item& item : section.items) {
                titles.append(item.title);
                symbols.append(item.symbol);
            }
        }
        QCOMPARE(titles, (QList<QString>{QStringLiteral("Activity"), QStringLiteral("Applications"),
                                         QStringLiteral("Models"), QStringLiteral("Reclaim Space"),
                                         QStringLiteral("Reports")}));
        QCOMPARE(symbols, (QList<QString>{QStringLiteral("waveform.path.ecg"), QStringLiteral("square.grid.2x2"),
                                          QStringLiteral("shippingbox"), QStringLiteral("trash"),
                                          QStringLiteral("chart.bar")}));
    }

    void trailingValues_data() {
        // QtTest checks column types at run time: a streamed value must have exactly its column's
        // type, hence casts such as qsizetype(3) where a plain 3 would be an int.
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<qsizetype>("apps");
        QTest::addColumn<std::optional<quint64>>("reclaimable");
        QTest::addColumn<std::optional<qsizetype>>("appCount");
        QTest::addColumn<std::optional<qsizetype>>("modelCount");
        QTest::addColumn<std::optional<QString>>("capsule");
        const std::optional<qsizetype> noCount;
        const std::optional<QString> noText;
        // Real numbers go in and nothing is expected out: hasLoadedOnce alone holds back both
        // counts and the capsule.
        QTest::newRow("before the first sample nothing shows") << false << qsizetype(3)
                                                               << std::optional<quint64>(5 * GiB) << noCount
                                                               << noCount << noText;
        QTest::newRow("after it the counts show") << true << qsizetype(3) << std::optional<quint64>() << std::optional<qsizetype>(3)
                                                  << std::optional<qsizetype>(12) << noText;
        QTest::newRow("zero applications still count") << true << qsizetype(0) << std::optional<quint64>()
                                                       << std::optional<qsizetype>(0)
                                                       << std::optional<qsizetype>(12) << noText;
        // Zero is treated differently here than for applications: a count of 0 is shown, but 0
        // reclaimable bytes give an empty optional, the same as no figure.
        QTest::newRow("zero reclaimable bytes show no capsule")
            << true << qsizetype(3) << std::optional<quint64>(0) << std::optional<qsizetype>(3)
            << std::optional<qsizetype>(12) << noText;
        QTest::newRow("a reclaimable total shows in memory style")
            << true << qsizetype(3) << std::optional<quint64>(5 * GiB) << std::optional<qsizetype>(3)
            << std::optional<qsizetype>(12) << std::optional<QString>(formatMemoryBytes(5 * GiB));
    }
    void trailingValues() {
        QFETCH(bool, loaded);
        QFETCH(qsizetype, apps);
        QFETCH(std::optional<quint64>, reclaimable);
        Inputs inputs = sampled();
        inputs.hasLoadedOnce = loaded;
        inputs.applicationCount = apps;
        inputs.reclaimableBytes = reclaimable;
        const State state = compute(inputs);
        // QTEST compares with the named column of the current row, so the expected columns need no
        // QFETCH.
        QTEST(itemOf(state, Screen::applications).count, "appCount");
        QTEST(itemOf(state, Screen::models).count, "modelCount");
        QTEST(itemOf(state, Screen::reclaimSpace).capsuleText, "capsule");
        QCOMPARE(itemOf(state, Screen::activity).count, std::optional<qsizetype>());
        QCOMPARE(itemOf(state, Screen::reports).capsuleText, std::optional<QString>());
    }

    void selectionMarksOneItem() {
        Inputs inputs = sampled();
        inputs.selection = Screen::reclaimSpace;
        const State state = compute(inputs);
        // Counting over all items catches a second marked item, which looking up the chosen screen
        // alone would miss.
        int selected = 0;
        for (const Section& section : state.sections) {
            for (const Item& item : section.items)
                selected += item.selected ? 1 : 0;
        }
        QCOMPARE(selected, 1);
        QVERIFY(itemOf(state, Screen::reclaimSpace).selected);
        // Settings is no item of the list.
        inputs.selection = Screen::settings;
        // The temporary State lives until the loop ends because sections is a data member of it.
        // Reached through a function returning a reference, it could be gone before the first
        // pass.
        for (const Section& section : compute(inputs).sections) {
            for (const Item& item : section.items)
                QVERIFY(!item.selected);
        }
    }

    void memoryGauge_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<std::optional<quint64>>("held");
        QTest::addColumn<quint64>("physical");
        QTest::addColumn<bool>("hasFigure");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<double>("fraction");
        // held(0) is a measured zero and shows "0.0", unlike an empty optional, which means no
        // figure yet and shows the progress text.
        const auto held = [](double gib) { return std::optional<quint64>(quint64(gib * double(GiB))); };
        QTest::newRow("measuring before the first sample")
            << false << held(5.3) << 16 * GiB << false << QString() << QStringLiteral("Measuring…") << 0.0;
        QTest::newRow("a loaded model without a figure")
            << true << std::optional<quint64>() << 16 * GiB << false << QString() << QStringLiteral("Analyzing…")
            << 0.0;
        QTest::newRow("5.3 of 16") << true << held(5.3) << 16 * GiB << true << QStringLiteral("5.3")
                                   << QStringLiteral("GB of 16") << 5.3 / 16.0;
        // 20.5 / 16 is about 1.28, so the fraction is capped at 1.0 while the figure still tells
        // the real amount.
        QTest::newRow("more than the machine fills the bar")
            << true << held(20.5) << 16 * GiB << true << QStringLiteral("20.5") << QStringLiteral("GB of 16") << 1.0;
        QTest::newRow("nothing loaded") << true << held(0) << 16 * GiB << true << QStringLiteral("0.0")
                                        << QStringLiteral("GB of 16") << 0.0;
        // With a physical size of 0 there is nothing to divide by: the fraction must be 0, yet the
        // held figure is still shown.
        QTest::newRow("unknown physical memory leaves the bar empty")
            << true << held(2) << quint64(0) << true << QStringLiteral("2.0") << QStringLiteral("GB of 0") << 0.0;
        // Only the label rounds, 7.5 to 8. The fraction keeps the exact size: 1 / 7.5 is about
        // 0.133, where 1 / 8 would give 0.125.
        QTest::newRow("physical gigabytes round halves up")
            << true << held(1) << quint64(7.5 * double(GiB)) << true << QStringLiteral("1.0")
            << QStringLiteral("GB of 8") << 1.0 / 7.5;
    }
    void memoryGauge() {
        QFETCH(bool, loaded);
        QFETCH(std::optional<quint64>, held);
        QFETCH(quint64, physical);
        QFETCH(double, fraction);
        Inputs inputs = sampled();
        inputs.hasLoadedOnce = loaded;
        inputs.memoryHeld = held;
        inputs.physicalMemoryBytes = physical;
        const MemoryGauge gauge = compute(inputs).gauge;
        QTEST(gauge.hasFigure, "hasFigure");
        QTEST(gauge.figure, "figure");
        // The detail column serves both cases: the "GB of" text when there is a figure, otherwise
        // the progress text.
        QTEST(gauge.hasFigure ? gauge.ofPhysical : gauge.progressText, "detail");
        // held() cuts to whole bytes, so 5.3 GiB loses 0.2 byte and the fraction differs from 5.3
        // / 16 by about 1e-11. QCOMPARE's relative tolerance for doubles, one part in 10^12, would
        // reject that.
        QVERIFY(qAbs(gauge.fraction - fraction) < 1e-9);
    }

    void settingsButtonAndPane_data() {
        QTest::addColumn<UpdatePhase>("phase");
        QTest::addColumn<SettingsPane>("lastShown");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<SettingsPane>("opens");
        QTest::newRow("no update: the pane shown last")
            << UpdatePhase::none << SettingsPane::alerts << false << QString() << SettingsPane::alerts;
        // Either update phase overrides the pane shown last. Both rows start from a pane other
        // than General, so returning lastShown unchanged would fail.
        QTest::newRow("update available: General")
            << UpdatePhase::available << SettingsPane::alerts << true << QStringLiteral("Update available")
            << SettingsPane::general;
        QTest::newRow("ready to install: General")
            << UpdatePhase::readyToInstall << SettingsPane::privacy << true << QStringLiteral("Update available")
            << SettingsPane::general;
    }
    void settingsButtonAndPane() {
        QFETCH(UpdatePhase, phase);
        QFETCH(SettingsPane, lastShown);
        Inputs inputs = sampled();
        inputs.updatePhase = phase;
        const State state = compute(inputs);
        QTEST(state.showsUpdateBadge, "badge");
        QTEST(state.settingsHint, "hint");
        QTEST(settingsPaneToOpen(phase, lastShown), "opens");
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(SidebarModelTest)
#include "tst_SidebarModel.moc"
