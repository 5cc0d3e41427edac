#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace tarnwell {

// Answers like Ollama's local server on 127.0.0.1 from recorded bodies: GET /api/ps, /api/tags and
// /api/version, and POST /api/generate with keep_alive 0 and no prompt, which unloads a model so the
// next /api/ps no longer lists it. Anything else gets the error Ollama would give. One request per
// connection. Main thread.
class StandinOllamaServer : public QObject {
    Q_OBJECT

public:
    struct Bodies {
        QByteArray ps;
        QByteArray tags;
        QByteArray version;
    };

    explicit StandinOllamaServer(Bodies bodies, QObject* parent = nullptr);
    ~StandinOllamaServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port is taken.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

    // The names of the models unloaded so far, in order.
    const QStringList& unloaded() const { return unloaded_; }

Q_SIGNALS:
    void modelUnloaded(const QString& name);

private:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
    };

    void accept();
    void read(QTcpSocket* socket);
    Response answer(const QByteArray& method, const QByteArray& path, const QByteArray& body);
    Response generate(const QByteArray& body);
    QByteArray runningModels() const;
    bool knows(const QString& name) const;

    Bodies bodies_;
    QJsonArray running_;
    QStringList unloaded_;
    QTcpServer* server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

} // namespace tarnwell
