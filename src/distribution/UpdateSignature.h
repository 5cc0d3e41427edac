#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwell {

// Ed25519 signatures of update archives. The public key and the signature are base64 texts: 32 and
// 64 bytes once decoded.
class UpdateSignature {
public:
    enum class Result { valid, missing, invalid };
    static Result verify(const QByteArray& data, const QString& base64Signature,
                         const QString& base64PublicKey);
};

} // namespace tarnwell
