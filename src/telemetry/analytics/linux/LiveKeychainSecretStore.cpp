#include "telemetry/analytics/linux/LiveKeychainSecretStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace tarnwell {

namespace {
// Runs a job to its end or to the time-out and calls `done` with whether it succeeded. A job that has
// not answered in time deletes itself once it does; it is never waited for again.
template <typename Done> void runJob(QKeychain::Job* job, std::chrono::milliseconds timeout, Done done) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        done(false);
        return;
    }
    done(job->error() == QKeychain::NoError);
    delete job;
}
} // namespace

std::optional<QByteArray> LiveKeychainSecretStore::read(const QString& service, const QString& account) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    std::optional<QByteArray> data;
    runJob(job, timeout_, [&](bool ok) {
        if (ok)
            data = job->binaryData();
    });
    return data;
}

bool LiveKeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setBinaryData(data);
    bool written = false;
    runJob(job, timeout_, [&](bool ok) { written = ok; });
    return written;
}

} // namespace tarnwell
