/*
 * Checks the colours of both schemes, the focus ring chosen from them, and the path by which the
 * desktop's settings decide which scheme is shown. Colour tests compare exact values and contrast
 * ratios. Controller tests feed a fake desktop, the user's own choice and a widget palette, and
 * watch the resulting scheme and its signals. The portal tests put a small settings service on the
 * session bus and let the live reader fetch from it; service and reader share this thread, so
 * every answer needs the event loop to run.
 */
#include "ui/AppearanceController.h"
#include "ui/FocusRingColor.h"
#include "ui/Palette.h"
#include "ui/linux/LivePortalDesktopAppearance.h"

#include "FakeDesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

using Role = QColor Palette::*;

// The settings portal as far as appearance goes: answers Read for the keys it holds, fails like the
// real one for the others, and announces changes. It lives on its own bus connection, so the reader
// under test talks to it through the session bus as it would to the real portal.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The service name doubles as the name of the connection, so each portal gets a bus connection
    // apart from the shared sessionBus() one the reader uses.
    explicit FakePortal(const QString& service)
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, service)),
          service_(service) {}
    ~FakePortal() override {
        // The name goes first, so that no caller can still find the service once its object is
        // gone. The connection is dropped by the name it was opened under.
        connection_.unregisterService(service_);
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(service_);
    }

    // Registers the object before the name, so whoever sees the name appear can already call Read.
    // Returns false when there is no session bus or the name can't be taken.
    bool publish() {
        return connection_.isConnected() &&
               connection_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                          QDBusConnection::ExportAllSlots) &&
               connection_.registerService(service_);
    }

    // Keyed as "namespace/key", for example "org.freedesktop.appearance/color-scheme". Fill it
    // before publishing if the first reads should find the values.
    QVariantMap values;
    bool wrapTwice = false;   // the older portals answer Read with a variant inside a variant
    bool holdReplies = false; // keep Read waiting until answerHeldReads
    // Counts every call to Read, including those that fail or are held back.
    int reads = 0;

    // Each value is looked up now and not when the call came in, so a test can choose what a late
    // answer says by editing values first. Clearing the list keeps a call from being answered
    // twice.
    void answerHeldReads() {
        for (const auto& [call, name] : std::as_const(held_)) {
            connection_.send(call.createReply(QVariant::fromValue(QDBusVariant(values.value(name)))));
        }
        held_.clear();
    }

    void change(const QString& settingNamespace, const QString& key, const QVariant& value) {
        // Stored before the signal goes out, so a Read that follows the announcement agrees with
        // it.
        values.insert(settingNamespace + QLatin1Char('/') + key, value);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The value travels as a D-Bus variant, as the portal interface declares it, and is
        // wrapped once here whatever wrapTwice says.
        signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(value));
        connection_.send(signal);
    }

public Q_SLOTS:
    // Answers over D-Bus in one of three ways: an error for an unknown key, nothing yet while
    // replies are held, or the value in one or two variants. QtDBus finds this slot by its name,
    // so the capital letter is part of the interface.
    QDBusVariant Read(const QString& settingNamespace, const QString& key) {
        ++reads;
        const QString name = settingNamespace + QLatin1Char('/') + key;
        if (!values.contains(name)) {
            // Once an error reply is sent, QtDBus ignores the returned value, so the empty variant
            // below never reaches the caller.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        if (holdReplies) {
            // Tells QtDBus not to send the return value as the reply. The call message is kept
            // because the later answer has to be built from it.
            setDelayedReply(true);
            held_.append({message(), name});
            return {};
        }
        const QVariant value = values.value(name);
        return wrapTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(value))) : QDBusVariant(value);
    }

private:
    QDBusConnection connection_;
    QString service_;
    // Calls still waiting for an answer, each with the "namespace/key" it asked for.
    QList<QPair<QDBusMessage, QString>> held_;
};

// Sets just the two colours that tell a light widget palette from a dark one; the rest keep Qt's
// defaults.
QPalette paletteWith(const QColor& window, const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

class PaletteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rolesHaveTheirExactValues_data() {
        QTest::addColumn<int>("roleIndex");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        const auto colour = [](int r, int g, int b, double opacity = 1.0) {
            QColor c(r, g, b);
            c.setAlphaF(static_cast<float>(opacity));
            return c;
        };
        const auto row = [](const char* name, int index, const QColor& light, const QColor& dark) {
            QTest::newRow(name) << index << light << dark;
        };
        // The running index ties each row to the entry at the same place in the roles array of the
        // test below. A new role has to go into both lists at the same position, or the rows after
        // it check the wrong colour.
        int i = 0;
        row("desktop", i++, colour(220, 220, 224), colour(18, 18, 20));
        row("window", i++, colour(255, 255, 255), colour(28, 28, 30));
        row("sidebar", i++, colour(241, 241, 243), colour(37, 37, 40));
        row("sunken", i++, colour(245, 245, 247), colour(44, 44, 48));
        row("text", i++, colour(28, 28, 30), colour(242, 242, 245));
        row("text2", i++, colour(108, 108, 115), colour(160, 160, 168));
        row("text3", i++, colour(138, 138, 144), colour(124, 124, 133));
        row("separator", i++, colour(0, 0, 0, 0.11), colour(255, 255, 255, 0.13));
        row("separator2", i++, colour(0, 0, 0, 0.075), colour(255, 255, 255, 0.08));
        row("accent", i++, colour(0, 122, 255), colour(10, 132, 255));
        row("selection", i++, colour(233, 242, 255), colour(10, 132, 255, 0.2));
        row("tint", i++, colour(0, 0, 0, 0.05), colour(255, 255, 255, 0.07));
        row("control", i++, colour(255, 255, 255), colour(58, 58, 62));
        row("controlBorder", i++, colour(0, 0, 0, 0.2), colour(255, 255, 255, 0.16));
        row("ok", i++, colour(48, 161, 78), colour(50, 215, 75));
        row("okDot", i++, colour(48, 209, 88), colour(50, 215, 75));
        row("warn", i++, colour(201, 118, 10), colour(255, 159, 10));
        row("warnDot", i++, colour(255, 176, 32), colour(255, 159, 10));
        row("danger", i++, colour(215, 0, 21), colour(255, 69, 58));
        row("dangerDot", i++, colour(255, 59, 48), colour(255, 69, 58));
    }
    void rolesHaveTheirExactValues() {
        static const std::array<Role, 20> roles{
            &Palette::desktop,    &Palette::window,        &Palette::sidebar,   &Palette::sunken,
            &Palette::text,       &Palette::text2,         &Palette::text3,     &Palette::separator,
            &Palette::separator2, &Palette::accent,        &Palette::selection, &Palette::tint,
            &Palette::control,    &Palette::controlBorder, &Palette::ok,        &Palette::okDot,
            &Palette::warn,       &Palette::warnDot,       &Palette::danger,    &Palette::dangerDot};
        QFETCH(int, roleIndex);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        // The row carries an index instead of the member pointer, so no extra metatype is needed
        // for the test data.
        const Role role = roles[static_cast<std::size_t>(roleIndex)];
        QCOMPARE(Palette::light().*role, light);
        QCOMPARE(Palette::dark().*role, dark);
        QCOMPARE((Palette::light().*role).spec(), QColor::Rgb);
    }

    void schemesChooseTheirSet() {
        // Compares addresses, not colours: forScheme must hand out the shared set itself and not a
        // copy that happens to be equal.
        QCOMPARE(&Palette::forScheme(ColorScheme::light), &Palette::light());
        QCOMPARE(&Palette::forScheme(ColorScheme::dark), &Palette::dark());
        // A scheme this build does not know is drawn light.
        QCOMPARE(&Palette::forScheme(static_cast<ColorScheme>(7)), &Palette::light());
        QVERIFY(Palette::light() != Palette::dark());
    }

    // The focus ring takes the desktop's highlight where it stands out from the window (3 to 1), else
    // the accent; in both sets.
    void focusRingColorStandsOut_data() {
        QTest::addColumn<QColor>("highlight");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("expected");
        const QColor fusionBlue(48, 140, 198);
        const QColor paleBlue(233, 242, 255);
        const QColor breezeBlue(61, 174, 233);
        // By the usual contrast formula this blue reaches about 3.7 to 1 on the white window and
        // 4.6 to 1 on the dark one, so it is kept in both sets.
        QTest::newRow("a mid blue on light") << fusionBlue << false << fusionBlue;
        QTest::newRow("a mid blue on dark") << fusionBlue << true << fusionBlue;
        QTest::newRow("a pale highlight on light") << paleBlue << false << Palette::light().accent;
        // The same colour that fades into the white window stands out on the dark one: the choice
        // depends on the ground, not on the highlight alone.
        QTest::newRow("a pale highlight on dark") << paleBlue << true << paleBlue;
        QTest::newRow("a light blue on light (2.4 to 1)") << breezeBlue << false << Palette::light().accent;
        QTest::newRow("a dark highlight on dark") << QColor(40, 40, 48) << true << Palette::dark().accent;
        // The same blue is accepted above when opaque, so it is the alpha of 128 that rules it out
        // here.
        QTest::newRow("a see-through highlight") << QColor(48, 140, 198, 128) << false << Palette::light().accent;
        // A default QColor is invalid and stands for a desktop that gives no highlight.
        QTest::newRow("no highlight") << QColor() << false << Palette::light().accent;
    }
    void focusRingColorStandsOut() {
        QFETCH(QColor, highlight);
        QFETCH(bool, dark);
        const Palette& palette = dark ? Palette::dark() : Palette::light();
        // The window serves as both backdrop and surround, which reduces the choice to a single
        // ground.
        QTEST(focusRingColor(highlight, palette.window, palette.window, palette), "expected");
    }

    // The ring lies just inside a control's edge: on the control's own fill where it has one, bordering
    // the surface the control sits on. Every fill a focusable control draws, on its surface, in both
    // sets and under the highlights of the common desktop themes, gets a ring that stands out from the
    // fill and from the surface by 3 to 1; the desktop's highlight is kept wherever it does.
    void focusRingStandsOutOnEveryFill_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("backdrop");
        QTest::addColumn<QColor>("surround");
        QTest::addColumn<QColor>("highlight");
        struct Fill {
            const char* name;
            PaletteRole surface;
            // A plain function pointer is enough because the lambdas below capture nothing; each
            // takes its colour from the set passed in, so one table serves light and dark.
            QColor (*fill)(const Palette&); // none: the control draws no fill
        };
        // An invalid colour marks a control without a fill; the loop below then uses the surface
        // itself as the backdrop.
        const auto none = [](const Palette&) { return QColor(); };
        const Fill fills[] = {
            {"plain button on the window", &Palette::window, none},
            {"sidebar item", &Palette::sidebar, none},
            {"tip on a card", &Palette::sunken, none},
            {"Skip setup on the first-run backdrop", &Palette::desktop, none},
            {"secondary button", &Palette::window, [](const Palette& p) { return p.sunken; }},
            {"tertiary button", &Palette::window, [](const Palette& p) { return p.control; }},
            {"segmented picker on a card", &Palette::sunken, [](const Palette& p) { return p.control; }},
            {"primary button", &Palette::window, [](const Palette& p) { return p.accent; }},
            {"selected sidebar item", &Palette::sidebar, [](const Palette& p) { return p.accent; }},
            {"selected chip", &Palette::window, [](const Palette& p) { return p.accent; }},
            {"switch on", &Palette::sunken, [](const Palette& p) { return p.accent; }},
            {"switch off", &Palette::sunken, [](const Palette& p) { return p.controlBorder; }},
            {"pressed primary inspector button", &Palette::window,
             [](const Palette& p) { return laidOver(QColor(0, 0, 0, 24), p.accent); }},
            {"selected row", &Palette::window, [](const Palette& p) { return p.selection; }},
            {"selected settings pane row", &Palette::sidebar, [](const Palette& p) { return p.selection; }},
            {"hovered row", &Palette::window, [](const Palette& p) { return p.tint; }},
            {"hovered sidebar item", &Palette::sidebar, [](const Palette& p) { return p.tint; }},
            {"unselected chart chip", &Palette::sunken, [](const Palette& p) { return p.tint; }},
            {"update banner", &Palette::window, [](const Palette& p) {
                 // A tenth of the accent over the window, so the backdrop stays close to the
                 // surface colour.
                 QColor wash = p.accent;
                 wash.setAlphaF(0.10f);
                 return wash;
             }},
        };
        const std::pair<const char*, QColor> highlights[] = {
            {"Fusion", QColor(48, 140, 198)},   {"Breeze", QColor(61, 174, 233)}, {"Adwaita", QColor(53, 132, 228)},
            {"pale", QColor(233, 242, 255)},    {"near black", QColor(40, 40, 48)}, {"none", QColor()},
        };
        // Every combination becomes a row: 2 sets, 19 fills and 6 highlights give 228. The name
        // spells out all three, so a failure tells which one broke.
        for (const bool dark : {false, true}) {
            const Palette& palette = dark ? Palette::dark() : Palette::light();
            for (const Fill& fill : fills) {
                const QColor surface = palette.*fill.surface;
                const QColor drawn = fill.fill(palette);
                // Several fills are translucent, such as tint and controlBorder. Contrast has to
                // be measured on the colour that is really seen, so the fill is laid over its
                // surface first.
                const QColor backdrop = drawn.isValid() ? laidOver(drawn, surface) : surface;
                for (const auto& [highlightName, highlight] : highlights)
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3 highlight")
                                                 .arg(QLatin1String(dark ? "dark" : "light"), QLatin1String(fill.name),
                                                      QLatin1String(highlightName))))
                        << dark << backdrop << surface << highlight;
            }
        }
    }
    void focusRingStandsOutOnEveryFill() {
        QFETCH(bool, dark);
        QFETCH(QColor, backdrop);
        QFETCH(QColor, surround);
        QFETCH(QColor, highlight);
        // Guards the test data: with a see-through backdrop the ratios below would describe a
        // colour that never appears on screen.
        QCOMPARE(backdrop.alpha(), 255);
        const Palette& palette = dark ? Palette::dark() : Palette::light();
        const QColor ring = focusRingColor(highlight, backdrop, surround, palette);
        QCOMPARE(ring.alpha(), 255);
        // The ring touches the fill on one side and the surface on the other, so it has to reach
        // the contrast on both. For a control without a fill the two are the same colour.
        for (const QColor& ground : {backdrop, surround})
            QVERIFY2(contrastRatio(ring, ground) >= focusMarkContrast,
                     qPrintable(QStringLiteral("%1 on %2: %3 to 1")
                                    .arg(ring.name(), ground.name())
                                    .arg(contrastRatio(ring, ground), 0, 'f', 2)));
        // Keeps the function from playing safe with black or white everywhere: a valid highlight
        // that passes on both grounds must come back unchanged.
        if (highlight.isValid() && contrastRatio(highlight, backdrop) >= focusMarkContrast &&
            contrastRatio(highlight, surround) >= focusMarkContrast)
            QCOMPARE(ring, highlight);
    }

    // On the accent the desktop's highlight and the accent itself vanish (1.0 to 1.1 to 1). The ring
    // is then black in the light set and white in the dark one, which stand out from the fill and from
    // the surface around it (white on a light surface would read as the fill's own edge).
    void focusRingOnFillsTheAccentCannotMark_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("backdrop");
        QTest::addColumn<QColor>("surround");
        QTest::addColumn<QColor>("expected");
        const Palette& light = Palette::light();
        const Palette& dark = Palette::dark();
        QTest::newRow("accent on the sidebar, light") << false << light.accent << light.sidebar << QColor(Qt::black);
        QTest::newRow("accent on the sidebar, dark") << true << dark.accent << dark.sidebar << QColor(Qt::white);
        // An off switch has no accent in its fill, yet neither blue reaches 3 to 1 on the grey it
        // makes over the card, so the same fallback applies.
        QTest::newRow("switch off, light") << false << laidOver(light.controlBorder, light.sunken) << light.sunken
                                           << QColor(Qt::black);
        QTest::newRow("switch off, dark") << true << laidOver(dark.controlBorder, dark.sunken) << dark.sunken
                                          << QColor(Qt::white);
        // The counterexample: on the pale selection the highlight still reaches about 3.3 to 1, so
        // it is kept and black isn't used.
        QTest::newRow("selected row, light") << false << laidOver(light.selection, light.window) << light.window
                                             << QColor(48, 140, 198);
    }
    void focusRingOnFillsTheAccentCannotMark() {
        QFETCH(bool, dark);
        QFETCH(QColor, backdrop);
        QFETCH(QColor, surround);
        const Palette& palette = dark ? Palette::dark() : Palette::light();
        // The premise of the accent rows: this highlight all but disappears on the accent of
        // either set, so it can't be the expected answer there.
        QVERIFY(contrastRatio(QColor(48, 140, 198), palette.accent) < 1.2);
        QTEST(focusRingColor(QColor(48, 140, 198), backdrop, surround, palette), "expected");
    }

    // The frame Fusion draws from a highlight: darker, but at a fixed lightness for a bright one, which
    // is what made the light set's accent a pale frame.
    void styleFocusFrameIsFusions() {
        // The frame comes out at a lightness of (65 + 255) / 2 = 160, which makes it paler than
        // the accent it was made from instead of darker.
        QCOMPARE(styleFocusFrame(QColor(0, 122, 255)).name(), QStringLiteral("#419dff"));
        // A darker highlight simply has its brightness divided by 1.25, here from 160 to 128.
        QCOMPARE(styleFocusFrame(QColor(0, 80, 160)), QColor(0, 80, 160).darker(125).toRgb());
        // The dark set keeps its accent, whose frame is light on the dark surfaces.
        QCOMPARE(styleFocusHighlight(Palette::dark()), Palette::dark().accent);
        // The light accent would give the pale frame above, which reaches about 2.8 to 1 on white
        // and misses the 3 to 1 a focus mark needs. The light set therefore has to use another
        // highlight.
        QVERIFY(styleFocusHighlight(Palette::light()) != Palette::light().accent);
    }

    void contrastRatioEnds() {
        // The largest possible ratio, (1 + 0.05) / (0 + 0.05) = 21. The swapped call shows that
        // the order of the colours doesn't matter, and equal colours give the smallest, 1.
        QCOMPARE(contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrastRatio(Qt::white, Qt::black), 21.0);
        QCOMPARE(contrastRatio(QColor(0, 122, 255), QColor(0, 122, 255)), 1.0);
    }

    void qtPaletteFollowsTheRoles() {
        const QPalette light = qtPaletteFor(Palette::light());
        const QPalette dark = qtPaletteFor(Palette::dark());
        QCOMPARE(light.color(QPalette::Window), Palette::light().window);
        QCOMPARE(dark.color(QPalette::WindowText), Palette::dark().text);
        QCOMPARE(dark.color(QPalette::Link), Palette::dark().accent);
        // The style marks the focus of stock controls (buttons, pickers, fields) in the highlight, or
        // (Fusion) in a frame it makes of it: both stand out from every surface they sit on, and selected
        // text stays readable on it.
        for (const Palette* set : {&Palette::light(), &Palette::dark()}) {
            const QPalette qt = qtPaletteFor(*set);
            const QColor highlight = qt.color(QPalette::Highlight);
            // Must be opaque, since a see-through highlight would have a different contrast on
            // each surface.
            QCOMPARE(highlight.alpha(), 255);
            for (const QColor& surface : {set->window, set->sunken, set->control, set->sidebar}) {
                QVERIFY2(contrastRatio(highlight, surface) >= focusMarkContrast, qPrintable(surface.name()));
                // Checked as well as the highlight itself, because the frame can be paler than the
                // colour it is made from: passing as a fill doesn't mean passing as a frame.
                QVERIFY2(contrastRatio(styleFocusFrame(highlight), surface) >= focusMarkContrast,
                         qPrintable(styleFocusFrame(highlight).name() + QLatin1String(" on ") + surface.name()));
            }
            QVERIFY(contrastRatio(qt.color(QPalette::HighlightedText), highlight) >= focusMarkContrast);
        }
        // The way back: a palette built from a set must be recognised as that set's scheme, which
        // the controller relies on when it has just the widget palette to go by.
        QCOMPARE(colorSchemeOfPalette(dark), ColorScheme::dark);
        QCOMPARE(colorSchemeOfPalette(light), ColorScheme::light);
    }

    // The order of precedence is the user's choice, then the desktop's preference, then the widget
    // palette. In each row where two sources compete, the lower ones disagree with the winner
    // somewhere, so a wrong order shows.
    void controllerDecidesTheScheme_data() {
        QTest::addColumn<std::optional<ColorScheme>>("userChoice");
        QTest::addColumn<std::optional<ColorScheme>>("desktop");
        QTest::addColumn<bool>("darkWidgets");
        QTest::addColumn<ColorScheme>("expected");
        using S = std::optional<ColorScheme>;
        QTest::newRow("user light beats a dark desktop")
            << S(ColorScheme::light) << S(ColorScheme::dark) << true << ColorScheme::light;
        QTest::newRow("user dark beats a light desktop")
            << S(ColorScheme::dark) << S(ColorScheme::light) << false << ColorScheme::dark;
        // The widgets are dark here, so a light result can come from nothing but the desktop's
        // preference.
        QTest::newRow("desktop preference beats widget palette")
            << S() << S(ColorScheme::light) << true << ColorScheme::light;
        QTest::newRow("no preference, dark widgets") << S() << S() << true << ColorScheme::dark;
        QTest::newRow("no preference, light widgets") << S() << S() << false << ColorScheme::light;
    }
    void controllerDecidesTheScheme() {
        QFETCH(std::optional<ColorScheme>, userChoice);
        QFETCH(std::optional<ColorScheme>, desktop);
        QFETCH(bool, darkWidgets);
        QFETCH(ColorScheme, expected);
        // Declared before the controller that points to it, so it is destroyed after the
        // controller.
        testing::FakeDesktopAppearance fake;
        fake.setPreferredColorScheme(desktop);
        const QPalette widgets = darkWidgets ? paletteWith(QColor(40, 40, 40), Qt::white)
                                             : paletteWith(QColor(239, 239, 239), Qt::black);
        // The palette is handed over as a function, not a value. The lambda holds its own copy, so
        // it doesn't depend on the local variable.
        AppearanceController controller(&fake, [widgets] { return widgets; });
        controller.setAppearanceOverride(userChoice);
        QCOMPARE(controller.colorScheme(), expected);
        // The controller must give out the shared set for the scheme, so the addresses are
        // compared.
        QCOMPARE(&controller.palette(), &Palette::forScheme(expected));
    }

    void controllerSignalsOnlyRealChanges() {
        testing::FakeDesktopAppearance fake;
        // White widgets make the controller start out light, so the first change to dark below is
        // a real one.
        AppearanceController controller(&fake, [] { return paletteWith(Qt::white, Qt::black); });
        QSignalSpy schemes(&controller, &AppearanceController::colorSchemeChanged);
        QSignalSpy motion(&controller, &AppearanceController::reducesMotionChanged);

        fake.setPreferredColorScheme(ColorScheme::dark);
        QCOMPARE(schemes.count(), 1);
        QCOMPARE(schemes.last().at(0).value<ColorScheme>(), ColorScheme::dark);
        // The user's own dark choice agrees with the desktop: nothing to tell.
        controller.setAppearanceOverride(ColorScheme::dark);
        // An explicit refresh works the scheme out again, but with the same result it must not
        // signal.
        controller.refresh();
        QCOMPARE(schemes.count(), 1);
        // While the user's choice holds, the desktop changing says nothing.
        fake.setPreferredColorScheme(ColorScheme::light);
        QCOMPARE(schemes.count(), 1);
        // Dropping the user's choice uncovers the light preference the desktop took on meanwhile.
        // The shown scheme goes from dark to light at this moment, so the second signal belongs
        // here and not to the desktop's change.
        controller.setAppearanceOverride(std::nullopt);
        QCOMPARE(schemes.count(), 2);
        QCOMPARE(controller.colorScheme(), ColorScheme::light);

        // Motion has a signal of its own and doesn't depend on the user's choice of scheme.
        fake.setReducesMotion(true);
        QCOMPARE(motion.count(), 1);
        QVERIFY(controller.reducesMotion());
    }

    // The reader against a settings portal on the real session bus.
    void portalValuesReachTheController_data() {
        QTest::addColumn<bool>("wrapTwice");
        QTest::newRow("current portal") << false;
        QTest::newRow("older portal, double variant") << true;
    }
    void portalValuesReachTheController() {
        QFETCH(bool, wrapTwice);
        // Each row uses its own service name, so the second portal never competes with the first
        // for a name or a connection.
        const QString service = QStringLiteral("org.tarnwell.test.Portal%1").arg(wrapTwice ? 2 : 1);
        FakePortal portal(service);
        portal.wrapTwice = wrapTwice;
        // In the portal's appearance setting 1 asks for dark, 2 for light and 0 means no
        // preference. The value is unsigned, and the suffix makes the QVariant hold that type.
        portal.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"), 1u);
        // The sense is reversed on the way: animations switched off means that motion is reduced.
        portal.values.insert(QStringLiteral("org.gnome.desktop.interface/enable-animations"), false);
        QVERIFY2(portal.publish(), "tests need a session bus (run them under dbus-run-session)");

        LivePortalDesktopAppearance live(QDBusConnection::sessionBus(), service);
        AppearanceController controller(&live, [] { return paletteWith(Qt::white, Qt::black); });
        // Attached before the event loop runs. The replies can't have been handled yet, so the
        // change from light widgets to the portal's dark is counted.
        QSignalSpy schemes(&controller, &AppearanceController::colorSchemeChanged);
        QVERIFY(QTest::qWaitFor([&] { return live.hasAnswered(); }, 5000));
        QCOMPARE(live.preferredColorScheme(), std::optional<ColorScheme>(ColorScheme::dark));
        QCOMPARE(controller.colorScheme(), ColorScheme::dark);
        QVERIFY(controller.reducesMotion());
        // One signal for the whole start: the answer about animations must not announce the scheme
        // again.
        QCOMPARE(schemes.count(), 1);

        // The user switches the desktop to light, then to "no preference".
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2u);
        QVERIFY(QTest::qWaitFor([&] { return schemes.count() == 2; }, 5000));
        QCOMPARE(controller.colorScheme(), ColorScheme::light);
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0u);
        // Waits on the reader and not on the spy. Without a preference the white widgets decide,
        // which is light again, so no third signal would ever arrive.
        QVERIFY(QTest::qWaitFor([&] { return !live.preferredColorScheme().has_value(); }, 5000));
        // Settings of other namespaces leave the scheme alone.
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1u);
        // Sent last on the same connection, and D-Bus keeps the order of messages. Once this
        // change has arrived, the colour scheme of the other namespace has been delivered too, so
        // the checks below prove that it was ignored and not merely late.
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                      true);
        QVERIFY(QTest::qWaitFor([&] { return !controller.reducesMotion(); }, 5000));
        QVERIFY(!live.preferredColorScheme().has_value());
        QCOMPARE(schemes.count(), 2);
    }

    void aChangeBeforeTheFirstAnswerIsKept() {
        const QString service = QStringLiteral("org.tarnwell.test.SlowPortal");
        FakePortal portal(service);
        // Set before publishing, so that even the first reads are held back.
        portal.holdReplies = true;
        portal.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"), 2u);
        portal.values.insert(QStringLiteral("org.gnome.desktop.interface/enable-animations"), true);
        QVERIFY2(portal.publish(), "tests need a session bus (run them under dbus-run-session)");

        // The portal sits on this very thread and has not answered: the reader must not be waiting.
        LivePortalDesktopAppearance live(QDBusConnection::sessionBus(), service);
        QVERIFY(!live.hasAnswered());
        // Both reads, for the scheme and for animations, must have arrived and be waiting before
        // the change is announced; otherwise the answer wouldn't be older than the change.
        QTRY_COMPARE(portal.reads, 2);
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
        QTRY_COMPARE(live.preferredColorScheme(), std::optional<ColorScheme>(ColorScheme::dark));
        // The answer to the first read was taken before the change and is older than it.
        portal.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"), 2u);
        // Sends 2 (light) for the scheme, since held calls are answered from the current values.
        // The reader must keep the announced dark and drop this late answer.
        portal.answerHeldReads();
        // A change signal alone doesn't tell when the held answers are in, so the scheme is
        // compared again once the reader reports that it has them.
        QTRY_VERIFY(live.hasAnswered());
        QCOMPARE(live.preferredColorScheme(), std::optional<ColorScheme>(ColorScheme::dark));
    }

    void aMissingPortalLeavesTheWidgetPalette() {
        LivePortalDesktopAppearance live(QDBusConnection::sessionBus(),
                                         QStringLiteral("org.tarnwell.test.NobodyHome"));
        // Nobody owns this name, so the calls fail. A failure has to count as an answer too, or
        // the reader would stay undecided for good.
        QVERIFY(QTest::qWaitFor([&] { return live.hasAnswered(); }, 5000));
        QVERIFY(!live.preferredColorScheme().has_value());
        QVERIFY(!live.reducesMotion());
        // Created after the reader has given up, so no signal can help it: it has to reach dark
        // from the widget palette at construction.
        AppearanceController controller(&live, [] { return paletteWith(QColor(30, 30, 30), Qt::white); });
        QCOMPARE(controller.colorScheme(), ColorScheme::dark);
    }

    void aKeyThePortalLacksIsNoPreference() {
        const QString service = QStringLiteral("org.tarnwell.test.PortalWithoutKeys");
        FakePortal portal(service);
        QVERIFY2(portal.publish(), "tests need a session bus (run them under dbus-run-session)");
        LivePortalDesktopAppearance live(QDBusConnection::sessionBus(), service);
        QVERIFY(QTest::qWaitFor([&] { return live.hasAnswered(); }, 5000));
        // Both keys were asked for and both got the error reply. Together with hasAnswered this
        // shows that a refused key ends the wait and isn't asked for again.
        QCOMPARE(portal.reads, 2);
        QVERIFY(!live.preferredColorScheme().has_value());
    }
};

// Runs on a QCoreApplication, which needs no display but still provides the event loop the D-Bus
// tests depend on.
QTEST_GUILESS_MAIN(PaletteTest)
#include "tst_Palette.moc"
