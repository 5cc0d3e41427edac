/*
 * Checks what the memory guard and budget banners show for a given assessment or warning: title,
 * detail, symbol and colours. Where the banner's own accessors are enough, it is never shown.
 * Wrapping and the change of colour scheme are tested inside a window instead, with the inner
 * labels looked up by their text. Expected colours are read from the palettes, so a new shade
 * there needs no change here.
 */
#include "ui/widgets/PaletteScope.h"
#include "watchers/MemoryGrowthGuard.h"
#include "watchers/widgets/BudgetWarningBanner.h"
#include "watchers/widgets/MemoryGuardWarningBanner.h"

#include "FanOutTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// The expected border is the given colour at 35 % opacity. QColor compares alpha as well, so a
// banner that uses another opacity fails.
QColor faint(QColor color) {
    color.setAlphaF(0.35f);
    return color;
}

// Matches the whole text exactly and returns null if no label has it, so callers check the result
// before using it.
QLabel* detailLabel(const WarningBanner& banner, const QString& text) {
    for (QLabel* label : banner.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

class WatcherBannersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with guardBannerBySeverity through the _data suffix and runs that test
    // once per row; QFETCH finds the columns by these names. Growing and warning differ only in
    // their title, while critical changes the symbol and colour too.
    void guardBannerBySeverity_data() {
        QTest::addColumn<MemoryGuardState>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        const Palette& light = Palette::light();
        QTest::newRow("growing") << MemoryGuardState::growing << QStringLiteral("Memory is climbing")
                                 << QStringLiteral("chart.line.uptrend.xyaxis") << light.warnDot;
        QTest::newRow("warning") << MemoryGuardState::warning << QStringLiteral("Memory keeps growing")
                                 << QStringLiteral("chart.line.uptrend.xyaxis") << light.warnDot;
        QTest::newRow("critical") << MemoryGuardState::critical << QStringLiteral("Memory growth looks risky")
                                  << QStringLiteral("exclamationmark.triangle.fill") << light.danger;
    }
    void guardBannerBySeverity() {
        QFETCH(MemoryGuardState, state);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        const MemoryGuardAssessment assessment = makeAssessment(state, QStringLiteral("ollama/llama3:8b"));
        MemoryGuardWarningBanner banner(assessment);
        QCOMPARE(banner.title(), title);
        QCOMPARE(banner.detail(), assessment.summary());
        QCOMPARE(banner.symbolName(), symbol);
        QCOMPARE(banner.symbolColor(), color);
        QCOMPARE(banner.borderColor(), faint(color));
        // Built from an assessment alone, the banner offers nothing to press.
        QVERIFY(!banner.findChildren<QAbstractButton*>().size());
    }

    void withoutSubjectTheReasonsShow() {
        // Left without a subject, so the detail has to come from the reasons.
        MemoryGuardAssessment assessment;
        assessment.state = MemoryGuardState::warning;
        assessment.reasons = {LiveMemoryGrowthGuard::stillWatchingReason};
        MemoryGuardWarningBanner banner(assessment);
        QCOMPARE(
            banner.detail(),
            QStringLiteral("Still watching after a recent warning \u2014 waiting for growth to settle."));
    }

    void longSummaryWraps() {
        MemoryGuardAssessment assessment =
            makeAssessment(MemoryGuardState::warning, QStringLiteral("ollama/llama3:8b"));
        for (int i = 0; i < 6; ++i)
            assessment.reasons.append(
                QStringLiteral("Its footprint kept rising between two samples without pause."));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Adding it to the layout makes the window its parent, and the window deletes it at the
        // end of the test.
        auto* banner = new MemoryGuardWarningBanner(assessment);
        layout->addWidget(banner);
        // Takes up the spare height. Without it the layout could stretch the banner, and its
        // height would say nothing about wrapping.
        layout->addStretch();
        window.resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int wide = banner->height();
        window.resize(320, 600);
        // The layout reacts to the new size through events, so the check is repeated while they
        // run.
        QTRY_VERIFY(banner->height() > wide);
        QLabel* detail = detailLabel(*banner, assessment.summary());
        QVERIFY(detail);
        QVERIFY(detail->wordWrap());
        QCOMPARE(detail->text(), assessment.summary()); // nothing cut off
        // At its present width the label must be at least as tall as its wrapped text needs, or
        // lines would be hidden.
        QVERIFY(detail->height() >= detail->heightForWidth(detail->width()));
    }

    void followsTheWindowsScheme() {
        QWidget window;
        auto* banner = new MemoryGuardWarningBanner(
            makeAssessment(MemoryGuardState::critical, QStringLiteral("x/y")), &window);
        QCOMPARE(banner->symbolColor(), Palette::light().danger);
        // Set on the window after the banner was built, so the banner has to pick up the change
        // from its parent and not just read the scheme once.
        setColorScheme(&window, ColorScheme::dark);
        QCOMPARE(banner->symbolColor(), Palette::dark().danger);
        QLabel* title = detailLabel(*banner, QStringLiteral("Memory growth looks risky"));
        QVERIFY(title);
        QCOMPARE(title->palette().color(QPalette::WindowText), Palette::dark().text);
    }

    void budgetBanner() {
        // The text counts in decimal gigabytes: 20,000,000,000 bytes read as 20 GB, and
        // 17,179,869,184 bytes (16 × 2^30) as 17.18 GB, not 16.
        const BudgetWarning warning{20'000'000'000, 17'179'869'184, QDateTime::currentDateTimeUtc()};
        BudgetWarningBanner banner(warning);
        QCOMPARE(banner.title(), QStringLiteral("Models are over your memory budget"));
        QCOMPARE(banner.detail(),
                 QStringLiteral("Loaded models are using 20 GB, above your 17.18 GB budget."));
        QCOMPARE(banner.symbolName(), QStringLiteral("gauge.with.needle"));
        QCOMPARE(banner.symbolColor(), Palette::light().warnDot);
        // The border is derived from warn while the symbol uses warnDot; in the guard banner one
        // colour serves both.
        QCOMPARE(banner.borderColor(), faint(Palette::light().warn));
        // A banner already on show takes a new warning and must rewrite its detail text.
        banner.setWarning({25'000'000'000, 17'179'869'184, warning.occurredAt.addSecs(60)});
        QCOMPARE(banner.detail(),
                 QStringLiteral("Loaded models are using 25 GB, above your 17.18 GB budget."));
    }
};

// Widgets need a QApplication, which the guiless variant does not create.
QTEST_MAIN(WatcherBannersTest)
#include "tst_WatcherBanners.moc"
