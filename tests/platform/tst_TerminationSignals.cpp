// A real SIGTERM to this process reaches the event loop as a request, the process lives on, a second
// one would take the default action, and the defaults come back when the listener goes.

#include "platform/linux/TerminationSignals.h"

#include <QtTest/QtTest>

#include <csignal>
#include <unistd.h>

using namespace tarnwell;

namespace {

bool hasDefaultAction(int signalNumber) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

class TerminationSignalsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSignalBecomesARequest_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("logout") << int(SIGTERM);
        QTest::newRow("interrupt") << int(SIGINT);
        QTest::newRow("hang-up") << int(SIGHUP);
    }

    void aSignalBecomesARequest() {
        QFETCH(int, signalNumber);
        {
            TerminationSignals termination;
            QVERIFY(termination.isListening());
            QVERIFY(!hasDefaultAction(signalNumber));
            QSignalSpy requests(&termination, &TerminationSignals::terminationRequested);
            QCOMPARE(::kill(::getpid(), signalNumber), 0);
            QTRY_COMPARE(requests.count(), 1);
            QCOMPARE(requests.first().first().toInt(), signalNumber);
            // The next one of the same kind would end the process.
            QVERIFY(hasDefaultAction(signalNumber));
        }
        QVERIFY(hasDefaultAction(SIGTERM));
        QVERIFY(hasDefaultAction(SIGINT));
        QVERIFY(hasDefaultAction(SIGHUP));
    }

    // The program installs the handlers first thing, long before its event loop exists: a signal that
    // comes while it starts up is not lost and does not end it, but is answered once it listens.
    void aSignalDuringStartUpIsAnsweredOnceListening() {
        QVERIFY(TerminationSignals::installHandlers());
        QVERIFY(!hasDefaultAction(SIGTERM));
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
        {
            TerminationSignals termination;
            QVERIFY(termination.isListening());
            QSignalSpy requests(&termination, &TerminationSignals::terminationRequested);
            QTRY_COMPARE(requests.count(), 1);
            QCOMPARE(requests.first().first().toInt(), int(SIGTERM));
        }
        QVERIFY(hasDefaultAction(SIGTERM));
    }

    // A second listener would take the handlers from the first; it stays deaf instead.
    void oneListenerAtATime() {
        TerminationSignals first;
        TerminationSignals second;
        QVERIFY(first.isListening());
        QVERIFY(!second.isListening());
    }
};

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_TerminationSignals.moc"
