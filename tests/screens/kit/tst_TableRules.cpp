#include "screens/kit/LastObservedText.h"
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
