#include "distribution/UpdateSignature.h"

#include "platform/linux/LibraryOnDemand.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace tarnwell {

namespace {

// The few calls of the cryptography library that check a signature, from the library opened the first
// time an update is checked (LibraryOnDemand): linked, it would stay resident for the whole run.
struct SignatureCalls {
    decltype(&::EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&::EVP_PKEY_free) freeKey = nullptr;
    decltype(&::EVP_MD_CTX_new) newContext = nullptr;
    decltype(&::EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&::EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&::EVP_DigestVerify) verify = nullptr;
};

// Null when the library or a call is missing: nothing can then be told valid.
const SignatureCalls* signatureCalls() {
    static const CallsOnDemand<SignatureCalls> crypto(
        TARNWELL_LIBCRYPTO_SONAME, [](LibraryOnDemand& library, SignatureCalls& calls) {
            library.find(calls.newRawPublicKey, "EVP_PKEY_new_raw_public_key");
            library.find(calls.freeKey, "EVP_PKEY_free");
            library.find(calls.newContext, "EVP_MD_CTX_new");
            library.find(calls.freeContext, "EVP_MD_CTX_free");
            library.find(calls.verifyInit, "EVP_DigestVerifyInit");
            library.find(calls.verify, "EVP_DigestVerify");
        });
    return crypto.calls();
}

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

    const SignatureCalls* crypto = signatureCalls();
    if (!crypto)
        return Result::invalid;
    std::unique_ptr<EVP_PKEY, decltype(crypto->freeKey)> key(
        crypto->newRawPublicKey(EVP_PKEY_ED25519, nullptr,
                                reinterpret_cast<const unsigned char*>(publicKey->constData()), 32),
        crypto->freeKey);
    std::unique_ptr<EVP_MD_CTX, decltype(crypto->freeContext)> context(crypto->newContext(), crypto->freeContext);
    if (!key || !context || crypto->verifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Result::invalid;
    const int verdict =
        crypto->verify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                       size_t(signature->size()), reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size()));
    return verdict == 1 ? Result::valid : Result::invalid;
}

} // namespace tarnwell
