#include "screens/kit/LastObservedText.h"
#include "screens/kit/RowMeasurements.h"
#include "screens/kit/TableSelection.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace Qt::StringLiterals;

namespace {

// The row-click rule takes any row with a text id.
struct Row {
    QString id;
};

Row row(const QString& id) {
    return Row{id};
}

const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime);

// A row whose text changes with its version: "b2" is row b after a change.
struct VersionedRow {
    QString id;
    int version = 1;
    friend bool operator==(const VersionedRow&, const VersionedRow&) = default;
};

QList<VersionedRow> versionedRows(const QString& list) {
    QList<VersionedRow> rows;
    for (const QString& item : list.split(u' ', Qt::SkipEmptyParts))
        rows.append({item.left(1), item.size() > 1 ? item.mid(1).toInt() : 1});
    return rows;
}

// What a row "measures": its version, so a stale measure shows.
struct Measured {
    int width = 0;
    friend bool operator==(const Measured&, const Measured&) = default;
};

} // namespace

class TableRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowClickNeverClearsOrToggles() {
        const QList<Row> rows{row(QStringLiteral("a")), row(QStringLiteral("b"))};
        std::optional<QString> selection;
        selectRow(selection, rows[1]);
        QCOMPARE(selection, QStringLiteral("b"));
        selectRow(selection, rows[1]);
        QCOMPARE(selection, QStringLiteral("b"));
        selectRow(selection, rows[0]);
        QCOMPARE(selection, QStringLiteral("a"));
        QCOMPARE(selectedRow(rows, selection)->id, QStringLiteral("a"));
    }

    void selectionOutlivesItsRow() {
        std::optional<QString> selection = QStringLiteral("b");
        QCOMPARE(selectedRow(QList<Row>{row(QStringLiteral("a"))}, selection), std::nullopt);
        QCOMPARE(selection, QStringLiteral("b"));
        QCOMPARE(selectedRow(QList<Row>{row(QStringLiteral("a")), row(QStringLiteral("b"))}, selection)->id,
                 QStringLiteral("b"));
        QCOMPARE(selectedRow(QList<Row>{row(QStringLiteral("a"))}, std::nullopt), std::nullopt);
    }

    void navigationKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("down from none") << int(Qt::Key_Down) << -1 << 5 << std::optional(0);
        QTest::newRow("up from none starts at the end") << int(Qt::Key_Up) << -1 << 5 << std::optional(4);
        QTest::newRow("down") << int(Qt::Key_Down) << 1 << 5 << std::optional(2);
        QTest::newRow("down holds at the last") << int(Qt::Key_Down) << 4 << 5 << std::optional(4);
        QTest::newRow("up holds at the first") << int(Qt::Key_Up) << 0 << 5 << std::optional(0);
        QTest::newRow("home") << int(Qt::Key_Home) << 3 << 5 << std::optional(0);
        QTest::newRow("end") << int(Qt::Key_End) << 1 << 5 << std::optional(4);
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << 5 << std::optional(3);
        QTest::newRow("page down stops at the last") << int(Qt::Key_PageDown) << 3 << 5 << std::optional(4);
        QTest::newRow("page up stops at the first") << int(Qt::Key_PageUp) << 2 << 5 << std::optional(0);
        QTest::newRow("a selection gone from the rows") << int(Qt::Key_Down) << 7 << 5 << std::optional(0);
        QTest::newRow("empty table") << int(Qt::Key_Down) << -1 << 0 << std::optional<int>();
        QTest::newRow("a key that does not move") << int(Qt::Key_Left) << 1 << 5 << std::optional<int>();
    }

    void navigationKeys() {
        QFETCH(int, key);
        QFETCH(int, at);
        QFETCH(int, count);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(rowIndexForKey(key, at, count, 3), expected);
    }

    // A list measures only its rows not measured as they are; each row's measure is that of its
    // present form, in the list's order.
    void rowsAreMeasuredOnlyWhenNewOrChanged_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("measured");
        QTest::newRow("the same rows") << u"a b c"_s << u"a b c"_s << QStringList{};
        QTest::newRow("one row changes") << u"a b c"_s << u"a b2 c"_s << QStringList{u"b"_s};
        QTest::newRow("a row changes back") << u"a b2 c"_s << u"a b c"_s << QStringList{u"b"_s};
        QTest::newRow("a filter keeps some rows") << u"a b c"_s << u"c a"_s << QStringList{};
        QTest::newRow("rows come and go") << u"a b c"_s << u"d b e"_s << QStringList{u"d"_s, u"e"_s};
        QTest::newRow("no rows") << u"a b c"_s << u""_s << QStringList{};
        QTest::newRow("a row twice, changed the second time") << u"a"_s << u"a a2"_s << QStringList{u"a"_s};
    }
    void rowsAreMeasuredOnlyWhenNewOrChanged() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, measured);
        QStringList calls;
        auto measure = [&calls](const VersionedRow& row) {
            calls.append(row.id);
            return Measured{row.version};
        };
        RowMeasurements<VersionedRow, Measured> measurements;
        measurements.update(versionedRows(before), measure);
        calls.clear();
        const QList<VersionedRow> rows = versionedRows(after);
        measurements.update(rows, measure);
        QCOMPARE(calls, measured);
        QCOMPARE(measurements.measuredLast(), measured.size());
        QList<Measured> expected;
        for (const VersionedRow& row : rows)
            expected.append(Measured{row.version});
        QCOMPARE(measurements.measures(), expected);
        for (const VersionedRow& row : versionedRows(before + u' ' + after)) {
            const bool listed = std::any_of(rows.begin(), rows.end(), [&](const VersionedRow& shown) { return shown.id == row.id; });
            QCOMPARE(measurements.find(row.id) != nullptr, listed);
        }
    }

    // A table whose measure reads part of a row keeps and compares that part only: a change elsewhere
    // measures nothing, and the measure kept is still the row's.
    void rowsAreComparedByWhatIsMeasured() {
        QStringList calls;
        // Only the tens of a version are measured, and kept.
        auto measure = [&calls](const VersionedRow& row) {
            calls.append(row.id);
            return Measured{row.version / 10};
        };
        auto tens = [](const VersionedRow& row) { return row.version / 10; };
        auto measuresAlike = [](int measuredTens, const VersionedRow& row) { return measuredTens == row.version / 10; };
        RowMeasurements<VersionedRow, Measured, int> measurements;
        auto update = [&](const QString& rows) { measurements.update(versionedRows(rows), measure, tens, measuresAlike); };
        update(u"a1 b1 c1"_s);
        calls.clear();
        update(u"c2 a5 b15"_s);
        QCOMPARE(calls, QStringList{u"b"_s});
        QCOMPARE(measurements.measures(), (QList<Measured>{{0}, {0}, {1}}));
        // Compared with what was kept of the row last measured under the id (b15), not the one last listed.
        calls.clear();
        update(u"b19 a9"_s);
        QCOMPARE(calls, QStringList{});
        update(u"b21 a9"_s);
        QCOMPARE(calls, QStringList{u"b"_s});
        QCOMPARE(measurements.measures(), (QList<Measured>{{2}, {0}}));
    }

    // Rows no longer listed keep their measures for a while, so going back to all rows after a filter
    // measures nothing; past that they are let go.
    void unlistedRowsAreForgottenAfterAWhile() {
        int calls = 0;
        auto measure = [&calls](const VersionedRow& row) {
            ++calls;
            return Measured{row.version};
        };
        RowMeasurements<VersionedRow, Measured> measurements;
        const QList<VersionedRow> all = versionedRows(u"a b c"_s);
        measurements.update(all, measure);
        for (quint64 list = 1; list < RowMeasurements<VersionedRow, Measured>::forgetAfterLists - 1; ++list)
            measurements.update(versionedRows(list % 2 ? u"a"_s : u"a b2"_s), measure);
        QCOMPARE(measurements.remembered(), 3);
        calls = 0;
        measurements.update(all, measure);
        QCOMPARE(calls, 1); // b changed meanwhile; c was kept
        for (quint64 list = 0; list < RowMeasurements<VersionedRow, Measured>::forgetAfterLists; ++list)
            measurements.update(versionedRows(u"a"_s), measure);
        QCOMPARE(measurements.remembered(), 1);
        calls = 0;
        measurements.update(all, measure);
        QCOMPARE(calls, 2);
    }

    void lastObserved_data() {
        QTest::addColumn<std::optional<QDateTime>>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("never") << std::optional<QDateTime>() << u"\u2014"_s;
        QTest::newRow("this moment") << std::optional(now) << u"now"_s;
        QTest::newRow("59 seconds") << std::optional(now.addSecs(-59)) << u"59 seconds ago"_s;
        QTest::newRow("one minute") << std::optional(now.addSecs(-60)) << u"1 minute ago"_s;
        QTest::newRow("one day") << std::optional(now.addDays(-1)) << u"yesterday"_s;
        QTest::newRow("six days") << std::optional(now.addDays(-6)) << u"6 days ago"_s;
        QTest::newRow("seven days") << std::optional(now.addDays(-7)) << u"last week"_s;
        QTest::newRow("a clock that ran ahead") << std::optional(now.addSecs(3600)) << u"in 1 hour"_s;
    }

    void lastObserved() {
        QFETCH(std::optional<QDateTime>, date);
        QFETCH(QString, expected);
        QCOMPARE(lastObservedText(date, now), expected);
    }
};

QTEST_GUILESS_MAIN(TableRulesTest)
#include "tst_TableRules.moc"
