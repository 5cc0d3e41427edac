// The walks of folders that may stop answering: a walk held up in the kernel holds up nobody else, is not
// started again until it returns, and the threads it leaves behind stay few.

#include "detection/FolderWalkGate.h"
#include "detection/FolderWalkPool.h"

#include <QDir>
#include <QtTest/QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace tarnwell;
using namespace std::chrono_literals;

namespace {

// A folder that stops answering until the test lets it go, and how often a walk went into it.
struct Hang {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);

    // A walk that waits in `folder` (and any folder of `hung`) until released, and answers its
    // folder's name elsewhere.
    auto walk(const QStringList& hung) const {
        return [hung, released = released, entered = entered](const QString& folder) {
            if (hung.contains(folder)) {
                ++*entered;
                released.wait();
            }
            return folder + QStringLiteral(" listed");
        };
    }
    void letGo() { release.set_value(); }
};

FolderWalkGate::Limits shortLimits(int maxHeldUpWalks = FolderWalkGate::defaultMaxHeldUpWalks) {
    FolderWalkGate::Limits limits;
    // Far above what starting a thread takes on a loaded machine; the walks that hang wait it out.
    limits.timeLimit = 500ms;
    limits.maxHeldUpWalks = maxHeldUpWalks;
    return limits;
}

// The threads of this process.
int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// How many walks the calling thread has run, this one included.
int walksOnThisThread() {
    thread_local int walks = 0;
    return ++walks;
}

QList<std::optional<QString>> listed(std::initializer_list<const char*> folders) {
    QList<std::optional<QString>> results;
    for (const char* folder : folders) {
        if (folder)
            results.append(QString::fromLatin1(folder) + QStringLiteral(" listed"));
        else
            results.append(std::nullopt);
    }
    return results;
}

} // namespace

class FolderWalkGateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // First, while no other gate's threads are still ending.
    void waitingThreadsEndInTimeAndWithTheGate() {
        const int before = threadCount();
        const auto walk = [](const QString& folder) { return folder; };
        const QStringList folders{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
        {
            FolderWalkGate::Limits limits = shortLimits();
            limits.idleWalkerLifetime = 50ms;
            FolderWalkGate gate(limits);
            QCOMPARE(gate.walkEach<QString>(folders, walk).size(), 3);
            // Not handed another walk within their lifetime, the threads end.
            QTRY_COMPARE(threadCount(), before);
        }
        {
            FolderWalkGate::Limits limits = shortLimits();
            limits.maxIdleWalkers = 1;
            FolderWalkGate gate(limits);
            QCOMPARE(gate.walkEach<QString>(folders, walk).size(), 3);
            // One thread waits for a walk; the others end.
            QTRY_COMPARE(threadCount(), before + 1);
        }
        // The gate is gone: so is the thread that waited for its walks.
        QTRY_COMPARE(threadCount(), before);
    }

    void everyFolderAnswersInItsOrder() {
        FolderWalkGate gate(shortLimits());
        const Hang none;
        const quint64 mark = gate.mark();
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/a"), QStringLiteral("/b")}, none.walk({})),
                 listed({"/a", "/b"}));
        QVERIFY(gate.notAnsweringSince(mark).isEmpty());
        // Without a gate the walks run in turn on the caller's thread, with the same results.
        QCOMPARE(walkEachFolder<QString>(nullptr, {QStringLiteral("/a"), QStringLiteral("/b")}, none.walk({})),
                 listed({"/a", "/b"}));
    }

    void aFolderThatDoesNotAnswerIsLeftAloneUntilItsWalkReturns() {
        FolderWalkGate gate(shortLimits());
        Hang hang;
        const QStringList folders{QStringLiteral("/mnt/gone"), QStringLiteral("/home/models")};
        const quint64 first = gate.mark();
        // The folder that hangs gives nothing within the limit; the other answers all the same.
        QCOMPARE(gate.walkEach<QString>(folders, hang.walk({QStringLiteral("/mnt/gone")})),
                 listed({nullptr, "/home/models"}));
        QCOMPARE(gate.notAnsweringSince(first), QStringList{QStringLiteral("/mnt/gone")});

        // While the walk is held up the folder is not walked again, and says so again at once.
        const quint64 second = gate.mark();
        QVERIFY(second > first);
        QCOMPARE(gate.walkEach<QString>(folders, hang.walk({QStringLiteral("/mnt/gone")})),
                 listed({nullptr, "/home/models"}));
        QCOMPARE(hang.entered->load(), 1);
        QCOMPARE(gate.notAnsweringSince(second), QStringList{QStringLiteral("/mnt/gone")});

        // Once the held-up walk returns, the folder is walked again and answers.
        hang.letGo();
        const Hang none;
        QTRY_COMPARE(gate.walkEach<QString>(folders, none.walk({})), listed({"/mnt/gone", "/home/models"}));
        const quint64 third = gate.mark();
        QCOMPARE(gate.walkEach<QString>(folders, none.walk({})), listed({"/mnt/gone", "/home/models"}));
        QVERIFY(gate.notAnsweringSince(third).isEmpty());
    }

    void heldUpWalksStayFew() {
        FolderWalkGate gate(shortLimits(2));
        Hang hang;
        const QStringList hung{QStringLiteral("/x"), QStringLiteral("/y"), QStringLiteral("/z")};
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/x"), QStringLiteral("/y")}, hang.walk(hung)),
                 listed({nullptr, nullptr}));
        QCOMPARE(hang.entered->load(), 2);
        // Two walks held up: no third thread is spent, on any folder, until one returns; and a folder
        // whose walk could not start is not said to be the one that does not answer.
        const quint64 mark = gate.mark();
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/z"), QStringLiteral("/w")}, hang.walk(hung)),
                 listed({nullptr, nullptr}));
        QCOMPARE(hang.entered->load(), 2);
        QVERIFY(gate.notAnsweringSince(mark).isEmpty());
        // The folders whose own walks are held up still say so.
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/x"), QStringLiteral("/w")}, hang.walk(hung)),
                 listed({nullptr, nullptr}));
        QCOMPARE(gate.notAnsweringSince(mark), QStringList{QStringLiteral("/x")});

        hang.letGo();
        const Hang none;
        QTRY_COMPARE(gate.walkEach<QString>(hung, none.walk({})), listed({"/x", "/y", "/z"}));
    }

    // A walk whose result follows from its folder alone: while too many walks are held up, a healthy
    // folder keeps its last answer, and is never named for the others.
    void pastTheHeldUpWalksAFolderKeepsItsLastAnswer() {
        FolderWalkGate gate(shortLimits(2));
        const auto recalling = FolderWalkGate::WalkOptions::recallingLastAnswer();
        const auto answers = std::make_shared<std::atomic<int>>(0);
        const auto counting = [answers](const QString& folder) {
            return folder + QStringLiteral(" #") + QString::number(++*answers);
        };
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/home/models")}, counting, recalling),
                 QList<std::optional<QString>>{QStringLiteral("/home/models #1")});
        Hang hang;
        const QStringList hung{QStringLiteral("/mnt/a"), QStringLiteral("/mnt/b")};
        QCOMPARE(gate.walkEach<QString>(hung, hang.walk(hung)), listed({nullptr, nullptr}));

        for (int sample = 0; sample < 3; ++sample) {
            const quint64 mark = gate.mark();
            QCOMPARE(gate.walkEach<QString>({QStringLiteral("/home/models"), QStringLiteral("/home/new")},
                                            counting, recalling),
                     (QList<std::optional<QString>>{QStringLiteral("/home/models #1"), std::nullopt}));
            QVERIFY(gate.notAnsweringSince(mark).isEmpty());
        }
        // Another call site has no answer of this one's to recall, nor does a walk that does not ask.
        const auto other = [](const QString& folder) { return folder; };
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/home/models")}, other, recalling),
                 listed({nullptr}));
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/home/models")}, counting), listed({nullptr}));
        QCOMPARE(answers->load(), 1);

        // Once a thread is free again the folder is walked again.
        hang.letGo();
        QTRY_COMPARE(gate.walkEach<QString>({QStringLiteral("/home/other")}, other),
                     QList<std::optional<QString>>{QStringLiteral("/home/other")});
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/home/models")}, counting, recalling),
                 QList<std::optional<QString>>{QStringLiteral("/home/models #2")});
    }

    // Closing ends every wait at once and names nothing; no walk starts afterwards.
    void closingEndsEveryWait() {
        FolderWalkGate gate(shortLimits());
        gate.close();
        Hang hang;
        const quint64 mark = gate.mark();
        QCOMPARE(
            gate.walkEach<QString>({QStringLiteral("/mnt/gone")}, hang.walk({QStringLiteral("/mnt/gone")})),
            listed({nullptr}));
        QCOMPARE(hang.entered->load(), 0);
        QVERIFY(gate.notAnsweringSince(mark).isEmpty());

        FolderWalkGate::Limits patient = shortLimits();
        patient.timeLimit = 60s;
        FolderWalkGate waited(patient);
        std::future<QList<std::optional<QString>>> walking = std::async(std::launch::async, [&] {
            return waited.walkEach<QString>({QStringLiteral("/mnt/gone")},
                                            hang.walk({QStringLiteral("/mnt/gone")}));
        });
        QTRY_COMPARE(hang.entered->load(), 1);
        waited.close();
        // Far less than the minute the walk was given.
        QCOMPARE(walking.wait_for(20s), std::future_status::ready);
        QCOMPARE(walking.get(), listed({nullptr}));
        QVERIFY(waited.notAnsweringSince(mark).isEmpty());
        hang.letGo();
    }

    // A walk asked to run lowered runs at the walk threads' nice value, others at the process's.
    void loweredWalksRunLowered() {
        FolderWalkGate gate(shortLimits());
        const auto niceness = [](const QString&) { return getpriority(PRIO_PROCESS, id_t(gettid())); };
        const int own = getpriority(PRIO_PROCESS, id_t(gettid()));
        FolderWalkGate::WalkOptions lowered;
        lowered.lowered = true;
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(gate.walkEach<int>({QStringLiteral("/a")}, niceness, lowered),
                     QList<std::optional<int>>{std::max(own, folderWalkNiceValue)});
            QCOMPARE(gate.walkEach<int>({QStringLiteral("/a")}, niceness), QList<std::optional<int>>{own});
        }
    }

    void aThreadWhoseWalkReturnedTakesTheNext() {
        FolderWalkGate gate(shortLimits());
        const auto walk = [](const QString&) { return walksOnThisThread(); };
        QCOMPARE(gate.walkEach<int>({QStringLiteral("/a")}, walk), QList<std::optional<int>>{1});
        // The thread that walked /a waits for the next walk rather than ending.
        QCOMPARE(gate.walkEach<int>({QStringLiteral("/b")}, walk), QList<std::optional<int>>{2});
        // Walks at once still each have a thread of their own: the waiting one and a new one. Each waits
        // for the other to start, so the first cannot return and take the second as well.
        const auto started = std::make_shared<std::atomic<int>>(0);
        const auto together = [started](const QString&) {
            ++*started;
            const auto giveUp = std::chrono::steady_clock::now() + 400ms;
            while (started->load() < 2 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(1ms);
            return walksOnThisThread();
        };
        auto both = gate.walkEach<int>({QStringLiteral("/c"), QStringLiteral("/d")}, together);
        std::sort(both.begin(), both.end());
        QCOMPARE(both, (QList<std::optional<int>>{1, 3}));
    }

    void aThreadHeldUpIsNotHandedAnotherWalk() {
        FolderWalkGate gate(shortLimits());
        Hang hang;
        const Hang none;
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/b")}, none.walk({})), listed({"/b"}));
        // The thread waiting for a walk takes the one that hangs; the next walk needs a thread of its own.
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/mnt/gone")}, hang.walk({QStringLiteral("/mnt/gone")})),
                 listed({nullptr}));
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/b")}, none.walk({})), listed({"/b"}));
        hang.letGo();
    }

    void aWalkThatFailsFindsNothing() {
        FolderWalkGate gate(shortLimits());
        const quint64 mark = gate.mark();
        const auto failing = [](const QString&) -> QString { throw std::runtime_error("unreadable"); };
        QCOMPARE(gate.walkEach<QString>({QStringLiteral("/a")}, failing), listed({nullptr}));
        // It answered, with nothing: nothing is held up.
        QVERIFY(gate.notAnsweringSince(mark).isEmpty());
    }
};

QTEST_GUILESS_MAIN(FolderWalkGateTest)
#include "tst_FolderWalkGate.moc"
