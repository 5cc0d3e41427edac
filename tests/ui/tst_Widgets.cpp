/*
 * Tests the shared widgets and drawing helpers by showing them in real windows, sending them input
 * and reading back their state or painted pixels. Colour scheme and reduced motion are set on a
 * window and looked up by the views inside it, so many tests begin by marking a window and then
 * ask a child. Pixel checks compare alpha or colour at chosen points, with ranges where smoothing
 * makes exact values unsuitable. Several tests also save their images beside the test program for
 * viewing, and fail if saving fails.
 */
#include "ui/AppearanceController.h"
#include "ui/FocusRingColor.h"
#include "ui/SoftShadow.h"
#include "ui/widgets/BetaBadge.h"
#include "ui/widgets/BrandIcon.h"
#include "ui/widgets/BrandMark.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/InfoTipButton.h"
#include "ui/widgets/KeyedWidgets.h"
#include "ui/widgets/MemoryAmountLabel.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/ScanningIndicator.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SoftShadowEffect.h"
#include "ui/widgets/SwitchControl.h"
#include "ui/widgets/SymbolImage.h"

#include "FakeDesktopAppearance.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtMath>
#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

using OptionalBytes = std::optional<quint64>;

// Counts the palette changes a view is told about.
class PaletteListener : public QWidget {
public:
    using QWidget::QWidget;
    // Only ever counts up, so tests remember a value and compare later ones with it.
    int changes = 0;

protected:
    // Counts and then passes the event on, so that QWidget's own handling of the change still
    // takes place.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            ++changes;
        }
        QWidget::changeEvent(event);
    }
};

// Where the test leaves images of what it drew, to be looked at.
QString renderPath(const QString& name) {
    // The folder lies beside the test program, not in the working directory. The result of mkpath
    // isn't looked at here; if the folder is missing, the caller's check of save() fails.
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath(QStringLiteral("ui-renders"));
    return dir.filePath(QStringLiteral("ui-renders/") + name);
}

// The widgets Tab visits from `first`, in order, once round the window's chain.
QList<QWidget*> tabOrderFrom(QWidget* first) {
    QList<QWidget*> order;
    QWidget* widget = first;
    // The focus chain is a ring that also contains the window and other widgets that take no
    // focus. Testing the end after the step lets `first` itself be listed, and the walk stops on
    // coming back to it. Hidden widgets are left out, so the window must be shown before calling
    // this.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible())
            order.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return order;
}

// Counts each pixel with any ink at all, so faint antialiased edges are included. That suits
// comparing two drawings of the same size, not measuring an area.
int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// Lets the optional travel through a test data column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(OptionalBytes)

class WidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void viewsFollowTheSchemeOfTheirWindow() {
        QWidget window;
        auto* inner = new QWidget(&window);
        auto* listener = new PaletteListener(inner);
        // Nothing marked: the light set, whatever the desktop does.
        QCOMPARE(&paletteOf(listener), &Palette::light());
        // Palettes are compared by address throughout, since paletteOf hands out a reference to
        // one of the shared sets. Motion, like the scheme, has a default when no window is marked.
        QVERIFY(!reducesMotion(listener));

        setColorScheme(&window, ColorScheme::dark);
        QCOMPARE(&paletteOf(listener), &Palette::dark());
        QCOMPARE(colorSchemeOf(inner), ColorScheme::dark);
        // At least one, not exactly one: setting the window's scheme also changes its QPalette,
        // and how many events reach a child is not part of the promise.
        QVERIFY(listener->changes >= 1);
        QCOMPARE(window.palette().color(QPalette::Window), Palette::dark().window);

        // Marking the same scheme again tells nobody.
        const int before = listener->changes;
        setColorScheme(&window, ColorScheme::dark);
        QCOMPARE(listener->changes, before);

        // A view moved into the window later reads the window's scheme when it paints.
        auto* late = new QWidget;
        QCOMPARE(&paletteOf(late), &Palette::light());
        late->setParent(inner);
        QCOMPARE(&paletteOf(late), &Palette::dark());

        setReducesMotion(&window, true);
        QVERIFY(reducesMotion(late));
        // A change of the motion setting reaches views as a palette change too, so a view needs to
        // handle only one kind of event to notice either.
        QVERIFY(listener->changes > before);
        setColorScheme(&window, ColorScheme::light);
        QCOMPARE(&paletteOf(listener), &Palette::light());
    }

    void windowsFollowTheAppearanceController() {
        // The order of declaration matters: destruction runs backwards, so the window goes first,
        // then the controller, and last the desktop whose address the controller was given.
        testing::FakeDesktopAppearance desktop;
        AppearanceController controller(&desktop);
        QWidget window;
        auto* child = new PaletteListener(&window);
        followAppearance(&window, controller);
        QCOMPARE(colorSchemeOf(child), controller.colorScheme());
        desktop.setPreferredColorScheme(ColorScheme::dark);
        QCOMPARE(&paletteOf(child), &Palette::dark());
        desktop.setReducesMotion(true);
        QVERIFY(reducesMotion(child));
        // The user's choice outranks the desktop, which still prefers dark at this point.
        controller.setAppearanceOverride(ColorScheme::light);
        QCOMPARE(&paletteOf(child), &Palette::light());

        // Without a desktop preference the application's widget palette decides, and a change of it
        // (the desktop switching its theme) is noticed without being asked.
        controller.setAppearanceOverride(std::nullopt);
        // Both sources have to be empty before the application's palette is consulted; with either
        // one set, the change below would have no effect on the scheme.
        desktop.setPreferredColorScheme(std::nullopt);
        // The application palette is shared by the whole process, so it is kept here and put back
        // for the tests that follow.
        const QPalette original = QApplication::palette();
        QApplication::setPalette([] {
            QPalette dark(QColor(50, 50, 54));
            dark.setColor(QPalette::Window, QColor(30, 30, 32));
            dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
            return dark;
        }());
        QCOMPARE(controller.colorScheme(), ColorScheme::dark);
        QCOMPARE(&paletteOf(child), &Palette::dark());
        QApplication::setPalette(original);
        // The expected scheme is computed, not written down, because the desktop that runs the
        // tests may itself be light or dark.
        QCOMPARE(controller.colorScheme(), colorSchemeOfPalette(original));
    }

    // The switch's ring lies on its track and borders the card: on the accent while on (where the
    // theme's highlight and the accent would vanish), on the grey over the card while off; read from
    // what the switch painted.
    void aSwitchMarksItsFocusOnItsTrack_data() {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::addColumn<bool>("on");
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            for (const bool on : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                    QLatin1String(scheme == ColorScheme::dark ? "dark" : "light"), QLatin1String(on ? "on" : "off"))))
                    << scheme << on;
        }
    }
    void aSwitchMarksItsFocusOnItsTrack() {
        QFETCH(ColorScheme, scheme);
        QFETCH(bool, on);
        QWidget window;
        setColorScheme(&window, scheme);
        auto* layout = new QHBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Before"));
        auto* toggle = new SwitchControl;
        toggle->setChecked(on);
        layout->addWidget(before);
        layout->addWidget(toggle);
        window.show();
        window.activateWindow();
        // Keyboard focus is given only to an active window; without this wait the Tab key below
        // could arrive too early.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Watching starts with the first question, as the main window asks at its start.
        isKeyboardInteraction();
        // Focus is placed for a reason other than the keyboard, so that the Tab press is what
        // makes the ring appear on the switch.
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), toggle);
        QVERIFY(showsFocusRing(toggle));

        // Serial numbers grow with each ring painted. Showing the window may already have drawn
        // one, so the count taken here proves that the ring examined below comes from this grab.
        const quint64 painted = focusRingsPainted();
        toggle->grab();
        const std::optional<FocusRingDrawing> ring = lastFocusRing(toggle);
        QVERIFY(ring);
        QVERIFY(ring->serial > painted);
        const Palette& palette = Palette::forScheme(scheme);
        // While off, the track's grey is translucent, so the colour actually seen is the border
        // colour laid over the card's sunken one.
        QCOMPARE(ring->backdrop, on ? palette.accent : laidOver(palette.controlBorder, palette.sunken));
        QCOMPARE(ring->surround, palette.sunken);
        // The ring touches the track on one side and the card on the other, so it must stand out
        // from both.
        for (const QColor& ground : {ring->backdrop, ring->surround})
            QVERIFY2(contrastRatio(ring->ring, ground) >= focusMarkContrast,
                     qPrintable(QStringLiteral("%1 on %2").arg(ring->ring.name(), ground.name())));
    }

    // A part built after the others but laid out before them is reached by Tab where it shows.
    void tabFollowsTheLayoutNotTheOrderOfMaking() {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new QPushButton(u"before"_qs);
        auto* after = new QPushButton(u"after"_qs);
        column->addWidget(before);
        column->addWidget(after);
        // Index 1 puts the keyed parts after "before" and ahead of "after"; the y positions
        // checked below confirm it.
        KeyedWidgetList parts(column, 1);
        const auto make = [](const QString& key) -> QWidget* { return new QPushButton(key); };
        parts.setKeys({u"a"_qs, u"b"_qs}, make);
        // Dropping "a" discards its button while "b" stays. Asking for "a" again therefore makes a
        // new button, younger than all the others.
        parts.setKeys({u"b"_qs}, make);
        // "a" comes back, first of the parts on screen and the last widget made.
        parts.setKeys({u"a"_qs, u"b"_qs}, make);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* a = parts.widget(u"a"_qs);
        QWidget* b = parts.widget(u"b"_qs);
        QVERIFY(before->y() < a->y() && a->y() < b->y() && b->y() < after->y());
        // Qt's own order is the order of making.
        QCOMPARE(tabOrderFrom(before), QList<QWidget*>({before, after, b, a}));
        // Rebuilds the chain from positions in the layout, so the new "a" moves from last place to
        // second.
        followLayoutInTabOrder(&window);
        QCOMPARE(tabOrderFrom(before), QList<QWidget*>({before, a, b, after}));
    }

    void aScrollingViewsBarsAreSlim() {
        QWidget window;
        auto* area = new QScrollArea(&window);
        // Taken before the bars are restyled, so that the last size check compares against the
        // width the platform style would have used.
        const int classic = area->verticalScrollBar()->sizeHint().width();
        drawScrollBarsInPalette(area);
        QCOMPARE(area->verticalScrollBar()->sizeHint().width(), slimScrollBarExtent);
        QCOMPARE(area->horizontalScrollBar()->sizeHint().height(), slimScrollBarExtent);
        QVERIFY(classic > slimScrollBarExtent);
        // Its handle follows the scheme of the window it is shown in.
        const QString light = area->verticalScrollBar()->styleSheet();
        setColorScheme(&window, ColorScheme::dark);
        QVERIFY(area->verticalScrollBar()->styleSheet() != light);
    }

    void memoryAmountLabelShows_data() {
        QTest::addColumn<OptionalBytes>("bytes");
        QTest::addColumn<bool>("analyzing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<bool>("primaryColour");
        QTest::addColumn<QLocale>("locale");
        const QLocale c = QLocale::c();
        // Progress is shown only when there is no value yet and measuring is under way. The row
        // with zero bytes shows that any value, even 0, takes precedence over measuring.
        QTest::newRow("measuring") << OptionalBytes() << true << QString() << true << false << c;
        QTest::newRow("unknown") << OptionalBytes() << false << QStringLiteral("\u2014") << false << false
                                 << c;
        QTest::newRow("zero while measuring")
            << OptionalBytes(0) << true << QStringLiteral("0") << false << true << c;
        QTest::newRow("count") << OptionalBytes(1572864) << false << QStringLiteral("1.5 MB") << false << true
                               << c;
        QTest::newRow("count, German digits") << OptionalBytes(1572864) << false << QStringLiteral("1,5 MB")
                                              << false << true << QLocale(QLocale::German);
    }
    void memoryAmountLabelShows() {
        QFETCH(OptionalBytes, bytes);
        QFETCH(bool, analyzing);
        QFETCH(bool, progress);
        QFETCH(bool, primaryColour);
        QFETCH(QLocale, locale);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            QWidget window;
            setColorScheme(&window, scheme);
            auto* label = new MemoryAmountLabel(bytes, analyzing, QFont(), std::nullopt, &window);
            label->setLocale(locale);
            // QTEST fetches the expected value from the column named "text" itself, which is why
            // that column has no QFETCH above. The locale was set after construction, so the text
            // must follow the label's current locale.
            QTEST(label->displayedText(), "text");
            QCOMPARE(label->showsProgress(), progress);
            const Palette& palette = Palette::forScheme(scheme);
            // While progress is showing there is no text whose colour could be compared.
            if (!progress) {
                QCOMPARE(label->displayedColor(), primaryColour ? palette.text : palette.text3);
            }
            // A colour of the caller's own wins over the palette.
            label->setForeground(QColor(Qt::red));
            // An explicit colour applies whether the amount is known or not, so it replaces both
            // the normal and the muted text colour.
            if (!progress) {
                QCOMPARE(label->displayedColor(), QColor(Qt::red));
            }
        }
    }

    void memoryAmountLabelSwitchesBetweenTextAndProgress() {
        MemoryAmountLabel label(std::nullopt, true, QFont());
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        // The label's only role for a child widget here is the progress display, so finding any
        // child is enough.
        QVERIFY(label.findChild<QWidget*>()->isVisible());
        // A value arriving while measuring is still on ends the progress display at once, without
        // a separate call. 8 × 2^30 bytes read as 8 GB.
        label.setBytes(8ULL << 30);
        QCOMPARE(label.displayedText(), QStringLiteral("8 GB"));
        QVERIFY(!label.findChild<QWidget*>()->isVisible());
        QVERIFY(label.sizeHint().width() > 0);
    }

    void brandMarkRendersAtItsSize_data() {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("16 at 1x") << 16 << 1.0;
        QTest::newRow("16 at 2x") << 16 << 2.0;
        QTest::newRow("20 at 2x") << 20 << 2.0;
        QTest::newRow("64") << 64 << 1.0;
        QTest::newRow("256") << 256 << 1.0;
    }
    void brandMarkRendersAtItsSize() {
        QFETCH(int, pixels);
        QFETCH(qreal, ratio);
        // The image has pixels × ratio real pixels, for example 32 for 16 at 2x. With the ratio
        // set on it, the painter keeps working in points, so the mark is given the same 16 by 16
        // rectangle at either density.
        QImage image(QSize(pixels, pixels) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintBrandMark(painter, QRectF(0, 0, pixels, pixels), QColor(28, 28, 30), ratio);
        // Painting must be finished before the image is read and saved.
        painter.end();
        QCOMPARE(image.size(), QSize(pixels, pixels) * ratio);
        // Something dark was drawn, and the corners stay clear of the mark.
        QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2).lightness() < 255);
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
        QVERIFY(image.save(renderPath(QStringLiteral("brand-mark-%1pt@%2x.png").arg(pixels).arg(ratio))));
    }

    void trayIconShowsTheSweepOnlyWhenAsked() {
        // A painter that was never begun can't draw. The function has to report this with false,
        // as it does for a null painter, instead of drawing into nothing.
        QPainter idle;
        QVERIFY(!drawBrandMarkIcon(&idle, true, QRectF(0, 0, 16, 16), 16));
        QVERIFY(!drawBrandMarkIcon(nullptr, true, QRectF(0, 0, 16, 16), 16));

        const QIcon quiet = brandMarkTrayIcon(false);
        const QIcon busy = brandMarkTrayIcon(true);
        QVERIFY(quiet.availableSizes().contains(QSize(32, 32)));
        QVERIFY(quiet.availableSizes().contains(QSize(22, 22)));
        const QImage without = quiet.pixmap(QSize(32, 32)).toImage();
        const QImage with = busy.pixmap(QSize(32, 32)).toImage();
        QCOMPARE(without.size(), QSize(32, 32));
        // The sweep fills the wedge between the hand and the ring's right side.
        QVERIFY(opaquePixels(with) > opaquePixels(without));
        QVERIFY(without.save(renderPath(QStringLiteral("tray-idle-32px.png"))));
        QVERIFY(with.save(renderPath(QStringLiteral("tray-loaded-32px.png"))));
        const QImage white = brandMarkTrayIcon(true, Qt::white).pixmap(QSize(64, 64)).toImage();
        QVERIFY(white.save(renderPath(QStringLiteral("tray-loaded-white-64px.png"))));
    }

    // The tray icon is one 16-point icon: every pixmap a panel may ask for draws the mark's second size
    // class, two pins on each side, never the one pin of the smallest drawing or the three of the largest.
    void trayIconDrawsTheSixteenPointMarkAtEverySize_data() {
        // One row per size, so a failure names the pixel size that drew the wrong class.
        QTest::addColumn<int>("pixels");
        for (const int pixels : {16, 22, 24, 32, 48, 64})
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(pixels))) << pixels;
    }
    void trayIconDrawsTheSixteenPointMarkAtEverySize() {
        QFETCH(int, pixels);
        const QIcon icon = brandMarkTrayIcon(false);
        QVERIFY(icon.availableSizes().contains(QSize(pixels, pixels)));
        const QImage image = icon.pixmap(QSize(pixels, pixels)).toImage();
        QCOMPARE(image.size(), QSize(pixels, pixels));
        // A column through the left pins, clear of the body's outline: count the runs of ink down it.
        const int column = int(0.155 * pixels);
        int runs = 0;
        bool inRun = false;
        for (int y = 0; y < image.height(); ++y) {
            // At least half opacity counts as ink, so faint smoothing between two pins doesn't
            // join them into one run.
            const bool ink = qAlpha(image.pixel(column, y)) >= 128;
            if (ink && !inRun)
                ++runs;
            // A run is counted only where ink begins, so the state of the pixel above has to be
            // carried along. A pin four pixels tall adds one, not four.
            inRun = ink;
        }
        QCOMPARE(runs, 2);
    }

    void brandIconTile() {
        BrandIcon icon(64);
        // Without a radius of its own the tile rounds by 0.225 of its size: 64 × 0.225 is 14.4. A
        // given radius, such as 7 below, is taken as it is.
        QCOMPARE(icon.cornerRadius(), 14.4);
        QCOMPARE(icon.size(), QSize(64, 64));
        QCOMPARE(BrandIcon(26, 7).cornerRadius(), 7.0);
        const QImage image = BrandIcon::pixmap(64, std::nullopt, 2).toImage();
        QCOMPARE(image.size(), QSize(128, 128));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // rounded corner
        // The gradient runs from violet at the top left to blue at the bottom right.
        const QColor topLeft = image.pixelColor(20, 20);
        const QColor bottomRight = image.pixelColor(108, 108);
        QVERIFY(topLeft.red() > bottomRight.red());
        QVERIFY(image.save(renderPath(QStringLiteral("brand-icon-64pt@2x.png"))));
        QVERIFY(BrandIcon::pixmap(26, 7, 1).save(renderPath(QStringLiteral("brand-icon-26pt.png"))));
    }

    void betaBadge() {
        BetaBadge regular;
        BetaBadge compact(true);
        QCOMPARE(regular.accessibleName(), QStringLiteral("Beta"));
        QCOMPARE(regular.textFont().pixelSize(), 10);
        QCOMPARE(compact.textFont().pixelSize(), 9);
        QCOMPARE(regular.padding(), QMargins(6, 2, 6, 2));
        QCOMPARE(compact.padding(), QMargins(5, 1, 5, 1));
        // Smaller font and padding must both reach the size hint, or a layout would give the
        // compact badge as much room as the regular one.
        QVERIFY(compact.sizeHint().width() < regular.sizeHint().width());
        QVERIFY(compact.sizeHint().height() < regular.sizeHint().height());
    }

    void infoTipOpensAndClosesWithPlainText() {
        QWidget window;
        setColorScheme(&window, ColorScheme::dark);
        auto* layout = new QHBoxLayout(&window);
        // The tags test that markup isn't interpreted, and the repetition makes the text long
        // enough to wrap over several lines.
        const QString explanation = QStringLiteral("<b>Memory</b> held by loaded models. ") +
                                    QStringLiteral("It counts what each runtime reports. ").repeated(8);
        auto* tip = new InfoTipButton(explanation, QStringLiteral("About memory"), &window);
        layout->addWidget(tip);
        window.resize(200, 400);
        window.move(200, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(tip->accessibleName(), QStringLiteral("About memory"));
        QCOMPARE(tip->accessibleDescription(), QStringLiteral("Shows an explanation"));
        QCOMPARE(tip->size(), QSize(16, 16));
        QVERIFY(!tip->isPresented());

        // Created before the first click, so that the total at the end covers every change.
        QSignalSpy presented(tip, &InfoTipButton::presentedChanged);
        QTest::mouseClick(tip, Qt::LeftButton);
        QVERIFY(tip->isPresented());
        QWidget* popup = tip->popup();
        QVERIFY(popup && popup->isVisible());
        auto* label = popup->findChild<QLabel*>();
        QVERIFY(label);
        // Outside text is shown as it stands, never as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), explanation);
        // Wider than the 200-pixel window, so the pop-up can't be a child confined to it.
        QCOMPARE(label->width(), 260);
        QVERIFY(label->height() > label->fontMetrics().height() * 2); // wrapped, grown downwards
        QCOMPARE(label->palette().color(QPalette::WindowText), Palette::dark().text2);
        QVERIFY(popup->grab().save(renderPath(QStringLiteral("info-tip-dark.png"))));

        QTest::mouseClick(tip, Qt::LeftButton);
        QVERIFY(!tip->isPresented());
        // Closing is reported at once, but the pop-up object may go away only once events have
        // been processed, so this check retries. The `popup` pointer above must not be used after
        // it.
        QTRY_VERIFY(!tip->popup());
        // Dismissing the pop-up from outside (Escape) also closes it.
        tip->setPresented(true);
        QVERIFY(tip->popup());
        // Closing the pop-up directly stands in for the dismissal; the button has to learn of it
        // and update its state without being told.
        tip->popup()->close();
        QVERIFY(!tip->isPresented());
        // Opened by click, closed by click, opened by code, closed from outside: one signal each,
        // with no duplicates.
        QCOMPARE(presented.count(), 4);
    }

    // The pop-up hangs from the button's bottom edge, and goes above it only when the screen ends first.
    void infoTipOpensBelowTheButtonWhenThereIsRoom_data() {
        QTest::addColumn<bool>("nearScreenBottom");
        QTest::newRow("room on both sides") << false;
        QTest::newRow("no room below") << true;
    }
    void infoTipOpensBelowTheButtonWhenThereIsRoom() {
        QFETCH(bool, nearScreenBottom);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* tip = new InfoTipButton(QStringLiteral("Explained."), QStringLiteral("About"), &window);
        layout->addWidget(tip);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // With no margins and the same height as the 16-pixel button, the window ends where the
        // button does, so the distance to the screen edge is the button's own.
        window.setFixedSize(100, 16);
        // In the second row the window's top is 40 pixels above the bottom of the usable area. The
        // button takes 16 of them, which leaves too little room for the pop-up.
        window.move(available.left() + 100,
                    nearScreenBottom ? available.bottom() - 40 : available.center().y());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        tip->setPresented(true);
        const QRect popup = tip->popup()->frameGeometry();
        // The pop-up is a window with screen coordinates, so the button's rectangle has to be
        // converted to the same system. QRect's bottom() is the last row inside, so the strict
        // comparisons below rule out a shared row.
        const QRect button(tip->mapToGlobal(QPoint(0, 0)), tip->size());
        if (nearScreenBottom) {
            QVERIFY2(popup.bottom() < button.top(), "the pop-up sits above the button");
        } else {
            QVERIFY2(popup.top() > button.bottom(), "the pop-up sits below the button");
        }
        // Choosing a side isn't enough: the pop-up must also lie wholly within the usable screen
        // area.
        QVERIFY(available.contains(popup));
        tip->setPresented(false);
    }

    void scanningIndicatorAnimatesUnlessMotionIsReduced() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* indicator =
            new ScanningIndicator(QStringLiteral("Scanning\u2026"), QStringLiteral("waveform.path.ecg"));
        layout->addWidget(indicator);
        QCOMPARE(indicator->accessibleName(), QStringLiteral("Scanning\u2026"));
        // Nothing runs before the first show, so an indicator built in advance costs no timer
        // ticks.
        QVERIFY(!indicator->isAnimating());
        window.resize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(indicator->isAnimating());
        QVERIFY(indicator->showsRings());
        QVERIFY(indicator->isRunningAnimations());

        // The first ring starts at once, the second half a period later; the symbol pulses.
        const auto start = indicator->frameAt(0);
        QCOMPARE(start.ringScale[0], 0.85);
        // The second ring hasn't set off yet: it waits at its starting opacity of 0.55, where a
        // ring halfway through its run is already under 0.3, as the check at 900 ms shows.
        QCOMPARE(start.ringOpacity[1], 0.55);
        QCOMPARE(start.symbolOpacity, 0.72);
        const auto mid = indicator->frameAt(900);
        QVERIFY(mid.ringScale[0] > 1.5 && mid.ringOpacity[0] < 0.3);
        QCOMPARE(mid.ringScale[1], 0.85);
        QCOMPARE(mid.symbolOpacity, 1.0);
        const auto late = indicator->frameAt(1799);
        QVERIFY(late.ringScale[0] > 2.09);
        // The period is 1800 ms. One millisecond earlier the ring is near its largest scale, above
        // 2.09, and here it is back at about 0.85.
        QVERIFY(indicator->frameAt(1800).ringScale[0] < 0.86);
        QVERIFY(window.grab().save(renderPath(QStringLiteral("scanning-light.png"))));

        // The window is already on screen, so the setting must stop running animations, not only
        // prevent new ones.
        setReducesMotion(&window, true);
        QVERIFY(!indicator->showsRings());
        QVERIFY(!indicator->isRunningAnimations());
        // With motion reduced, the same time that gave a moving ring before now gives a still
        // picture: a fully opaque symbol and invisible rings.
        const auto still = indicator->frameAt(900);
        QCOMPARE(still.symbolOpacity, 1.0);
        QCOMPARE(still.ringOpacity[0], 0.0);
        setColorScheme(&window, ColorScheme::dark);
        QVERIFY(window.grab().save(renderPath(QStringLiteral("scanning-dark-reduced-motion.png"))));

        // Hidden first and then allowed to move again, so this shows that permission alone doesn't
        // start the animation; the widget must be visible too.
        window.hide();
        setReducesMotion(&window, false);
        QVERIFY(!indicator->isRunningAnimations());
    }

    void symbolsComeFromTheIconTheme() {
        QCOMPARE(themeIconNameForSymbol(QStringLiteral("trash")), QStringLiteral("user-trash-symbolic"));
        // A name without a translation passes through unchanged, so callers may give theme names
        // directly.
        QCOMPARE(themeIconNameForSymbol(QStringLiteral("folder-symbolic")),
                 QStringLiteral("folder-symbolic"));
        const QPixmap trash = symbolPixmap(QStringLiteral("trash"), 28, QColor(255, 0, 0), 2);
        if (trash.isNull()) {
            // The pixel checks need the theme's artwork. Skipping ends the slot here, so the
            // checks after it don't run either on a machine without the theme.
            QSKIP("no Adwaita icon theme installed");
        }
        QCOMPARE(trash.size(), QSize(56, 56));
        // Every drawn pixel carries the requested colour.
        const QImage image = trash.toImage().convertToFormat(QImage::Format_ARGB32);
        bool anyDrawn = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Only fully opaque pixels are compared, because conversion from premultiplied
                // values can round the colours of translucent edge pixels.
                if (qAlpha(pixel) == 255) {
                    anyDrawn = true;
                    QCOMPARE(qRed(pixel), 255);
                    QCOMPARE(qGreen(pixel), 0);
                }
            }
        }
        // An empty picture would pass the loop without a single comparison; this rules that out.
        QVERIFY(anyDrawn);
        QVERIFY(symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::black, 1).isNull());
    }

    // "info.circle.fill" is drawn, as the themes' information icon is a light bulb: a filled disc with
    // the letter cut out, whether or not an icon theme is installed.
    void filledInfoCircleIsDrawn() {
        const QPixmap symbol = symbolPixmap(QStringLiteral("info.circle.fill"), 16, QColor(0, 0, 255), 2);
        QVERIFY(!symbol.isNull());
        QCOMPARE(symbol.size(), QSize(32, 32));
        const QImage image = symbol.toImage().convertToFormat(QImage::Format_ARGB32);
        // Takes positions as fractions of the 32-pixel image, so 0.15 reads column 4 and 0.85
        // column 27.
        const auto alphaAt = [&](qreal x, qreal y) { return qAlpha(image.pixel(int(x * 32), int(y * 32))); };
        // The disc is filled on both sides of the letter, where a bulb's outline would leave it empty.
        QCOMPARE(alphaAt(0.15, 0.5), 255);
        QCOMPARE(alphaAt(0.85, 0.5), 255);
        QCOMPARE(alphaAt(0.5, 0.12), 255);
        // The dot and the stem are cut out of it.
        QCOMPARE(alphaAt(0.5, 0.3), 0);
        QCOMPARE(alphaAt(0.5, 0.6), 0);
        QCOMPARE(qBlue(image.pixel(5, 16)), 255);
    }

    // The time readout's shadow is soft: strongest under the pill, fading out over its blur radius.
    void readoutShadowIsBlurred() {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(0, 0, 40, 18), 5, 5);
        // The colour's alpha of 31 is the most the shadow can reach; the limits below are set
        // against it.
        const SoftShadow shadow = SoftShadow::of(pill, 3, QColor(0, 0, 0, 31), 1);
        QVERIFY(!shadow.image.isNull());
        const auto alphaAt = [&](qreal x, qreal y) {
            // The image starts at `origin`, which is negative because the blur spreads beyond the
            // shape. Subtracting it turns a point in the shape's coordinates into an image pixel.
            return qAlpha(shadow.image.pixel(qFloor(x - shadow.origin.x()), qFloor(y - shadow.origin.y())));
        };
        const int inside = alphaAt(20, 9);
        QVERIFY2(inside >= 29 && inside <= 31, qPrintable(QString::number(inside)));
        // Half strength at the edge, some way past it, nothing far beyond.
        const int edge = alphaAt(-0.5, 9);
        // Half of 31 is about 15. The range is wide because the sampled pixel's centre lies half a
        // pixel outside the edge.
        QVERIFY2(edge > 8 && edge < 22, qPrintable(QString::number(edge)));
        const int beyond = alphaAt(-2.5, 9);
        QVERIFY2(beyond > 0 && beyond < edge, qPrintable(QString::number(beyond)));
        // The image's first column must be empty, which shows that the picture is large enough not
        // to cut the shadow off.
        QCOMPARE(alphaAt(shadow.origin.x(), 9), 0);
    }

    // A wide shadow spreads like a Gaussian of half its blur radius: half strength at the edge, a seventh
    // one spread outside it, nothing at its reach.
    void wideShadowSpreadsLikeAGaussian() {
        QPainterPath block;
        block.addRect(QRectF(0, 0, 200, 200));
        const SoftShadow shadow = SoftShadow::of(block, 28, QColor(0, 0, 0), 1);
        // The margin is one and a half times the blur radius: 28 × 1.5 is 42, which is three times
        // the spread of 14.
        QCOMPARE(shadow.origin, QPointF(-42, -42));
        const auto alphaAt = [&](int x, int y) {
            return qAlpha(shadow.image.pixel(x - int(shadow.origin.x()), y - int(shadow.origin.y())));
        };
        QVERIFY2(alphaAt(100, 100) >= 253, qPrintable(QString::number(alphaAt(100, 100))));
        const int edge = alphaAt(-1, 100);
        // The pixel's centre is half a pixel outside, where a Gaussian of spread 14 leaves about
        // 49% of 255, roughly 124.
        QVERIFY2(edge >= 112 && edge <= 136, qPrintable(QString::number(edge)));
        const int spreadOut = alphaAt(-15, 100);
        // The centre is 14.5 pixels out, just over one spread, where about 15% of 255 remains,
        // roughly 38.
        QVERIFY2(spreadOut >= 30 && spreadOut <= 46, qPrintable(QString::number(spreadOut)));
        QVERIFY(alphaAt(-42, 100) <= 1);
        // The same on every side, but for rounding.
        QVERIFY(qAbs(alphaAt(200, 100) - edge) <= 1);
        QVERIFY(qAbs(alphaAt(100, -1) - edge) <= 1);
    }

    // The shadow of an image is the shadow of the shape the image covers.
    void imageShadowMatchesItsShape() {
        QPainterPath square;
        square.addRect(QRectF(0, 0, 12, 10));
        const SoftShadow ofShape = SoftShadow::of(square, 4, QColor(0, 0, 0, 128), 1);
        QImage covered(12, 10, QImage::Format_ARGB32_Premultiplied);
        // The fill is red while the shadow is black, so equal results show that only the image's
        // coverage is used and its colour ignored.
        covered.fill(Qt::red);
        const SoftShadow ofImage = SoftShadow::of(covered, 4, QColor(0, 0, 0, 128));
        QCOMPARE(ofImage.origin, ofShape.origin);
        QCOMPARE(ofImage.image, ofShape.image);
        // Ties the published reach to the real margin, so that callers may reserve exactly that
        // much room.
        QCOMPARE(-ofShape.origin.x(), qreal(SoftShadow::reach(4)));
    }

    // A widget's shadow falls outside its own rectangle, below it, and fades out within its reach.
    void shadowEffectDrawsOutsideTheWidget() {
        QWidget backdrop;
        backdrop.setAttribute(Qt::WA_StyledBackground);
        backdrop.setStyleSheet(QStringLiteral("background: white"));
        backdrop.resize(60, 60);
        auto* tile = new QWidget(&backdrop);
        tile->setAttribute(Qt::WA_StyledBackground);
        // Tile and backdrop are both white, so anything darker in the picture can only come from
        // the shadow.
        tile->setStyleSheet(QStringLiteral("background: white"));
        tile->setGeometry(20, 20, 20, 20);
        // The offset of one pixel moves the shadow downwards, and setGraphicsEffect gives the
        // widget ownership of the effect.
        tile->setGraphicsEffect(new SoftShadowEffect(2, QPointF(0, 1), QColor(0, 0, 0, 128), tile));
        const QImage drawn = backdrop.grab().toImage();
        // The tile covers its own shadow, so its middle must stay white.
        QCOMPARE(drawn.pixelColor(30, 30), QColor(Qt::white));
        QVERIFY2(drawn.pixelColor(30, 40).red() < 230, qPrintable(drawn.pixelColor(30, 40).name()));
        // Row 40 is the first below the tile, which covers rows 20 to 39. Two rows further down
        // the shadow must already be weaker.
        QVERIFY(drawn.pixelColor(30, 40).red() < drawn.pixelColor(30, 42).red());
        // Past the reach, with the offset and a spare pixel added, nothing may remain.
        QCOMPARE(drawn.pixelColor(30, 40 + SoftShadow::reach(2) + 2), QColor(Qt::white));
        QCOMPARE(drawn.pixelColor(5, 5), QColor(Qt::white));
    }

    void paletteSwatches() {
        // One image per set: every role as a labelled swatch over the window colour.
        const QList<QPair<QString, QColor Palette::*>> roles{
            {QStringLiteral("desktop"), &Palette::desktop},
            {QStringLiteral("window"), &Palette::window},
            {QStringLiteral("sidebar"), &Palette::sidebar},
            {QStringLiteral("sunken"), &Palette::sunken},
            {QStringLiteral("text"), &Palette::text},
            {QStringLiteral("text2"), &Palette::text2},
            {QStringLiteral("text3"), &Palette::text3},
            {QStringLiteral("separator"), &Palette::separator},
            {QStringLiteral("separator2"), &Palette::separator2},
            {QStringLiteral("accent"), &Palette::accent},
            {QStringLiteral("selection"), &Palette::selection},
            {QStringLiteral("tint"), &Palette::tint},
            {QStringLiteral("control"), &Palette::control},
            {QStringLiteral("controlBorder"), &Palette::controlBorder},
            {QStringLiteral("ok"), &Palette::ok},
            {QStringLiteral("okDot"), &Palette::okDot},
            {QStringLiteral("warn"), &Palette::warn},
            {QStringLiteral("warnDot"), &Palette::warnDot},
            {QStringLiteral("danger"), &Palette::danger},
            {QStringLiteral("dangerDot"), &Palette::dangerDot}};
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const Palette& palette = Palette::forScheme(scheme);
            // Four columns of 150 by five rows of 70 hold exactly the twenty roles listed; a
            // twenty-first would fall outside the image unless a row is added.
            QImage image(4 * 150, 5 * 70, QImage::Format_ARGB32_Premultiplied);
            image.fill(palette.window);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < roles.size(); ++i) {
                // Role 5, for example, goes to column 1 and row 1, so its swatch starts at x 160
                // and y 78. Its label fits into the rest of the 70-pixel row.
                const QRectF cell((i % 4) * 150 + 10, (i / 4) * 70 + 8, 130, 36);
                painter.setPen(QPen(palette.separator, 1));
                // The list holds pointers to members, so the same twenty entries read from
                // whichever palette this pass draws.
                painter.setBrush(palette.*roles[i].second);
                painter.drawRoundedRect(cell, 6, 6);
                painter.setPen(palette.text);
                painter.drawText(QRectF(cell.left(), cell.bottom() + 2, cell.width(), 18), Qt::AlignLeft,
                                 roles[i].first);
            }
            painter.end();
            const QString name =
                scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
            QVERIFY(image.save(renderPath(QStringLiteral("palette-%1.png").arg(name))));

            // The shared views in the same set.
            QWidget window;
            setColorScheme(&window, scheme);
            auto* row = new QHBoxLayout(&window);
            row->addWidget(new BrandIcon(26, 7));
            row->addWidget(new BetaBadge);
            row->addWidget(new BetaBadge(true));
            // 5905580032 bytes are 5.5 × 2^30. The three labels cover a known amount, an unknown
            // one and one still being measured.
            row->addWidget(new MemoryAmountLabel(5905580032ULL, false, QFont()));
            row->addWidget(new MemoryAmountLabel(std::nullopt, false, QFont()));
            row->addWidget(new MemoryAmountLabel(std::nullopt, true, QFont()));
            row->addWidget(new InfoTipButton(QStringLiteral("Tip"), QStringLiteral("Tip")));
            window.setAutoFillBackground(true);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(window.grab().save(renderPath(QStringLiteral("views-%1.png").arg(name))));
        }
    }
};

// Unlike a guiless test, this main creates a QApplication, which widgets need before the first of
// them is built.
QTEST_MAIN(WidgetsTest)
#include "tst_Widgets.moc"
