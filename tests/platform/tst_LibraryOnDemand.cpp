#include "platform/linux/LibraryOnDemand.h"

#include <QtTest/QtTest>

#include <cstddef>

using namespace tarnwell;

class LibraryOnDemandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A library found gives its functions; a function it lacks, or a library not found, gives a failure
    // the user can read, and no call.
    void findsCallsOrSaysWhatIsMissing() {
        LibraryOnDemand c("libc.so.6");
        std::size_t (*length)(const char*) = nullptr;
        QVERIFY(c.find(length, "strlen"));
        QCOMPARE(length("four"), std::size_t(4));
        QVERIFY(c.failure().isEmpty());
        void (*missing)() = nullptr;
        QVERIFY(!c.find(missing, "tarnwell_no_such_function"));
        QVERIFY(!missing);
        QVERIFY(c.failure().contains(QLatin1String("tarnwell_no_such_function")));
        // The first failure is the one told.
        QVERIFY(!c.find(missing, "tarnwell_another_missing_function"));
        QVERIFY(c.failure().contains(QLatin1String("tarnwell_no_such_function")));

        LibraryOnDemand absent("libtarnwell-absent.so.0");
        QVERIFY(!absent.find(length, "strlen"));
        QVERIFY(!length);
        QVERIFY(absent.failure().startsWith(QLatin1String("Couldn't load libtarnwell-absent.so.0")));
    }
};

QTEST_GUILESS_MAIN(LibraryOnDemandTest)
#include "tst_LibraryOnDemand.moc"
