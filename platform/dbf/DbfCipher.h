#pragma once

// The engine's table encryption: AES-256 in counter mode, keyed from the table password with
// PBKDF2-HMAC-SHA256 and the salt stored in the table header. Every record and every memo block
// has its own counter sequence (its number and a domain letter form the nonce), so any record can
// be read or written on its own.

#include <QByteArray>
#include <QString>

#include <array>

namespace kvt::dbf {

class DbfCipher
{
public:
    enum class Domain : quint8
    {
        Record = 'R',
        Memo = 'M',
        Index = 'I'
    };

    DbfCipher(const QString &password, const QByteArray &salt);

    static QByteArray newSalt();

    // A value derived with the key, stored in the header to tell a wrong password at once.
    quint32 checkValue() const { return FCheck; }

    // Enciphers or deciphers (the same operation) len bytes of unit number `unit`.
    void apply(Domain domain, quint64 unit, char *data, qint64 len) const;

private:
    std::array<unsigned char, 32> FKey{};
    quint32 FCheck = 0;
};

} // namespace kvt::dbf
