/*
 * Checks the frame a screen's content is put into: the header texts, the content's own control
 * beside them, and the analytics events sent as the frame comes and goes. A small test content
 * supplies the control and the subtitle override, and tells the frame of a change by signal. Each
 * test declares the recorder and the clock before the frame, so that the frame, which is given
 * both, is destroyed first.
 */
#include "app/widgets/ScreenScaffold.h"
#include "ui/widgets/ScreenContent.h"

#include "FakeClock.h"
#include "RecordingAnalytics.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

class SampleBody : public ScreenContent {
public:
    // Without an accessory the pointer stays null, which is how a content tells the frame that the
    // header has no control.
    explicit SampleBody(bool withAccessory) {
        if (withAccessory)
            accessory_ = new QPushButton(QStringLiteral("Pause"), this);
    }
    QWidget* headerAccessory() override { return accessory_; }
    std::optional<QString> subtitleOverride() const override { return override_; }
    // The signal carries no text, so the value is stored first; a listener reads it back through
    // subtitleOverride().
    void setOverride(std::optional<QString> text) {
        override_ = std::move(text);
        Q_EMIT subtitleOverrideChanged();
    }

private:
    QWidget* accessory_ = nullptr;
    std::optional<QString> override_;
};

} // namespace

class ScreenScaffoldTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headerTextsAndOverride() {
        RecordingAnalytics analytics;
        FakeClock clock;
        auto* body = new SampleBody(true);
        ScreenScaffold frame(Screen::activity, body, analytics.tracking(), clock);
        QCOMPARE(frame.titleLabel()->text(), QStringLiteral("Activity"));
        QCOMPARE(frame.subtitleLabel()->text(), QStringLiteral("What's loaded and using memory right now"));
        // A QFont holds its size in points or in pixels and returns -1 for the other, so either
        // one being positive will do.
        QCOMPARE(frame.titleLabel()->font().pointSizeF() > 0 || frame.titleLabel()->font().pixelSize() > 0, true);
        // Plain text keeps the label from reading markup into a title, which Qt's default
        // automatic format could do.
        QCOMPARE(frame.titleLabel()->textFormat(), Qt::PlainText);
        body->setOverride(QStringLiteral("2 models loaded"));
        QCOMPARE(frame.subtitleLabel()->text(), QStringLiteral("2 models loaded"));
        // An empty override is still an override.
        body->setOverride(QString());
        QCOMPARE(frame.subtitleLabel()->text(), QString());
        // Only nullopt brings the screen's standard subtitle back.
        body->setOverride(std::nullopt);
        QCOMPARE(frame.subtitleLabel()->text(), QStringLiteral("What's loaded and using memory right now"));
        QVERIFY(frame.accessory());
        // The body created the button as its own child, so this parent shows that the frame has
        // taken it over.
        QCOMPARE(frame.accessory()->parentWidget(), &frame);
        QCOMPARE(frame.content(), body);
    }

    // A content keeps its accessory hidden until a frame takes it in; the frame shows it in the header
    // (the Activity screen's Pause control once never appeared).
    void theAccessoryShowsInTheHeader() {
        RecordingAnalytics analytics;
        FakeClock clock;
        auto* body = new SampleBody(true);
        // An explicit hide() outlasts the showing of a parent, so the button appears only if the
        // frame shows it itself.
        body->headerAccessory()->hide();
        ScreenScaffold frame(Screen::activity, body, analytics.tracking(), clock);
        frame.resize(800, 500);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY(frame.accessory()->isVisible());
        // Both positions are mapped into the frame, since geometry() is relative to each widget's
        // own parent. QRect::bottom() is the last row inside: a button at 10 with height 30 ends
        // at 39, and the body may start at 40.
        const QRect accessory(frame.accessory()->mapTo(&frame, QPoint(0, 0)), frame.accessory()->size());
        QVERIFY(frame.rect().contains(accessory));
        QVERIFY(accessory.bottom() < body->mapTo(&frame, QPoint(0, 0)).y());
        QVERIFY(accessory.left() > frame.titleLabel()->geometry().right());
    }

    void withoutAccessoryTheHeaderKeepsItsInsets() {
        RecordingAnalytics analytics;
        FakeClock clock;
        ScreenScaffold frame(Screen::applications, new SampleBody(false), analytics.tracking(), clock);
        frame.resize(800, 500);
        frame.show();
        QVERIFY(!frame.accessory());
        QCOMPARE(frame.titleLabel()->geometry().left(), 18);
        QCOMPARE(frame.titleLabel()->geometry().top(), 13);
    }

    void reportsComingAndGoing() {
        RecordingAnalytics analytics;
        FakeClock clock;
        ScreenScaffold frame(Screen::reclaimSpace, new SampleBody(false), analytics.tracking(), clock);
        frame.show();
        // The clock moves only by hand, so the stay is exactly 3 seconds without waiting.
        clock.advance(std::chrono::seconds(3));
        frame.hide();
        QCOMPARE(analytics.events(), (QStringList{QStringLiteral("screen_viewed screen=reclaim"),
                                                  QStringLiteral("screen_exited screen=reclaim seconds_on_screen=3")}));
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(ScreenScaffoldTest)
#include "tst_ScreenScaffold.moc"
