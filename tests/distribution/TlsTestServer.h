#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QStringList>
#include <QUrl>

namespace tarnwell::testing {

// An https server on 127.0.0.1 for tests, with a self-signed certificate made when it starts (trust
// it through certificate()). It runs on the caller's event loop, so the code under test must be
// asynchronous. Each path answers with a status and a body; every requested path is recorded.
class TlsTestServer : public QObject {
    Q_OBJECT
public:
    TlsTestServer();

    QUrl url(const QString& path) const;
    QSslCertificate certificate() const { return certificate_; }
    void setRoute(const QString& path, QByteArray body, int status = 200) { routes_[path] = {status, body}; }
    QStringList requestedPaths() const { return requested_; }

private:
    struct Route {
        int status = 200;
        QByteArray body;
    };
    void serve(QSslSocket* socket);

    QSslServer server_;
    QSslCertificate certificate_;
    QSslKey key_;
    QMap<QString, Route> routes_;
    QStringList requested_;
};

// An Ed25519 key pair made for one test: the base64 public key and a signer of base64 signatures.
class Ed25519TestKey {
public:
    Ed25519TestKey();
    ~Ed25519TestKey();
    Ed25519TestKey(const Ed25519TestKey&) = delete;
    Ed25519TestKey& operator=(const Ed25519TestKey&) = delete;

    QString publicKeyBase64() const;
    QString sign(const QByteArray& data) const;

private:
    void* key_ = nullptr;
};

} // namespace tarnwell::testing
