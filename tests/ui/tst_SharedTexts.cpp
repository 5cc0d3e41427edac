/*
 * Pins the exact wording the user interface shows for memory sizes, percentages, sampling cadence,
 * sample age, relative dates and model state. All tests but the last come in pairs: a _data slot
 * fills a table, and Qt Test calls the slot of the same name once per row, which fetches the
 * columns and compares one result. Functions that depend on time take their reference moment as an
 * argument, so results don't change with the day of the run. The process time zone is shared
 * state: initTestCase sets it first, and the clock-change test swaps it and puts it back.
 */
#include "ui/SharedTexts.h"

#include <QtTest/QtTest>

#include <cstdlib>
#include <ctime>

using namespace tarnwell;
using namespace std::chrono_literals;

namespace {

using OptionalBytes = std::optional<quint64>;
using OptionalDouble = std::optional<double>;
using OptionalDate = std::optional<QDateTime>;

// Kept in UTC, the zone initTestCase pins, so that a step such as addDays(-1) keeps the clock time
// and a row can state its exact distance from this moment. Changing it shifts the calendar
// distances behind the month and year rows.
const QDateTime now(QDate(2026, 6, 17), QTime(15, 30), Qt::UTC);

} // namespace

// QTest::addColumn and QFETCH carry values as Qt metatypes, so each optional type has to be
// declared, and at global scope rather than inside the unnamed namespace. The aliases matter too:
// the macro takes the type's name as text and the fetch looks it up again.
Q_DECLARE_METATYPE(OptionalBytes)
Q_DECLARE_METATYPE(OptionalDouble)
Q_DECLARE_METATYPE(OptionalDate)

class SharedTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once, before the first test and its data function.
    void initTestCase() {
        // Calendar units are counted in local time; pin it so month and day edges are known.
        qputenv("TZ", "UTC");
        // Makes the C library read TZ again; changing the variable alone can leave the rules of
        // the earlier zone in use.
        tzset();
    }

    void formatMemoryBytes_data() {
        QTest::addColumn<OptionalBytes>("bytes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        const QString c = QStringLiteral("C");
        // Unknown and zero are different answers: an empty optional gives a dash, while a measured
        // 0 gives a bare digit without a unit.
        QTest::newRow("unknown") << OptionalBytes() << c << QStringLiteral("\u2014");
        QTest::newRow("zero") << OptionalBytes(0) << c << QStringLiteral("0");
        QTest::newRow("one byte") << OptionalBytes(1) << c << QStringLiteral("1 byte");
        QTest::newRow("bytes") << OptionalBytes(512) << c << QStringLiteral("512 bytes");
        QTest::newRow("one KB") << OptionalBytes(1024) << c << QStringLiteral("1 KB");
        // 1536 / 1024 is 1.5, and KB shows no decimals, so the half rounds up to 2. From MB on
        // decimals appear, as the 1.5 MB row shows.
        QTest::newRow("KB rounds whole") << OptionalBytes(1536) << c << QStringLiteral("2 KB");
        // 1048575 / 1024 is about 1023.999, which rounds to 1024 KB. The unit has to be chosen
        // again after rounding, otherwise the text would read "1024 KB" instead of "1 MB".
        QTest::newRow("carry into MB") << OptionalBytes(1024 * 1024 - 1) << c << QStringLiteral("1 MB");
        QTest::newRow("MB one digit") << OptionalBytes(1572864) << c << QStringLiteral("1.5 MB");
        // 7784628224 is 7.25 × 2^30, so both decimals are significant; the next row has none and
        // must not read "4.00 GB".
        QTest::newRow("GB two digits") << OptionalBytes(7784628224ULL) << c << QStringLiteral("7.25 GB");
        QTest::newRow("GB trailing zero dropped") << OptionalBytes(4ULL << 30) << c << QStringLiteral("4 GB");
        QTest::newRow("TB") << OptionalBytes(3ULL << 40) << c << QStringLiteral("3 TB");
        // 2^63 - 1 divided by 2^60 falls just below 8 and rounds up to it, which also shows that
        // the units reach past TB.
        QTest::newRow("largest signed")
            << OptionalBytes(9223372036854775807ULL) << c << QStringLiteral("8 EB");
        QTest::newRow("German digits")
            << OptionalBytes(1572864) << QStringLiteral("de_DE") << QStringLiteral("1,5 MB");
        // 1000 is below 1024 and so still counted in bytes. That leaves room for a four-digit
        // number, which en_US groups with a comma.
        QTest::newRow("grouped bytes stay under 1024")
            << OptionalBytes(1000) << QStringLiteral("en_US") << QStringLiteral("1,000 bytes");
    }
    void formatMemoryBytes() {
        QFETCH(OptionalBytes, bytes);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // The namespace has to be written out: inside the class the plain name finds this slot
        // first, which takes no arguments. The same holds for the other slots named after the
        // function they test.
        QCOMPARE(tarnwell::formatMemoryBytes(bytes, QLocale(locale)), expected);
    }

    void formatPercent_data() {
        QTest::addColumn<OptionalDouble>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown") << OptionalDouble() << QStringLiteral("\u2014");
        QTest::newRow("half rounds up") << OptionalDouble(0.5) << QStringLiteral("1%");
        QTest::newRow("negative half rounds away") << OptionalDouble(-0.5) << QStringLiteral("-1%");
        // Rounding -0.4 gives a negative zero in floating point; the text must not show its sign
        // as "-0%".
        QTest::newRow("small negative is zero") << OptionalDouble(-0.4) << QStringLiteral("0%");
        // Halves go away from zero: 12.5 becomes 13, where rounding halves to the even neighbour
        // would give 12.
        QTest::newRow("12.5") << OptionalDouble(12.5) << QStringLiteral("13%");
        QTest::newRow("99.4") << OptionalDouble(99.4) << QStringLiteral("99%");
        QTest::newRow("over a hundred") << OptionalDouble(250.0) << QStringLiteral("250%");
        // 1e19 exceeds the largest signed 64-bit value, about 9.22e18, so an implementation that
        // rounds into such an integer would fail here. The digits are expected in full, without
        // grouping or an exponent.
        QTest::newRow("beyond 64 bits") << OptionalDouble(1e19) << QStringLiteral("10000000000000000000%");
        QTest::newRow("negative beyond 64 bits")
            << OptionalDouble(-1e19) << QStringLiteral("-10000000000000000000%");
        // A value that is present but not a number reads the same as a missing one.
        QTest::newRow("not a number") << OptionalDouble(std::nan("")) << QStringLiteral("\u2014");
    }
    void formatPercent() {
        QFETCH(OptionalDouble, value);
        QFETCH(QString, expected);
        QCOMPARE(tarnwell::formatPercent(value), expected);
    }

    void samplingCadenceText_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << QStringLiteral("Updating continuously");
        QTest::newRow("under a second") << 0.9 << QStringLiteral("Updating continuously");
        QTest::newRow("one") << 1.0 << QStringLiteral("Updating every second");
        // The fraction is cut off before the wording is chosen: 1.99 counts as 1, 0.9 as 0 and so
        // as continuous, and 300.5 as 300, which is 5 whole minutes.
        QTest::newRow("fraction dropped") << 1.99 << QStringLiteral("Updating every second");
        QTest::newRow("10") << 10.0 << QStringLiteral("Updating every 10 seconds");
        QTest::newRow("59") << 59.0 << QStringLiteral("Updating every 59 seconds");
        QTest::newRow("60") << 60.0 << QStringLiteral("Updating every minute");
        // Minutes are used only for whole multiples of 60. 61 and 90 stay in seconds rather than
        // being rounded to a minute, while 120 becomes 2 minutes.
        QTest::newRow("61") << 61.0 << QStringLiteral("Updating every 61 seconds");
        QTest::newRow("90") << 90.0 << QStringLiteral("Updating every 90 seconds");
        QTest::newRow("120") << 120.0 << QStringLiteral("Updating every 2 minutes");
        QTest::newRow("180") << 180.0 << QStringLiteral("Updating every 3 minutes");
        QTest::newRow("300.5") << 300.5 << QStringLiteral("Updating every 5 minutes");
        QTest::newRow("no grouping") << 3000.0 << QStringLiteral("Updating every 50 minutes");
        // 1001 lies between 16 × 60 and 17 × 60, so it stays in seconds and shows that four digits
        // get no thousands separator.
        QTest::newRow("1001 seconds") << 1001.0 << QStringLiteral("Updating every 1001 seconds");
    }
    void samplingCadenceText() {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(tarnwell::samplingCadenceText(std::chrono::duration<double>(seconds)), expected);
        // Passes whole seconds without a cast, so the parameter has to keep accepting integer
        // durations through the implicit conversion to a floating-point one.
        QCOMPARE(tarnwell::samplingCadenceText(10s), QStringLiteral("Updating every 10 seconds"));
    }

    void sampleAgeText_data() {
        QTest::addColumn<OptionalDate>("sampledAt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no sample") << OptionalDate() << QStringLiteral("Waiting for first sample");
        QTest::newRow("same time") << OptionalDate(now) << QStringLiteral("Updated just now");
        // Ages under two seconds read as "just now", so "1s ago" doesn't appear. Above that the
        // fraction is dropped: 12.7 s gives 12.
        QTest::newRow("1.9 s") << OptionalDate(now.addMSecs(-1900)) << QStringLiteral("Updated just now");
        QTest::newRow("2 s") << OptionalDate(now.addSecs(-2)) << QStringLiteral("Updated 2s ago");
        QTest::newRow("12.7 s") << OptionalDate(now.addMSecs(-12700)) << QStringLiteral("Updated 12s ago");
        QTest::newRow("no minutes") << OptionalDate(now.addSecs(-600)) << QStringLiteral("Updated 600s ago");
        // A sample stamped after the reference, as after a clock adjustment, must not produce a
        // negative age.
        QTest::newRow("future") << OptionalDate(now.addSecs(30)) << QStringLiteral("Updated just now");
    }
    void sampleAgeText() {
        QFETCH(OptionalDate, sampledAt);
        QFETCH(QString, expected);
        QCOMPARE(tarnwell::sampleAgeText(sampledAt, now), expected);
    }

    void relativeDateText_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("reference");
        QTest::addColumn<QString>("expected");
        // Fixes the reference to now for the common rows; the two February rows at the end need a
        // reference of their own and are written out.
        const auto row = [](const char* name, const QDateTime& date, const QString& expected) {
            QTest::newRow(name) << date << now << expected;
        };
        row("same moment", now, QStringLiteral("now"));
        row("half a second", now.addMSecs(-500), QStringLiteral("now"));
        row("seconds", now.addSecs(-42), QStringLiteral("42 seconds ago"));
        // The largest unit that fits is used and the rest dropped: 61 seconds is 1 minute, and 3
        // hours and 5 seconds is 3 hours.
        row("one minute", now.addSecs(-61), QStringLiteral("1 minute ago"));
        row("hours", now.addSecs(-3 * 3600 - 5), QStringLiteral("3 hours ago"));
        row("yesterday", now.addDays(-1), QStringLiteral("yesterday"));
        row("days", now.addDays(-3).addSecs(-3600), QStringLiteral("3 days ago"));
        row("last week", now.addDays(-8), QStringLiteral("last week"));
        row("weeks", now.addDays(-15), QStringLiteral("2 weeks ago"));
        // 40 days before 17 June is 8 May. One calendar month back is 17 May, which has been
        // passed, but two months have not, so the count is one.
        row("last month", now.addDays(-40), QStringLiteral("last month"));
        row("months", now.addMonths(-5), QStringLiteral("5 months ago"));
        row("last year", now.addMonths(-13), QStringLiteral("last year"));
        row("years", now.addYears(-3).addDays(-2), QStringLiteral("3 years ago"));
        row("tomorrow", now.addDays(1), QStringLiteral("tomorrow"));
        row("in hours", now.addSecs(2 * 3600), QStringLiteral("in 2 hours"));
        row("next month", now.addMonths(1), QStringLiteral("next month"));
        // Months are calendar months: a month after 31 January ends on the last day of February.
        QTest::newRow("short month") << QDateTime(QDate(2026, 1, 31), QTime(12, 0), Qt::UTC)
                                     << QDateTime(QDate(2026, 2, 28), QTime(12, 0), Qt::UTC)
                                     << QStringLiteral("last month");
        // An hour before the month is complete the distance is 27 days and 23 hours, which holds
        // three whole weeks.
        QTest::newRow("just short of a month")
            << QDateTime(QDate(2026, 1, 31), QTime(12, 0), Qt::UTC)
            << QDateTime(QDate(2026, 2, 28), QTime(11, 0), Qt::UTC) << QStringLiteral("3 weeks ago");
    }
    void relativeDateText() {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, reference);
        QFETCH(QString, expected);
        QCOMPARE(tarnwell::relativeDateText(date, reference), expected);
    }

    // Days are counted on the calendar across a change of clocks: a day may last 23 or 25 hours, and
    // the hours left over are real ones.
    void relativeDateTextAcrossClockChanges_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("reference");
        QTest::addColumn<QString>("expected");
        // Central European time, written out so no zone file is needed: summer time from the last
        // Sunday of March (29 March 2026, 02:00 → 03:00) to the last Sunday of October (25 October).
        // The wall-clock readings; the test reads them as local times once the zone is set.
        const auto local = [](int month, int day, int hour, int minute) {
            // Marked as UTC only to carry the digits unchanged. The data function runs while TZ is
            // still UTC, so a local time built here would belong to the wrong zone.
            return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
        };
        QTest::newRow("a 23-hour day is a day") << local(3, 28, 12, 0) << local(3, 29, 12, 0) << QStringLiteral("yesterday");
        // 12:30 at UTC+1 is 11:30 UTC and 12:00 at UTC+2 is 10:00 UTC the next day, so 22.5 real
        // hours have passed, although the clock readings differ by 23.5.
        QTest::newRow("short of it by half an hour")
            << local(3, 28, 12, 30) << local(3, 29, 12, 0) << QStringLiteral("22 hours ago");
        QTest::newRow("a 25-hour day is a day") << local(10, 24, 12, 0) << local(10, 25, 12, 0) << QStringLiteral("yesterday");
        // The extra hour in October makes this 24 real hours. The calendar day is complete only at
        // 12:00, after 25, so hours are still the right unit.
        QTest::newRow("an hour short of a 25-hour day")
            << local(10, 24, 12, 0) << local(10, 25, 11, 0) << QStringLiteral("24 hours ago");
        QTest::newRow("six days and real hours over the change")
            << local(3, 22, 12, 0) << local(3, 29, 11, 0) << QStringLiteral("6 days ago");
        QTest::newRow("a week ahead over the change") << local(4, 4, 12, 0) << local(3, 28, 12, 0) << QStringLiteral("next week");
        QTest::newRow("a month back over the change") << local(3, 15, 9, 0) << local(4, 15, 9, 0) << QStringLiteral("last month");
    }
    void relativeDateTextAcrossClockChanges() {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, reference);
        QFETCH(QString, expected);
        // Kept so that the zone pinned by initTestCase can be put back.
        const QByteArray zone = qgetenv("TZ");
        // A POSIX rule, in which the sign runs the other way: -1 means one hour ahead of UTC.
        // Summer time starts on the last Sunday of March at the default 02:00 and ends on the last
        // Sunday of October at 03:00.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        const auto moment = [](const QDateTime& wallClock) {
            // Reads the stored digits as local time and turns them into a UTC instant at once.
            // This has to happen while the test zone is set.
            return QDateTime(wallClock.date(), wallClock.time(), Qt::LocalTime).toUTC();
        };
        const QString text = tarnwell::relativeDateText(moment(date), moment(reference));
        // The zone is restored before the comparison, because a failing QCOMPARE returns from the
        // slot and would leave later tests in Central European time.
        qputenv("TZ", zone);
        tzset();
        QCOMPARE(text, expected);
    }

    void modelStateSentence_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<OptionalDate>("keepAlive");
        QTest::addColumn<OptionalDate>("lastUsed");
        QTest::addColumn<QString>("expected");
        const QString resting =
            QStringLiteral("Resting on disk. It loads into memory the next time an app needs it.");
        const QString keepAlive =
            QStringLiteral("Loaded and set to unload itself soon unless it's used again.");
        const QString idle =
            QStringLiteral("Loaded but idle for a while \u2014 it stays ready and frees its memory "
                           "when the runtime decides to.");
        QTest::newRow("not loaded, whatever its dates")
            << false << OptionalDate(now.addSecs(60)) << OptionalDate(now.addDays(-3)) << resting;
        QTest::newRow("keep-alive wins over an old use")
            << true << OptionalDate(now.addSecs(60)) << OptionalDate(now.addDays(-3)) << keepAlive;
        // An expiry in the past no longer counts, so the last use decides: 901 seconds is over the
        // limit of 900.
        QTest::newRow("expired keep-alive, idle")
            << true << OptionalDate(now.addSecs(-1)) << OptionalDate(now.addSecs(-901)) << idle;
        QTest::newRow("keep-alive exactly now is not later")
            << true << OptionalDate(now) << OptionalDate() << QString();
        // The idle limit is exclusive. Exactly 900 s gives no sentence, and the next row exceeds
        // it by half a second to show that the age isn't cut to whole seconds first.
        QTest::newRow("used exactly 900 s ago")
            << true << OptionalDate() << OptionalDate(now.addSecs(-900)) << QString();
        QTest::newRow("used 900.5 s ago")
            << true << OptionalDate() << OptionalDate(now.addMSecs(-900500)) << idle;
        QTest::newRow("loaded without dates") << true << OptionalDate() << OptionalDate() << QString();
    }
    void modelStateSentence() {
        QFETCH(bool, loaded);
        QFETCH(OptionalDate, keepAlive);
        QFETCH(OptionalDate, lastUsed);
        QFETCH(QString, expected);
        const std::optional<QString> sentence =
            tarnwell::modelStateSentence(loaded, keepAlive, lastUsed, now);
        QCOMPARE(sentence.value_or(QString()), expected);
        // An empty expected text stands for "no sentence". The comparison above can't tell an
        // empty optional from one that holds an empty string; this check does.
        QCOMPARE(sentence.has_value(), !expected.isEmpty());
    }

    void lastUseText_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<OptionalDate>("lastUsed");
        QTest::addColumn<QString>("expected");
        // Being loaded outweighs the recorded date, so the four days don't appear in the text.
        QTest::newRow("loaded") << true << OptionalDate(now.addDays(-4))
                                << QStringLiteral("Loaded and active now.");
        QTest::newRow("never seen") << false << OptionalDate()
                                    << QStringLiteral("Not observed in use during monitoring yet.");
        QTest::newRow("yesterday") << false << OptionalDate(now.addDays(-1))
                                   << QStringLiteral("Last observed yesterday.");
        QTest::newRow("hours") << false << OptionalDate(now.addSecs(-5 * 3600))
                               << QStringLiteral("Last observed 5 hours ago.");
    }
    void lastUseText() {
        QFETCH(bool, loaded);
        QFETCH(OptionalDate, lastUsed);
        QFETCH(QString, expected);
        QCOMPARE(tarnwell::lastUseText(loaded, lastUsed, now), expected);
    }

    // The overloads that take a DetectedModel must pick the right fields. One record is changed
    // step by step, so each check depends on the assignments before it.
    void recordsReadTheirOwnFields() {
        DetectedModel model;
        model.id = QStringLiteral("ollama/llama3:8b");
        model.name = QStringLiteral("llama3:8b");
        model.isLoaded = true;
        // 1200 seconds is over the idle limit of 900, and it is also the 20 minutes expected
        // further down.
        model.lastUsed = now.addSecs(-1200);
        QCOMPARE(tarnwell::lastUseText(model, now), QStringLiteral("Loaded and active now."));
        QVERIFY(tarnwell::modelStateSentence(model, now)->startsWith(QStringLiteral("Loaded but idle")));
        // An expiry still ahead now takes precedence over the old use, which stays set.
        model.keepAliveExpiresAt = now.addSecs(240);
        QVERIFY(
            tarnwell::modelStateSentence(model, now)->startsWith(QStringLiteral("Loaded and set to unload")));
        model.isLoaded = false;
        QCOMPARE(tarnwell::lastUseText(model, now), QStringLiteral("Last observed 20 minutes ago."));
        QVERIFY(tarnwell::modelStateSentence(model, now)->startsWith(QStringLiteral("Resting on disk.")));
    }
};

// Supplies a main with a QCoreApplication only, so these text tests run without a display. The
// .moc include after it is needed because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(SharedTextsTest)
#include "tst_SharedTexts.moc"
