// The whole road as a Linux user meets it: the real application on a virtual X server with a tray host
// (trayer, an XEmbed tray) and the session bus the tests run in, over the demo home (scripts/demo-home)
// and the stand-in Ollama server (tools/standin-ollama) on a free loopback port. The tray icon comes up,
// the first sample lists the demo's models, Unload in the popover reaches the server and the next sample
// shows the model closed, Reclaim Space moves a long-unused model file into the home's own Trash and the
// Models screen lets it go, the memory history fills, and quitting ends the event loop with everything
// saved to the preference file.
//
// The X server and the tray host are started before the QApplication exists (the platform plugin
// connects to the display on construction), so this test has its own main().

#include "app/tray/PopoverModel.h"
#include "app/tray/widgets/TrayController.h"
#include "app/tray/widgets/TrayPopover.h"
#include "app/widgets/RootView.h"
#include "app/widgets/ScreenSwitch.h"
#include "app/widgets/TarnwellApp.h"
#include "monitoring/ActivityModel.h"
#include "monitoring/MemoryHistoryStore.h"
#include "onboarding/widgets/OnboardingBlocks.h"
#include "onboarding/widgets/OnboardingView.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/models/widgets/ModelsScreen.h"
#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"
#include "screens/reclaim/widgets/ReclaimScreen.h"
#include "screens/reclaim/widgets/ReclaimViews.h"
#include "screens/reports/widgets/ReportsScreen.h"
#include "telemetry/analytics/SecretStore.h"
#include "ui/AppNavigation.h"
#include "watchers/SampleIngestionCoordinator.h"

#include "DemoStandin.h"
#include "TemporaryHome.h"
#include "VirtualDesktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest/QtTest>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <sys/stat.h>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

QByteArray namesOf(const ActivityModel& model) {
    QStringList names;
    for (const ActivityRow& row : model.rows())
        names.append(row.model.name + (row.model.isLoaded ? QStringLiteral(" (loaded)") : QString()));
    return names.join(QStringLiteral(", ")).toUtf8();
}

// What the file really takes on disk, links followed; -1 when it cannot be read.
qint64 allocatedBytes(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_blocks) * 512;
}

std::optional<ActivityRow> rowNamed(const ActivityModel& model, const QString& name) {
    for (const ActivityRow& row : model.rows()) {
        if (row.model.name == name)
            return row;
    }
    return std::nullopt;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // trayer claims the tray selection a moment after it starts.
        QTRY_VERIFY2_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(),
                                  "trayer runs but no tray appeared on the virtual display", 20000);

        home_ = std::make_unique<TemporaryHome>();
        QVERIFY(home_->isValid());
        // The Trash is found through the environment, as the file manager finds it: point it into the
        // test's home so nothing lands in the Trash of whoever runs the test.
        qputenv("XDG_DATA_HOME", home_->path(QStringLiteral(".local/share")).toUtf8());
        const QString failure = demostandin::buildDemoHome(*home_);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        port_ = demostandin::startStandin(*home_, standin_, log_);
        QVERIFY2(port_ > 0, log_.constData());
    }

    void cleanupTestCase() {
        if (standin_.state() != QProcess::NotRunning) {
            standin_.terminate();
            standin_.waitForFinished(10000);
        }
    }

    void theWholeRoad() {
        const QString preferenceFile = JsonFileUserDefaults::defaultFilePath(home_->layout().configDirectory());
        qsizetype historyLength = 0;
        {
            AppServices::Options options;
            options.layout = &home_->layout();
            // The real preference file in the home; no keyring on a bare session bus.
            options.secrets = std::make_unique<NoSecretStore>();
            options.bundle = {};
            options.ollamaBaseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_));
            options.adjustDetection = demostandin::askOnlyTheStandin;
            TarnwellApp app(std::move(options));
            app.start();

            // A first run: the flow covers the window, and nothing under it takes a click until the user
            // is through it.
            auto* firstRun = qobject_cast<OnboardingView*>(app.rootView()->onboarding());
            QVERIFY(firstRun);
            QTest::mouseClick(firstRun->skipButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!app.rootView()->onboarding(), 20000);

            // The tray icon is up and embedded in the tray host.
            QVERIFY(app.hasTrayIcon());
            TrayController& tray = *app.tray();
            QVERIFY(tray.isIconShown());
            QTRY_VERIFY_WITH_TIMEOUT(!tray.trayIcon().geometry().isEmpty(), 20000);

            // The first sample lists the demo's models on Activity: Ollama's loaded ones from the server,
            // with the sizes of their files in the demo home's store, and LM Studio's from the home's
            // model index.
            ActivityModel& activity = app.services().activity();
            QTRY_VERIFY_WITH_TIMEOUT(activity.hasLoadedOnce(), 60000);
            QCOMPARE(app.services().navigation().selection(), Screen::activity);
            const QStringList loaded{QStringLiteral("smollm2:135m"), QStringLiteral("nomic-embed-text:latest")};
            for (const QString& name : loaded) {
                const std::optional<ActivityRow> row = rowNamed(activity, name);
                QVERIFY2(row && row->model.isLoaded, (name.toUtf8() + " among " + namesOf(activity)).constData());
                // The server's size is the manifest's: the weights in the store and a few hundred bytes
                // of config and template.
                QVERIFY2(row->model.diskPath && row->model.diskSize, qPrintable(name));
                const quint64 weights = quint64(QFileInfo(*row->model.diskPath).size());
                QVERIFY2(weights > 100 * 1024 * 1024 && weights <= *row->model.diskSize &&
                             *row->model.diskSize - weights < 1024,
                         qPrintable(name));
            }
            QCOMPARE(activity.loadedCount(), int(loaded.size()));
            const std::optional<ActivityRow> onDisk = rowNamed(activity, QStringLiteral("smollm2-360m-instruct"));
            QVERIFY2(onDisk && !onDisk->model.isLoaded, namesOf(activity).constData());
            // The model files take the room their sizes say, so the folders' on-disk figures add up to
            // the sizes the screens list.
            for (const ActivityRow& row : activity.rows()) {
                if (row.model.diskPath) {
                    QVERIFY2(allocatedBytes(*row.model.diskPath) >= QFileInfo(*row.model.diskPath).size(),
                             qPrintable(*row.model.diskPath));
                }
            }

            // The sample reaches the watchers, and the memory history behind Reports records it.
            QTRY_VERIFY_WITH_TIMEOUT(app.services().ingestion().lastIngestedAt().has_value(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!app.services().memoryHistory().samples().isEmpty(), 20000);

            // Unload from the popover's row.
            const QString target = QStringLiteral("nomic-embed-text:latest");
            const QString targetID = rowNamed(activity, target)->id;
            tray.togglePopover();
            TrayPopover& popover = tray.popover();
            QTRY_VERIFY_WITH_TIMEOUT(popover.isVisible(), 20000);
            popover.refreshNow();
            auto* rowPiece = popover.findChild<QWidget*>(QStringLiteral("row:") + targetID);
            QVERIFY2(rowPiece, qPrintable(targetID));
            auto* unload = rowPiece->findChild<PopoverActionButton*>(QStringLiteral("action"));
            QVERIFY(unload);
            QCOMPARE(unload->text(), QStringLiteral("Unload"));
            QTest::mouseClick(unload, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT((log_ += standin_.readAllStandardOutput()).contains("unloaded " + target.toUtf8()),
                                     20000);

            // The next sample shows it closed; the others stay loaded.
            QTRY_VERIFY_WITH_TIMEOUT(!rowNamed(activity, target)->model.isLoaded, 40000);
            QVERIFY(activity.recentlyClosedAt().contains(targetID));
            QCOMPARE(activity.loadedCount(), int(loaded.size()) - 1);
            QVERIFY(rowNamed(activity, QStringLiteral("smollm2:135m"))->model.isLoaded);
            // The popover's row leaves with it.
            QTRY_VERIFY_WITH_TIMEOUT(!tray.popoverModel().state().rows.isEmpty(), 20000);
            for (const PopoverRow& row : tray.popoverModel().state().rows)
                QVERIFY(row.row.id != targetID);

            // Reclaim Space offers the loose file untouched for 400 days; moving only it puts it in the
            // home's Trash, with its record of where it came from, and the Models screen lets it go.
            const QString stalePath = home_->path(QStringLiteral("Documents/models/bge-small-en-v1.5-f16.gguf"));
            QVERIFY(QFile::exists(stalePath));
            app.services().navigation().setSelection(Screen::reclaimSpace);
            QTRY_COMPARE_WITH_TIMEOUT(app.rootView()->screenSwitch()->screen(), Screen::reclaimSpace, 20000);
            auto* reclaim = qobject_cast<ReclaimScreen*>(app.rootView()->screenSwitch()->content());
            QVERIFY(reclaim);
            QTRY_COMPARE_WITH_TIMEOUT(reclaim->shownMainArea(), reclaim->candidateList(), 20000);
            // The list builds rows near its view only: the candidate's row is brought into view.
            ReclaimCandidateRow* staleRow = nullptr;
            for (const ReclaimGroup& group : reclaim->controller().groups()) {
                for (const ReclaimCandidate& candidate : group.candidates) {
                    if (candidate.model.diskPath != stalePath)
                        continue;
                    for (ReclaimGroupSection* section : reclaim->sections()) {
                        if (ReclaimCandidateRow* row = section->candidateList()->revealRow(candidate.id))
                            staleRow = row;
                    }
                }
            }
            QVERIFY2(staleRow, qPrintable(stalePath));
            const QString staleID = staleRow->candidate().id;
            // Nothing but the one file: clear the seeded selection, then tick its row.
            ReclaimButton* toggleAll = reclaim->footer()->toggleAllButton();
            for (int click = 0; click < 2 && !reclaim->controller().selection().isEmpty(); ++click)
                QTest::mouseClick(toggleAll, Qt::LeftButton);
            QVERIFY(reclaim->controller().selection().isEmpty());
            QTest::mouseClick(staleRow, Qt::LeftButton, {}, staleRow->rect().center());
            QCOMPARE(reclaim->controller().selection(), QSet<QString>{staleID});
            QTest::mouseClick(reclaim->footer()->moveButton(), Qt::LeftButton);
            ReclaimConfirmationSheet* sheet = reclaim->sheet();
            QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), 20000);
            QCOMPARE(sheet->titleText(), QStringLiteral("Move 1 model to the Trash?"));
            QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
            const QString trashed = home_->path(QStringLiteral(".local/share/Trash/files/bge-small-en-v1.5-f16.gguf"));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(trashed), 20000);
            QVERIFY(!QFile::exists(stalePath));
            QFile info(home_->path(QStringLiteral(".local/share/Trash/info/bge-small-en-v1.5-f16.gguf.trashinfo")));
            QVERIFY(info.open(QIODevice::ReadOnly));
            QVERIFY(info.readAll().contains("Path=" + QUrl::toPercentEncoding(stalePath, "/")));
            QTRY_VERIFY_WITH_TIMEOUT(!sheet->isVisible(), 20000);
            QCOMPARE(reclaim->footer()->outcomeText(), QStringLiteral("Moved 1 model to the Trash \u00b7 freed 126.8 MB"));
            // The other models stay where they are.
            QVERIFY(QFile::exists(home_->path(QStringLiteral(".local/share/nomic.ai/GPT4All/all-MiniLM-L6-v2.gguf2.f16.gguf"))));

            app.services().navigation().setSelection(Screen::models);
            QTRY_COMPARE_WITH_TIMEOUT(app.rootView()->screenSwitch()->screen(), Screen::models, 20000);
            auto* models = qobject_cast<ModelsScreen*>(app.rootView()->screenSwitch()->content());
            QVERIFY(models);
            const auto listsStale = [&] {
                for (const ModelRow& row : models->controller().presentation().rows) {
                    if (row.id == staleID || row.model.diskPath == stalePath)
                        return true;
                }
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(!listsStale(), 40000);
            QVERIFY(!models->controller().presentation().rows.isEmpty());

            // Reports reads the history.
            app.services().navigation().setSelection(Screen::reports);
            QTRY_COMPARE_WITH_TIMEOUT(app.rootView()->screenSwitch()->screen(), Screen::reports, 20000);
            auto* reports = qobject_cast<ReportsScreen*>(app.rootView()->screenSwitch()->content());
            QVERIFY(reports);
            historyLength = app.services().memoryHistory().samples().size();
            QVERIFY(historyLength > 0);
            // One recorded sample (they are 60 s apart) is not yet a chart: the screen waits for more.
            QCOMPARE(reports->headerSummary(), QStringLiteral("Last 24 hours"));

            // "Quit" in the popover ends the event loop cleanly.
            QTimer::singleShot(0, &tray.popoverModel(), [&tray] { tray.popoverModel().run(PopoverCommand::quitApp); });
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
            watchdog.start(30000);
            QCOMPARE(QApplication::exec(), 0);
        }

        // Everything is in the preference file once the application is gone: a fresh start reads the
        // history back.
        const JsonFileUserDefaults saved(preferenceFile);
        QVERIFY(saved.setAsidePath().isEmpty());
        QCOMPARE(MemoryHistoryStore::load(saved).samples.size(), historyLength);
    }

private:
    std::unique_ptr<TemporaryHome> home_;
    QProcess standin_;
    QByteArray log_;
    int port_ = 0;
};

int main(int argc, char** argv) {
    VirtualDesktop desktop;
    if (!desktop.start()) {
        std::fprintf(stderr, "FAIL: the end-to-end test needs a virtual X server with a tray host: %s\n",
                     desktop.error().c_str());
        return EXIT_FAILURE;
    }
    // The real platform plugin on the virtual display, and none of the caller's runtime settings.
    qputenv("QT_QPA_PLATFORM", "xcb");
    for (const char* name : {"WAYLAND_DISPLAY", "OLLAMA_MODELS", "OLLAMA_HOST", "HF_HOME", "HF_HUB_CACHE",
                             "LMSTUDIO_HOME"})
        qunsetenv(name);
    int status = EXIT_FAILURE;
    {
        QApplication application(argc, argv);
        EndToEndTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_EndToEnd.moc"
