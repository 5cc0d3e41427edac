#include "telemetry/analytics/CaptureAnalyticsClient.h"

#include "platform/Clock.h"
#include "telemetry/TelemetryTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <functional>
#include <utility>

namespace tarnwell {

// Lives on the client's thread; everything below runs there.
class CaptureAnalyticsClient::Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<TelemetryTransport> transport) : transport_(std::move(transport)) {}

    void setup(const ProductAnalyticsConfiguration& configuration) {
        configuration_ = configuration;
        // The caller's identifier when it gives one; else one of our own, kept across set-ups if asked.
        if (!configuration_.anonymousID.isEmpty())
            anonymousID_ = configuration_.anonymousID;
        else if (anonymousID_.isEmpty() || !configuration_.reuseAnonymousID)
            anonymousID_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QUrl host(configuration_.host);
        endpoint_ = host.isValid() && !host.host().isEmpty() ? host.resolved(QUrl(QStringLiteral("/batch/")))
                                                             : QUrl();
        queue_.clear();
        ++generation_;
        active_ = true;
        if (!timer_) {
            timer_ = new QTimer(this);
            QObject::connect(timer_, &QTimer::timeout, this, [this] { sendAll(); });
        }
        timer_->start(configuration_.flushInterval);
    }

    void enqueue(ProductAnalyticsEvent event) {
        if (!active_)
            return;
        queue_.append(std::move(event));
        while (queue_.size() > qMax(1, configuration_.maxQueueSize))
            queue_.removeFirst();
        if (queue_.size() >= qMax(1, configuration_.flushAt))
            sendAll();
    }

    // Sends the queue in batches; true when it is empty afterwards. A request waits in an event loop of
    // its own, where the timer, new events, a set-up or a close may run: the batch in flight is taken
    // out of the queue first, and a send that is already under way is left to drain the queue.
    bool sendAll() {
        if (sending_)
            return false;
        sending_ = true;
        bool sent = true;
        while (sent && active_ && !queue_.isEmpty()) {
            const qsizetype count = qMin<qsizetype>(queue_.size(), qMax(1, configuration_.maxBatchSize));
            const QList<ProductAnalyticsEvent> batch = queue_.mid(0, count);
            queue_.remove(0, count);
            const quint64 generation = generation_;
            sent = sendBatch(batch);
            // A failed batch is kept for the next try unless the client was closed or set up afresh.
            if (!sent && active_ && generation == generation_) {
                queue_ = batch + queue_;
                while (queue_.size() > qMax(1, configuration_.maxQueueSize))
                    queue_.removeFirst();
            }
        }
        sending_ = false;
        const bool emptied = sent && queue_.isEmpty();
        for (const auto& waiter : std::exchange(waiters_, {}))
            waiter(emptied);
        return emptied;
    }
    // A flush: `done` learns whether the queue was emptied, after the send under way if there is one.
    void flush(std::function<void(bool)> done) {
        if (sending_)
            waiters_.append(std::move(done));
        else
            done(sendAll());
    }
    void close() {
        sendAll();
        active_ = false;
        ++generation_;
        queue_.clear();
        if (timer_)
            timer_->stop();
    }

private:
    bool sendBatch(const QList<ProductAnalyticsEvent>& events) {
        if (!TelemetryTransport::isAllowedDestination(endpoint_))
            return true; // nowhere to send: the batch is dropped, never sent in the clear
        QJsonArray batch;
        for (ProductAnalyticsEvent event : events) {
            if (configuration_.beforeSend)
                event = configuration_.beforeSend(std::move(event));
            QJsonObject properties = QJsonObject::fromVariantMap(event.properties);
            properties.insert(QStringLiteral("distinct_id"), anonymousID_);
            batch.append(
                QJsonObject{{QStringLiteral("event"), event.name},
                            {QStringLiteral("distinct_id"), anonymousID_},
                            {QStringLiteral("uuid"), event.uuid},
                            {QStringLiteral("timestamp"), event.timestamp.toString(Qt::ISODateWithMs)},
                            {QStringLiteral("properties"), properties}});
        }
        HttpRequest request;
        request.method = "POST";
        request.url = endpoint_;
        request.headers = {{"Content-Type", "application/json"}};
        request.timeout = std::chrono::seconds(15);
        request.maxBodyBytes = 64 * 1024;
        request.body = QJsonDocument(QJsonObject{{QStringLiteral("api_key"), configuration_.apiKey},
                                                 {QStringLiteral("batch"), batch}})
                           .toJson(QJsonDocument::Compact);
        const auto response = transport_->send(request);
        if (!response)
            return false;
        // A refused batch (4xx other than throttling) would be refused again: it is dropped.
        return response->status != 429 && response->status < 500;
    }

    std::shared_ptr<TelemetryTransport> transport_;
    ProductAnalyticsConfiguration configuration_;
    QString anonymousID_;
    QUrl endpoint_;
    QList<ProductAnalyticsEvent> queue_;
    QTimer* timer_ = nullptr;
    bool active_ = false;
    bool sending_ = false;
    QList<std::function<void(bool)>> waiters_;
    quint64 generation_ = 0;
};

CaptureAnalyticsClient::CaptureAnalyticsClient(std::shared_ptr<TelemetryTransport> transport,
                                               const Clock& clock)
    : clock_(clock), worker_(new Worker(std::move(transport))) {
    thread_.setObjectName(QStringLiteral("analytics-client"));
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

CaptureAnalyticsClient::~CaptureAnalyticsClient() {
    thread_.quit();
    thread_.wait();
}

void CaptureAnalyticsClient::setup(const ProductAnalyticsConfiguration& configuration) {
    QMetaObject::invokeMethod(worker_, [worker = worker_, configuration] { worker->setup(configuration); });
}

void CaptureAnalyticsClient::capture(const QString& event, const QVariantMap& properties) {
    ProductAnalyticsEvent built;
    built.name = event;
    built.properties = properties;
    built.properties.insert(QStringLiteral("$lib"), libraryName());
    built.properties.insert(QStringLiteral("$lib_version"), QStringLiteral(TARNWELL_VERSION));
    built.properties.insert(QStringLiteral("$os_name"), QStringLiteral("Linux"));
    built.properties.insert(QStringLiteral("$os_version"), QSysInfo::productVersion());
    built.properties.insert(QStringLiteral("$process_person_profile"), false);
    built.timestamp = clock_.now();
    built.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QMetaObject::invokeMethod(worker_, [worker = worker_, built] { worker->enqueue(built); });
}

bool CaptureAnalyticsClient::flush(std::chrono::milliseconds wait) {
    auto done = std::make_shared<QSemaphore>();
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(worker_, [worker = worker_, done, delivered] {
        worker->flush([done, delivered](bool emptied) {
            *delivered = emptied;
            done->release();
        });
    });
    if (wait.count() <= 0)
        return false;
    return done->tryAcquire(1, int(wait.count())) && *delivered;
}

void CaptureAnalyticsClient::close() {
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->close(); });
}

} // namespace tarnwell
