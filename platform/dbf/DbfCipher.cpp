/*
 * Derives an AES-256 key and a 32-bit check value from a password and salt with
 * PBKDF2-HMAC-SHA256, and enciphers or deciphers byte ranges in place with AES-256-CTR. newSalt
 * supplies the 8 random bytes for a new table, the constructor turns password and salt into key
 * material, and apply can then run for any unit at any time.
 */
#include "platform/dbf/DbfCipher.h"

#include "platform/rtl/Exceptions.h"

#include <QtEndian>

#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kvt::dbf {
namespace {

constexpr int kIterations = 20000;

struct CtxDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

DbfCipher::DbfCipher(const QString &password, const QByteArray &salt)
{
    const QByteArray pw = password.toUtf8();
    // One PBKDF2 run gives 36 bytes: bytes 0..31 become the key, bytes 32..35 the check value read
    // little-endian.
    unsigned char out[36];
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          kIterations, EVP_sha256(), sizeof out, out) != 1)
        throw EApolloError(QStringLiteral("Schlüssel für die Verschlüsselung kann nicht gebildet werden."));
    std::copy(out, out + 32, FKey.begin());
    FCheck = qFromLittleEndian<quint32>(out + 32);
}

QByteArray DbfCipher::newSalt()
{
    QByteArray salt(8, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        throw EApolloError(QStringLiteral("Zufallszahlen für die Verschlüsselung nicht verfügbar."));
    return salt;
}

void DbfCipher::apply(Domain domain, quint64 unit, char *data, qint64 len) const
{
    if (len <= 0)
        return;
    unsigned char iv[16] = {};
    iv[0] = quint8(domain);
    // Bytes 9..15 start at zero, so each domain and unit pair begins its own counter sequence at
    // block 0.
    qToBigEndian<quint64>(unit, iv + 1); // bytes 1..8: unit; bytes 9..15: block counter
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    int outLen = 0;
    auto *buf = reinterpret_cast<unsigned char *>(data);
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, FKey.data(), iv) == 1;
    // In counter mode enciphering in place is safe.
    for (qint64 done = 0; ok && done < len;) {
        // EVP_EncryptUpdate takes an int length, so data is fed in slices of at most 1 GiB. A 3
        // GiB buffer makes three calls, and the context carries the counter from one call to the
        // next.
        const int chunk = int(qMin<qint64>(len - done, 1 << 30));
        ok = EVP_EncryptUpdate(ctx.get(), buf + done, &outLen, buf + done, chunk) == 1;
        done += chunk;
    }
    if (!ok)
        throw EApolloError(QStringLiteral("Fehler bei der Verschlüsselung."));
}

} // namespace kvt::dbf
