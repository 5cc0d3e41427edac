// Every screen of the main window as a user meets it on the demo home (scripts/demo-home) with the
// stand-in Ollama server holding loaded models: at the smallest window, the design's size and a large
// one, no figure, state, time or header label is cut, nothing runs past the window's edge and the
// inspectors' contents lie inside their panes; every stop of Tab draws a focus mark that stands out 3 to
// 1 from what it lies on, light and dark; and every scrolling view has the slim scroll bars. Checked
// from the views' texts and geometry and the colours our marks were painted in, not from pixels (a
// mark's presence excepted: a mark is a drawing); the marks the style draws on Qt's own controls (combo
// boxes, buttons, fields) are read from the pixels they change.

#include "app/ShellRules.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/RootView.h"
#include "app/widgets/ScreenScaffold.h"
#include "app/widgets/ScreenSwitch.h"
#include "app/widgets/SidebarView.h"
#include "app/widgets/TarnwellApp.h"
#include "monitoring/ActivityModel.h"
#include "platform/UserDefaults.h"
#include "screens/activity/widgets/ActivityInspector.h"
#include "screens/activity/widgets/ActivityScreen.h"
#include "screens/activity/widgets/ActivityStatusViews.h"
#include "screens/activity/widgets/ActivityTable.h"
#include "screens/applications/widgets/ApplicationDetail.h"
#include "screens/applications/widgets/ApplicationsScreen.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/models/widgets/ModelsInspector.h"
#include "screens/models/widgets/ModelsScreen.h"
#include "screens/models/widgets/ModelsTable.h"
#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/widgets/ReclaimScreen.h"
#include "screens/reclaim/widgets/ReclaimViews.h"
#include "settings/widgets/GeneralSettingsPane.h"
#include "settings/widgets/SettingsScreen.h"
#include "telemetry/analytics/SecretStore.h"
#include "ui/AppNavigation.h"
#include "ui/AppearanceController.h"
#include "ui/FocusRingColor.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/MemoryAmountLabel.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SwitchControl.h"

#include "DemoStandin.h"
#include "TemporaryHome.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <memory>
#include <typeinfo>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

QString describe(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

// Where a widget sits: its class and the nearest of our own views around it.
QString whereIs(const QWidget* widget) {
    QString path = describe(widget);
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!QString::fromLatin1(up->metaObject()->className()).startsWith(QLatin1Char('Q'))) {
            path += QStringLiteral(" in ") + describe(up);
            if (qobject_cast<const ScreenContent*>(up))
                break;
        }
    }
    return path;
}

// Whether a widget sits in content that scrolls (a list, a pane's scrolling view, a table's header
// that moves sideways with its rows): such content may lie beyond what is in view.
bool inScrollingContent(const QWidget* widget, const QWidget* window) {
    for (const QWidget* ancestor = widget->parentWidget(); ancestor && ancestor != window;
         ancestor = ancestor->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(ancestor->parentWidget());
            area && area->viewport() == ancestor)
            return true;
        if (ancestor->property("movesWithRows").toBool())
            return true;
    }
    return false;
}

QRect rectIn(const QWidget* widget, const QWidget* reference) {
    return {widget->mapTo(reference, QPoint(0, 0)), widget->size()};
}

// What a painted table cuts: a header title, or a cell but the name (cut in the middle by design) and
// the owner's (which may be cut at its end where the table is narrow, unless `ownersWhole`).
template <typename Table>
QStringList cutTableTexts(const Table& table, int rows, const QString& name, qsizetype ownerColumn, bool ownersWhole) {
    QStringList problems;
    for (const auto& [shown, whole] : table.shownHeaderTitles()) {
        if (shown != whole)
            problems << QStringLiteral("cut %1 title \"%2\"").arg(name, whole);
    }
    for (int row = 0; row < rows; ++row) {
        const QList<std::pair<QString, QString>> cells = table.shownCells(row);
        for (qsizetype column = 1; column < cells.size(); ++column) {
            if ((column != ownerColumn || ownersWhole) && cells.at(column).first != cells.at(column).second)
                problems << QStringLiteral("cut %1 cell \"%2\"").arg(name, cells.at(column).second);
        }
    }
    return problems;
}

// What is cut or pushed out of sight among `top` and everything in it. An owner's name may be cut at its
// end where the Models table is narrow, as the design has it; with `ownersWhole` it may not.
QStringList cutTexts(QWidget* top, QWidget* window, bool ownersWhole) {
    QStringList problems;
    const QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        if (const auto* line = qobject_cast<const LineText*>(widget)) {
            // Names are cut in the middle by design, their two ends kept.
            if (line->elideMode() != Qt::ElideMiddle && line->shownText() != line->text())
                problems << QStringLiteral("cut \"%1\" as \"%2\" (%3)").arg(line->text(), line->shownText(), whereIs(widget));
        } else if (const auto* amount = qobject_cast<const MemoryAmountLabel*>(widget)) {
            if (amount->width() < amount->sizeHint().width())
                problems << QStringLiteral("cut figure \"%1\" (%2)").arg(amount->displayedText(), whereIs(widget));
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (!label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull() &&
                !Qt::mightBeRichText(label->text())) {
                const int room = label->contentsRect().width() - 2 * label->margin();
                for (const QString& text : label->text().split(QLatin1Char('\n'))) {
                    if (label->fontMetrics().horizontalAdvance(text) > room)
                        problems << QStringLiteral("cut label \"%1\" (%2)").arg(text, whereIs(widget));
                }
            }
        } else if (const auto* item = qobject_cast<const NavItemButton*>(widget)) {
            if (item->shownTitle() != item->text())
                problems << QStringLiteral("cut sidebar title \"%1\"").arg(item->text());
        } else if (const auto* activity = qobject_cast<const ActivityModelTable*>(widget)) {
            problems << cutTableTexts(*activity, int(activity->rows().size()), QStringLiteral("Activity"), 2, ownersWhole);
        } else if (const auto* models = qobject_cast<const ModelsTable*>(widget)) {
            problems << cutTableTexts(*models, int(models->rows().size()), QStringLiteral("Models"), 1, ownersWhole);
        }
        if (!inScrollingContent(widget, window) && !window->rect().adjusted(-1, -1, 1, 1).contains(rectIn(widget, window)))
            problems << QStringLiteral("%1 runs past the window (%2)")
                            .arg(describe(widget), QVariant(rectIn(widget, window)).toString());
    }
    return problems;
}

// Whether the desktop's style draws `widget`, its focus mark included (from the highlight of the Qt
// palette; its pixels are read): Qt's own controls, and ours that only change a stock button's size.
// Ours are told by their type, as a small class of a view's own may have no meta-object of its own.
bool drawnByTheStyle(QWidget* widget) {
    return !QByteArray(typeid(*widget).name()).contains("tarnwell") || qobject_cast<QPushButton*>(widget);
}

// The colour that most of the outermost pixels of `image` have: the surface a control grabbed with a
// margin around it sits on.
QColor surfaceAround(const QImage& image) {
    QHash<QRgb, int> counts;
    const auto count = [&](int x, int y) { ++counts[image.pixel(x, y)]; };
    for (int x = 0; x < image.width(); ++x) {
        count(x, 0);
        count(x, image.height() - 1);
    }
    for (int y = 1; y < image.height() - 1; ++y) {
        count(0, y);
        count(image.width() - 1, y);
    }
    QRgb most = 0;
    for (auto entry = counts.cbegin(); entry != counts.cend(); ++entry) {
        if (entry.value() > counts.value(most))
            most = entry.key();
    }
    return QColor::fromRgb(most);
}

// How far the focus mark the style drew stands out, read from the pixels it changed (`marked` against
// `unmarked`, the same place without the keyboard): the best of its pixels, each against what lay there
// before and against the surface around the control, whichever is closer. 0 without a changed pixel.
double styleMarkContrast(const QImage& marked, const QImage& unmarked) {
    const QColor surface = surfaceAround(unmarked);
    double best = 0;
    for (int y = 0; y < marked.height(); ++y) {
        for (int x = 0; x < marked.width(); ++x) {
            const QRgb mark = marked.pixel(x, y);
            const QRgb before = unmarked.pixel(x, y);
            if (mark == before)
                continue;
            best = std::max(best, std::min(contrastRatio(QColor::fromRgb(mark), QColor::fromRgb(before)),
                                           contrastRatio(QColor::fromRgb(mark), surface)));
        }
    }
    return best;
}

// The ring painted for `focused` since `serial`: by the widget itself, or by the part of it that marks
// where the keyboard is (a table's row).
std::optional<FocusRingDrawing> ringPaintedFor(QWidget* focused, quint64 serial) {
    std::optional<FocusRingDrawing> latest;
    QList<QWidget*> candidates = focused->findChildren<QWidget*>();
    candidates.prepend(focused);
    for (QWidget* widget : candidates) {
        const std::optional<FocusRingDrawing> drawing = lastFocusRing(widget);
        if (drawing && drawing->serial > serial && (!latest || drawing->serial > latest->serial))
            latest = drawing;
    }
    return latest;
}

// The scrolling views in `top` whose bars are not the slim ones.
QStringList classicScrollBars(QWidget* top) {
    QStringList problems;
    for (QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>()) {
        if (area->window() != top->window())
            continue;
        if (area->verticalScrollBar()->sizeHint().width() != slimScrollBarExtent ||
            area->horizontalScrollBar()->sizeHint().height() != slimScrollBarExtent)
            problems << QStringLiteral("classic scroll bars on %1").arg(whereIs(area));
    }
    return problems;
}

// What of an inspector pane lies outside its width.
QStringList outsidePane(QWidget* pane) {
    QStringList problems;
    const QRect bounds = rectIn(pane, pane->window());
    for (QWidget* widget : pane->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(pane) || widget->isWindow() || widget->size().isEmpty())
            continue;
        const QRect rect = rectIn(widget, pane->window());
        if (rect.left() < bounds.left() - 1 || rect.right() > bounds.right() + 1)
            problems << QStringLiteral("%1 lies outside the %2 pane (%3 in %4)")
                            .arg(describe(widget), describe(pane), QVariant(rect).toString(),
                                 QVariant(bounds).toString());
    }
    return problems;
}

} // namespace

class ScreensReadInFullTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        QVERIFY(home_->isValid());
        const QString failure = demostandin::buildDemoHome(*home_);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QByteArray log;
        const int port = demostandin::startStandin(*home_, standin_, log);
        QVERIFY2(port > 0, log.constData());

        AppServices::Options options;
        options.layout = &home_->layout();
        auto defaults = std::make_unique<InMemoryUserDefaults>();
        defaults->setValue(shell::onboardingCompletedKey, true);
        options.defaults = std::move(defaults);
        options.secrets = std::make_unique<NoSecretStore>();
        options.bundle = {};
        options.ollamaBaseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        options.adjustDetection = demostandin::askOnlyTheStandin;
        app_ = std::make_unique<TarnwellApp>(std::move(options));
        app_->start();
        ActivityModel& activity = app_->services().activity();
        QTRY_VERIFY_WITH_TIMEOUT(activity.hasLoadedOnce(), 60000);
        QVERIFY2(activity.loadedCount() > 0, "the stand-in's loaded models did not arrive");
        // The folders' size too, so the strip shows every figure.
        QTRY_VERIFY_WITH_TIMEOUT(activity.diskUsed().has_value(), 60000);
        // The same figures for every picture: a sample arriving between the layout and the check would
        // leave a new text without its layout yet.
        activity.setPaused(true);
    }

    void cleanupTestCase() {
        app_.reset();
        if (standin_.state() != QProcess::NotRunning) {
            standin_.terminate();
            standin_.waitForFinished(10000);
        }
    }

    void everyScreenReadsInFull_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Screen>("screen");
        const std::pair<QSize, const char*> sizes[] = {
            {QSize(960, 600), "smallest"}, {QSize(1100, 720), "design"}, {QSize(1920, 1080), "large"}};
        for (const auto& [size, sizeName] : sizes) {
            for (const Screen screen :
                 {Screen::activity, Screen::applications, Screen::models, Screen::reclaimSpace, Screen::reports})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(rawValue(screen), QLatin1String(sizeName))))
                    << size << screen;
        }
    }

    void everyScreenReadsInFull() {
        QFETCH(QSize, size);
        QFETCH(Screen, screen);
        MainWindow* window = app_->mainWindow();
        window->resize(size);
        QWidget* body = show(screen);
        QVERIFY(body);
        QCOMPARE(window->size(), size);

        QStringList problems = cutTexts(window, window, size.width() >= 1920);
        if (auto* activity = qobject_cast<ActivityScreen*>(body)) {
            QVERIFY(activity->pauseButton()->isVisible());
            problems << outsidePane(activity->inspector());
        } else if (auto* applications = qobject_cast<ApplicationsScreen*>(body)) {
            problems << outsidePane(applications->detail());
        } else if (auto* models = qobject_cast<ModelsScreen*>(body)) {
            problems << outsidePane(models->inspector());
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Tab visits every control of a screen (and the sidebar); each marks its focus while it has the
    // keyboard, in a colour that stands out 3 to 1 from what the mark lies on, and drops the mark once
    // the pointer is used. The accent-filled controls (the selected sidebar item, the selected chip, the
    // primary buttons, a switch that is on) are among them.
    void everyStopMarksItsFocus_data() {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<SettingsPane>("pane");
        QTest::addColumn<ColorScheme>("scheme");
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QLatin1String schemeName(scheme == ColorScheme::dark ? "dark" : "light");
            for (const Screen screen :
                 {Screen::activity, Screen::applications, Screen::models, Screen::reclaimSpace, Screen::reports})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(rawValue(screen), schemeName)))
                    << screen << SettingsPane::general << scheme;
            for (const SettingsPane pane : allSettingsPanes)
                QTest::newRow(qPrintable(QStringLiteral("settings %1 %2").arg(rawValue(pane), schemeName)))
                    << Screen::settings << pane << scheme;
        }
    }

    void everyStopMarksItsFocus() {
        QFETCH(Screen, screen);
        QFETCH(SettingsPane, pane);
        QFETCH(ColorScheme, scheme);
        MainWindow* window = app_->mainWindow();
        window->resize(1100, 720);
        app_->appearance().setAppearanceOverride(scheme);
        QCOMPARE(colorSchemeOf(window), scheme);
        const Palette& palette = Palette::forScheme(scheme);
        QWidget* body = show(screen);
        QVERIFY(body);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Somewhere that takes no focus, to click on.
        QWidget* inert = nullptr;
        if (auto* settings = qobject_cast<SettingsScreen*>(body)) {
            settings->paneRow(pane)->click();
            QCOMPARE(settings->selection(), pane);
            // The screen's title in its own sidebar (a click in the pane would give the pane the keyboard).
            for (SettingsLabel* label : settings->findChildren<SettingsLabel*>()) {
                if (label->text() == QStringLiteral("Settings"))
                    inert = label;
            }
            QVERIFY(inert);
        } else {
            auto* scaffold = qobject_cast<ScreenScaffold*>(body->parentWidget());
            QVERIFY(scaffold);
            inert = scaffold->titleLabel();
        }
        // The accent-filled controls this screen shows, each with the fill its ring must lie on.
        QHash<QWidget*, QString> accentFilled;
        if (screen != Screen::settings)
            accentFilled.insert(app_->rootView()->sidebar()->itemButton(screen), QStringLiteral("selected sidebar item"));
        if (auto* models = qobject_cast<ModelsScreen*>(body)) {
            for (QAbstractButton* chip : models->findChildren<QAbstractButton*>()) {
                if (chip->isCheckable() && chip->isChecked() && chip->text() == QStringLiteral("All"))
                    accentFilled.insert(chip, QStringLiteral("\"All\" chip"));
            }
        }
        if (auto* reclaim = qobject_cast<ReclaimScreen*>(body)) {
            // Something to move, so the primary button is on.
            if (reclaim->controller().selection().isEmpty())
                reclaim->controller().toggleAll();
            QCoreApplication::processEvents();
            if (reclaim->footer()->moveButton()->isEnabled())
                accentFilled.insert(reclaim->footer()->moveButton(), QStringLiteral("\"Move to Trash\" button"));
        }
        if (qobject_cast<SettingsScreen*>(body)) {
            for (SwitchControl* toggle : body->findChildren<SwitchControl*>()) {
                if (toggle->isChecked() && toggle->isVisible() && toggle->isEnabled())
                    accentFilled.insert(toggle, QStringLiteral("switch that is on"));
            }
        }

        QStringList problems;
        QSet<QWidget*> seen;
        for (int stop = 0; stop < 100; ++stop) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            if (seen.contains(focused))
                break;
            seen.insert(focused);
            const bool byTheStyle = drawnByTheStyle(focused) && !qobject_cast<QAbstractScrollArea*>(focused);
            const quint64 painted = focusRingsPainted();
            // The control and a little round it, as the window shows it: a field's frame draws the ring of
            // the editor inside it.
            const QRect around = rectIn(focused, window).adjusted(-8, -8, 8, 8);
            const QImage marked = window->grab(around).toImage();
            if (byTheStyle) {
                // The style's drawing: read from the pixels its mark changes, against the control without
                // the keyboard (the style keeps the mark after a press elsewhere).
                focused->clearFocus();
                const QImage unfocused = window->grab(around).toImage();
                focused->setFocus(Qt::TabFocusReason);
                QCOMPARE(QApplication::focusWidget(), focused);
                if (marked == unfocused)
                    problems << QStringLiteral("no focus mark on %1").arg(whereIs(focused));
                else if (const double contrast = styleMarkContrast(marked, unfocused); contrast < focusMarkContrast)
                    problems << QStringLiteral("the style's focus mark stands out %1 to 1 on %2")
                                    .arg(contrast, 0, 'f', 2)
                                    .arg(whereIs(focused));
                continue;
            }
            if (const std::optional<FocusRingDrawing> ring = ringPaintedFor(focused, painted)) {
                for (const QColor& ground : {ring->backdrop, ring->surround}) {
                    if (contrastRatio(ring->ring, ground) < focusMarkContrast)
                        problems << QStringLiteral("focus mark %1 on %2 (%3 to 1) on %4")
                                        .arg(ring->ring.name(), ground.name())
                                        .arg(contrastRatio(ring->ring, ground), 0, 'f', 2)
                                        .arg(whereIs(focused));
                }
                if (accentFilled.contains(focused) && ring->backdrop != palette.accent)
                    problems << QStringLiteral("the %1's mark lies on %2, not on its accent fill")
                                    .arg(accentFilled.value(focused), ring->backdrop.name());
                accentFilled.remove(focused);
            } else {
                problems << QStringLiteral("no focus ring painted for %1").arg(whereIs(focused));
            }
            QTest::mousePress(inert, Qt::LeftButton);
            const QImage unmarked = window->grab(around).toImage();
            QTest::mouseRelease(inert, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), focused);
            if (marked == unmarked)
                problems << QStringLiteral("no focus mark on %1").arg(whereIs(focused));
        }
        QVERIFY(seen.size() > 3);
        for (const QString& missed : std::as_const(accentFilled))
            problems << QStringLiteral("Tab never reached the %1").arg(missed);
        app_->appearance().setAppearanceOverride(std::nullopt);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Every scrolling view of every screen and Settings pane, the sidebar's included, has the slim bars
    // that follow the scheme, not the style's classic ones.
    void everyScrollingViewHasTheSlimBars() {
        MainWindow* window = app_->mainWindow();
        window->resize(1100, 720);
        QStringList problems;
        for (const Screen screen :
             {Screen::activity, Screen::applications, Screen::models, Screen::reclaimSpace, Screen::reports}) {
            QVERIFY(show(screen));
            problems << classicScrollBars(window);
        }
        auto* settings = qobject_cast<SettingsScreen*>(show(Screen::settings));
        QVERIFY(settings);
        for (const SettingsPane pane : allSettingsPanes) {
            settings->paneRow(pane)->click();
            QCOMPARE(settings->selection(), pane);
            problems << classicScrollBars(window);
        }
        problems.removeDuplicates();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

private:
    // Shows a screen with its first row picked where it has rows, laid out.
    QWidget* show(Screen screen) {
        app_->services().navigation().select(screen);
        ScreenSwitch* screens = app_->rootView()->screenSwitch();
        if (!QTest::qWaitFor([&] { return screens->screen() == screen && screens->content(); }, 10000))
            return nullptr;
        ScreenContent* body = screens->content();
        if (auto* activity = qobject_cast<ActivityScreen*>(body); activity && !activity->table()->rowIDs().isEmpty())
            activity->clickRow(activity->table()->rowIDs().first());
        if (auto* applications = qobject_cast<ApplicationsScreen*>(body); applications && !applications->rows().isEmpty())
            applications->clickRow(applications->rows().first().id);
        if (auto* models = qobject_cast<ModelsScreen*>(body); models && !models->table()->rows().isEmpty())
            models->controller().selectRow(models->table()->rows().first().id);
        // A new text asks its layout for room on the next turn, and that layout its own in turn.
        for (int turn = 0; turn < 5; ++turn) {
            QTest::qWait(40);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        return body;
    }

    std::unique_ptr<TemporaryHome> home_;
    QProcess standin_;
    std::unique_ptr<TarnwellApp> app_;
};

QTEST_MAIN(ScreensReadInFullTest)
#include "tst_ScreensReadInFull.moc"
