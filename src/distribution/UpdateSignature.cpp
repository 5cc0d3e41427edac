#include "distribution/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace tarnwell {

namespace {
struct PKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::optional<QByteArray> decodedBase64(const QString& text, qsizetype expectedSize) {
    const auto result =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != expectedSize)
        return std::nullopt;
    return result.decoded;
}
} // namespace

UpdateSignature::Result UpdateSignature::verify(const QByteArray& data, const QString& base64Signature,
                                                const QString& base64PublicKey) {
    if (base64Signature.trimmed().isEmpty())
        return Result::missing;
    const std::optional<QByteArray> signature = decodedBase64(base64Signature, 64);
    const std::optional<QByteArray> publicKey = decodedBase64(base64PublicKey, 32);
    if (!signature || !publicKey)
        return Result::invalid;

    std::unique_ptr<EVP_PKEY, PKeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey->constData()), 32));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Result::invalid;
    const int verdict =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                         size_t(signature->size()), reinterpret_cast<const unsigned char*>(data.constData()),
                         size_t(data.size()));
    return verdict == 1 ? Result::valid : Result::invalid;
}

} // namespace tarnwell
