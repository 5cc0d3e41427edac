#include "TlsTestServer.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace tarnwell::testing {

namespace {

QByteArray bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// A P-256 key and a certificate for 127.0.0.1 valid for a day, both as PEM.
std::pair<QByteArray, QByteArray> makeSelfSigned() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    for (const char* extension : {"IP:127.0.0.1", "critical,CA:TRUE"}) {
        const int nid = extension[0] == 'I' ? NID_subject_alt_name : NID_basic_constraints;
        X509_EXTENSION* made = X509V3_EXT_conf_nid(nullptr, &context, nid, extension);
        X509_add_ext(certificate, made, -1);
        X509_EXTENSION_free(made);
    }
    X509_sign(certificate, key, EVP_sha256());

    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO* certificateBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    std::pair<QByteArray, QByteArray> result{bioText(keyBio), bioText(certificateBio)};
    BIO_free(keyBio);
    BIO_free(certificateBio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

} // namespace

TlsTestServer::TlsTestServer() {
    const auto [keyPem, certificatePem] = makeSelfSigned();
    key_ = QSslKey(keyPem, QSsl::Ec);
    certificate_ = QSslCertificate(certificatePem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate_);
    configuration.setPrivateKey(key_);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
    connect(&server_, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection())
            serve(static_cast<QSslSocket*>(socket));
    });
}

QUrl TlsTestServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void TlsTestServer::serve(QSslSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine[1]) : QString();
        requested_.append(path);
        const Route route = routes_.value(path, Route{404, {}});
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(route.status) +
                            " X\r\nContent-Length: " + QByteArray::number(route.body.size()) +
                            "\r\nConnection: close\r\n\r\n" + route.body;
        socket->write(answer);
        socket->disconnectFromHost();
    });
}

Ed25519TestKey::Ed25519TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

Ed25519TestKey::~Ed25519TestKey() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

QString Ed25519TestKey::publicKeyBase64() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &size);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(size)).toBase64());
}

QString Ed25519TestKey::sign(const QByteArray& data) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t size = sizeof signature;
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(data.constData()),
                   size_t(data.size()));
    EVP_MD_CTX_free(context);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), int(size)).toBase64());
}

} // namespace tarnwell::testing
