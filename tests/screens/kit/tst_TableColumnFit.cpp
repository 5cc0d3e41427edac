#include "screens/kit/TableColumnFit.h"

#include <QTest>

using namespace tarnwell;

class TestTableColumnFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fitsColumns_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("flexibleMinimum");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("expected");
        // Room to spare: the fixed columns keep their widths, the flexible one takes the rest.
        QTest::newRow("room") << QList<int>{0, 92, 132, 96} << 0 << 600 << QList<int>{244, 92, 132, 96};
        QTest::newRow("exactly the minimum") << QList<int>{0, 100, 100} << 50 << 274 << QList<int>{50, 100, 100};
        // The Applications table beside the sidebar and the inspector at the window's default width:
        // 512 points for six columns, the name wanting 150 of them.
        QTest::newRow("too narrow") << QList<int>{0, 148, 56, 84, 56, 100} << 150 << 512
                                    << QList<int>{151, 100, 38, 57, 38, 68};
        // The flexible column need not come first.
        QTest::newRow("flexible last") << QList<int>{100, 100, 0} << 80 << 204 << QList<int>{50, 50, 80};
        // No room even for the gaps: nothing goes below zero.
        QTest::newRow("no room") << QList<int>{0, 40, 40} << 30 << 10 << QList<int>{0, 0, 0};
        QTest::newRow("no fixed columns") << QList<int>{0} << 150 << 90 << QList<int>{90};
    }

    void fitsColumns() {
        QFETCH(QList<int>, widths);
        QFETCH(int, flexibleMinimum);
        QFETCH(int, available);
        QFETCH(QList<int>, expected);
        QCOMPARE(fittedColumnWidths(widths, flexibleMinimum, available, 12), expected);
    }
};

QTEST_GUILESS_MAIN(TestTableColumnFit)
#include "tst_TableColumnFit.moc"
