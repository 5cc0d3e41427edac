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

    // A task's calls come all together or not at all, with the first failure told.
    void callsComeAllOrNone() {
        struct Calls {
            std::size_t (*length)(const char*) = nullptr;
            void (*missing)() = nullptr;
        };
        const CallsOnDemand<Calls> found("libc.so.6", [](LibraryOnDemand& library, Calls& calls) {
            library.find(calls.length, "strlen");
        });
        QVERIFY(found.calls() && found.failure().isEmpty());
        QCOMPARE(found.calls()->length("four"), std::size_t(4));
        const CallsOnDemand<Calls> partly("libc.so.6", [](LibraryOnDemand& library, Calls& calls) {
            library.find(calls.length, "strlen");
            library.find(calls.missing, "tarnwell_no_such_function");
        });
        QVERIFY(!partly.calls());
        QVERIFY(partly.failure().contains(QLatin1String("tarnwell_no_such_function")));
    }
};

QTEST_GUILESS_MAIN(LibraryOnDemandTest)
#include "tst_LibraryOnDemand.moc"
