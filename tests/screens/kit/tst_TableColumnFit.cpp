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

    // With the width each column's texts take, a narrow table narrows its fixed columns no further than
    // their texts: the Applications table of the default window once cut "Running · mod…", "11 seco…"
    // and its "Last observed" label.
    void narrowsNoFurtherThanTheTexts_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("needs");
        QTest::addColumn<int>("flexibleMinimum");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<int>("narrowest");
        // Room to spare: the fixed widths stand, however narrow the texts.
        QTest::newRow("room") << QList<int>{0, 92, 132, 96} << QList<int>{0, 60, 80, 50} << 120 << 600
                              << QList<int>{244, 92, 132, 96} << 346;
        // Too narrow: each column gives up part of what it can spare (width less texts), in proportion,
        // and the flexible one keeps its minimum: of the 154 they can spare (64 + 34 + 56), 54 stay.
        QTest::newRow("gives up what the texts spare")
            << QList<int>{0, 148, 56, 84} << QList<int>{0, 84, 22, 28} << 150 << 374 << QList<int>{152, 106, 33, 47}
            << 320;
        // A text wider than its column's fixed width widens the column rather than be cut.
        QTest::newRow("a wider label widens its column")
            << QList<int>{0, 56, 100} << QList<int>{0, 70, 90} << 100 << 400 << QList<int>{206, 70, 100} << 284;
        // Narrower than every text and the minimum together: everything at its floor; the table then
        // lays the columns out at the narrowest and scrolls sideways.
        QTest::newRow("narrower than the texts")
            << QList<int>{0, 148, 56, 84} << QList<int>{0, 84, 22, 28} << 150 << 320 << QList<int>{150, 84, 22, 28}
            << 320;
        // The flexible column need not come first; its own entry in the needs is not read.
        QTest::newRow("flexible last") << QList<int>{100, 100, 0} << QList<int>{40, 60, 999} << 80 << 212
                                       << QList<int>{44, 63, 81} << 204;
    }

    void narrowsNoFurtherThanTheTexts() {
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, needs);
        QFETCH(int, flexibleMinimum);
        QFETCH(int, available);
        QFETCH(int, narrowest);
        QCOMPARE(minimumColumnsWidth(widths, flexibleMinimum, 12, needs), narrowest);
        const QList<int> fitted =
            fittedColumnWidths(widths, flexibleMinimum, std::max(available, narrowest), 12, needs);
        QTEST(fitted, "expected");
        for (qsizetype column = 0; column < widths.size(); ++column) {
            if (widths.at(column) > 0)
                QVERIFY2(fitted.at(column) >= needs.at(column), qPrintable(QString::number(column)));
        }
    }

    // A wide table lends the name column's room beyond its minimum to an owner's name that would be cut.
    void lendsRoomToACutText_data() {
        QTest::addColumn<QList<int>>("fitted");
        QTest::addColumn<QList<int>>("wants");
        QTest::addColumn<QList<int>>("expected");
        const QList<int> none{0, 0, 0};
        QTest::newRow("nothing wanted") << QList<int>{400, 128, 88} << none << QList<int>{400, 128, 88};
        QTest::newRow("the owner shows whole") << QList<int>{400, 128, 88} << QList<int>{0, 170, 0}
                                               << QList<int>{358, 170, 88};
        QTest::newRow("a narrower text takes nothing") << QList<int>{400, 128, 88} << QList<int>{0, 90, 0}
                                                       << QList<int>{400, 128, 88};
        QTest::newRow("no more than the name can spare") << QList<int>{150, 128, 88} << QList<int>{0, 300, 0}
                                                         << QList<int>{120, 158, 88};
        QTest::newRow("the name at its minimum") << QList<int>{120, 128, 88} << QList<int>{0, 300, 0}
                                                 << QList<int>{120, 128, 88};
        QTest::newRow("left to right") << QList<int>{160, 128, 88} << QList<int>{0, 150, 120}
                                       << QList<int>{120, 150, 106};
    }
    void lendsRoomToACutText() {
        QFETCH(QList<int>, fitted);
        QFETCH(QList<int>, wants);
        QTEST(widenedColumnWidths(fitted, {0, 128, 88}, 120, wants), "expected");
    }

    // Without the texts' widths, the narrowest is every fixed width and the flexible minimum.
    void narrowestWithoutNeeds() {
        QCOMPARE(minimumColumnsWidth({0, 148, 56}, 150, 12), 150 + 148 + 56 + 24);
    }
};

QTEST_GUILESS_MAIN(TestTableColumnFit)
#include "tst_TableColumnFit.moc"
