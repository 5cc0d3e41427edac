#include "telemetry/privacy/widgets/PrivacySettingsView.h"
#include "ui/widgets/SeparatorLine.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SwitchControl.h"

#include "FakeClock.h"
#include "TemporaryHome.h"
#include "platform/FileRevealing.h"
#include "telemetry/analytics/SecretStore.h"
#include "telemetry/crash/CrashReporting.h"
#include "platform/UserDefaults.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"
#include "telemetry/privacy/PrivacyTexts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

struct ViewFixture {
    TemporaryHome home;
    bool endpoint = false;
    QList<bool> crashSets;
    QList<bool> analyticsSets;
    QStringList exportErrors; // what each export fails with, in turn; empty: succeed
    std::optional<QString> saveLocation;
    int saveDialogs = 0;
    bool confirm = false;
    int crashes = 0;
    QStringList revealed;

    PrivacySettingsView::Services services(bool hasKey = false, bool crashOn = false,
                                           bool analyticsOn = true) {
        PrivacySettingsView::Services s;
        s.hasAnalyticsKey = hasKey;
        s.hasCrashEndpoint = [this] { return endpoint; };
        s.crashReportingEnabled = crashOn;
        s.analyticsEnabled = analyticsOn;
        s.setCrashReportingEnabled = [this](bool on) { crashSets << on; };
        s.setAnalyticsEnabled = [this](bool on) { analyticsSets << on; };
        s.diagnosticsDirectory = [this] { return home.makeFolder(QStringLiteral("diag")); };
        s.exportDiagnostics = [this] {
            if (!exportErrors.isEmpty())
                return DiagnosticsExport{QString(), exportErrors.takeFirst()};
            return DiagnosticsExport{
                home.writeFile(QStringLiteral("tmp/Tarnwell-Diagnostics-1700000000.zip"), "PK zip"), {}};
        };
        s.chooseSaveLocation = [this](const QString& proposed) {
            ++saveDialogs;
            [&] { QCOMPARE(proposed, QStringLiteral("Tarnwell-Diagnostics-1700000000.zip")); }();
            return saveLocation;
        };
        s.revealFolder = [this](const QString& folder) { revealed << folder; };
        s.confirmTestCrash = [this](const QString& title, const QString&) {
            [&] { QCOMPARE(title, QStringLiteral("Trigger a test crash?")); }();
            return confirm;
        };
        s.triggerTestCrash = [this] { ++crashes; };
        return s;
    }
};

// A file manager that does not answer until told to: a reveal on the calling thread would hold it up
// for as long (a click would not return before `answer` is released, which the test does only after).
class HangingRevealer : public FileRevealing {
public:
    bool reveal(const QString& item) override {
        path = item;
        askedOn = QThread::currentThread();
        asked.release();
        return answer.tryAcquire(1, 30'000);
    }
    QString path;
    QThread* askedOn = nullptr;
    QSemaphore asked;
    QSemaphore answer;
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_PrivacyWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captionsFollowTheSwitches() {
        ViewFixture f;
        PrivacySettingsView view(f.services());
        QCOMPARE(view.crashSwitch()->isChecked(), false);
        QCOMPARE(view.analyticsSwitch()->isChecked(), true);
        view.crashSwitch()->click();
        QCOMPARE(f.crashSets, QList<bool>{true});
        QStringList texts;
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->isVisibleTo(&view))
                texts << label->text();
        QVERIFY(texts.contains(
            QStringLiteral("Preference saved, but remote reporting isn\u2019t built into this app yet.")));
        QVERIFY(texts.contains(
            QStringLiteral("Preference saved, but usage statistics aren\u2019t built into this app yet.")));
        QVERIFY(texts.contains(privacytexts::crashFootnote()));
        QVERIFY(texts.contains(privacytexts::usageFootnote()));
        QCOMPARE(view.statusLabel()->text(),
                 QStringLiteral("Crash reports: On \u00b7 local only \u00b7 env production\n"
                                "Usage statistics: On \u00b7 not wired"));
        view.analyticsSwitch()->click();
        QCOMPARE(f.analyticsSets, QList<bool>{false});
        QVERIFY(
            view.statusLabel()->text().endsWith(QStringLiteral("Usage statistics: Off \u00b7 not wired")));

        ViewFixture g;
        g.endpoint = true;
        PrivacySettingsView wired(g.services(true, true, true));
        texts.clear();
        for (QLabel* label : wired.findChildren<QLabel*>())
            if (label->isVisibleTo(&wired))
                texts << label->text();
        QVERIFY(!texts.contains(privacytexts::crashFootnote()));
        QVERIFY(!texts.contains(privacytexts::usageFootnote()));
        QVERIFY(texts.contains(QStringLiteral("Anonymous crashes may be sent to ") +
                               privacytexts::crashReportService() + QStringLiteral(" (production).")));
        QVERIFY(texts.contains(
            QStringLiteral("On. Anonymous counters, plus the ID of any app Tarnwell can\u2019t match yet "
                           "\u2014 no file paths, model names, prompts, email.")));
        QVERIFY(texts.contains(privacytexts::usageParagraph(true)));
        QCOMPARE(wired.statusLabel()->text(),
                 QStringLiteral("Crash reports: On \u00b7 remote ready \u00b7 env production\n"
                                "Usage statistics: On \u00b7 wired"));
    }

    // The two switches are parted by the hairline every Settings card draws between its rows, not by
    // the style's solid line; the view's scroll bar is the slim one of every scrolling view.
    void theSwitchesArePartedByTheCardsHairline() {
        ViewFixture f;
        PrivacySettingsView view(f.services());
        view.resize(600, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const QFrame* frame : view.findChildren<QFrame*>())
            QVERIFY(frame == &view || frame->frameShape() != QFrame::HLine);
        const auto top = [&view](const QWidget* widget) { return widget->mapTo(&view, QPoint(0, 0)).y(); };
        QList<SeparatorLine*> between;
        for (SeparatorLine* line : view.findChildren<SeparatorLine*>()) {
            if (top(line) > top(view.analyticsSwitch()) && top(line) < top(view.crashSwitch()))
                between.append(line);
        }
        QCOMPARE(between.size(), 1);
        QCOMPARE(between.first()->role(), &Palette::separator2);
        QCOMPARE(view.verticalScrollBar()->sizeHint().width(), slimScrollBarExtent);
    }

    void exportSavesWhereTheUserChooses() {
        ViewFixture f;
        PrivacySettingsView view(f.services());

        f.saveLocation = std::nullopt; // cancelled: no error, nothing copied
        view.exportButton()->click();
        QCOMPARE(f.saveDialogs, 1);
        QVERIFY(!view.exportError());

        const QString existing = f.home.writeFile(QStringLiteral("out/report.zip"), "older export");
        f.saveLocation = existing;
        view.exportButton()->click();
        QVERIFY(!view.exportError());
        QCOMPARE(readAll(existing), QByteArray("PK zip"));

        // A folder at the chosen place is never replaced.
        const QString folder = f.home.makeFolder(QStringLiteral("out/folder.zip"));
        f.home.writeFile(QStringLiteral("out/folder.zip/keep"), "keep me");
        f.saveLocation = folder;
        view.exportButton()->click();
        QVERIFY(view.exportError());
        QVERIFY(view.exportError()->startsWith(QStringLiteral("Couldn't export diagnostics: ")));
        QCOMPARE(readAll(folder + QStringLiteral("/keep")), QByteArray("keep me"));

        // A failing export shows its error, and the next export clears it before it runs.
        f.exportErrors = {QStringLiteral("disk on fire"), QStringLiteral("still on fire")};
        view.exportButton()->click();
        QCOMPARE(view.exportError(), QStringLiteral("Couldn't export diagnostics: disk on fire"));
        view.exportButton()->click();
        QCOMPARE(view.exportError(), QStringLiteral("Couldn't export diagnostics: still on fire"));
        f.saveLocation = f.home.path(QStringLiteral("out/new.zip"));
        view.exportButton()->click();
        QVERIFY(!view.exportError());
        QCOMPARE(readAll(f.home.path(QStringLiteral("out/new.zip"))), QByteArray("PK zip"));
    }

    // The archive is made in the caches only to be handed over: whether the user saves it, cancels or the
    // save fails, no copy of the logs stays behind there. A name typed without ".zip" gets it.
    void exportLeavesNoArchiveBehindAndNamesItZip() {
        ViewFixture f;
        PrivacySettingsView view(f.services());
        const QString made = f.home.path(QStringLiteral("tmp/Tarnwell-Diagnostics-1700000000.zip"));

        f.saveLocation = std::nullopt;
        view.exportButton()->click();
        QVERIFY(!QFile::exists(made));

        f.saveLocation = f.home.path(QStringLiteral("out/support"));
        QVERIFY(QDir().mkpath(f.home.path(QStringLiteral("out"))));
        view.exportButton()->click();
        QVERIFY(!view.exportError());
        QCOMPARE(readAll(f.home.path(QStringLiteral("out/support.zip"))), QByteArray("PK zip"));
        QVERIFY(!QFile::exists(f.home.path(QStringLiteral("out/support"))));
        QVERIFY(!QFile::exists(made));

        f.saveLocation = f.home.path(QStringLiteral("out/Upper.ZIP"));
        view.exportButton()->click();
        QCOMPARE(readAll(f.home.path(QStringLiteral("out/Upper.ZIP"))), QByteArray("PK zip"));

        f.saveLocation = f.home.makeFolder(QStringLiteral("out/taken.zip"));
        view.exportButton()->click();
        QVERIFY(view.exportError());
        QVERIFY(!QFile::exists(made));
    }

    // The live save dialog: it starts at the proposed name, and a name typed without ".zip" comes back
    // with it.
    void saveDialogAddsTheZipSuffix() {
        TemporaryHome home;
        const QString folder = home.makeFolder(QStringLiteral("exports"));
        QString startName;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            startName = name->text();
            name->setText(QStringLiteral("for support"));
            // QFileDialog keeps its accept() protected; the dialog's own button calls it the same way.
            static_cast<QDialog*>(dialog)->accept();
        });
        const std::optional<QString> chosen = PrivacySettingsView::chooseArchiveLocation(
            nullptr, folder + QStringLiteral("/Tarnwell-Diagnostics-1700000000.zip"));
        QCOMPARE(startName, QStringLiteral("Tarnwell-Diagnostics-1700000000.zip"));
        QCOMPARE(chosen, std::optional<QString>(folder + QStringLiteral("/for support.zip")));
    }

    void revealAndTestCrash() {
        ViewFixture f;
        PrivacySettingsView view(f.services());
        view.revealButton()->click();
        QCOMPARE(f.revealed, QStringList{f.home.path(QStringLiteral("diag"))});
        view.testCrashButton()->click();
        QCOMPARE(f.crashes, 0);
        f.confirm = true;
        view.testCrashButton()->click();
        QCOMPARE(f.crashes, 1);
        QCOMPARE(
            privacytexts::testCrashMessage(false),
            QStringLiteral(
                "The app will quit immediately so you can verify the local crash marker. Remote reporting "
                "isn\u2019t in this build, so nothing is sent. Save your work first."));
    }

    // The live reveal asks the file manager on a worker: one that does not answer never holds up the
    // window, and the folder asked for is the diagnostics folder.
    void theLiveRevealNeverWaitsOnTheFileManager() {
        TemporaryHome home;
        InMemoryUserDefaults defaults;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        CrashReporting crashReporting(defaults, store, clock, {}, nullptr);
        NoSecretStore secrets;
        Analytics analytics(defaults, secrets, clock, {}, {});
        HangingRevealer revealer;
        PrivacySettingsView view(PrivacySettingsView::liveServices(crashReporting, analytics, store, revealer, nullptr));
        view.revealButton()->click();
        // Asked on a thread other than this one, while the click has returned.
        QVERIFY(revealer.asked.tryAcquire(1, 10'000));
        QCOMPARE(revealer.path, store.diagnosticsDirectory());
        QVERIFY(revealer.askedOn != QThread::currentThread());
        revealer.answer.release();
        QThreadPool::globalInstance()->waitForDone();
    }
};

QTEST_MAIN(tst_PrivacyWidgets)
#include "tst_PrivacyWidgets.moc"
