/*
 * Provides a Writer that appends to a caller's QByteArray and a Reader that walks a QByteArray by
 * position. The two mirror each other for unsigned LEB128 varints, zigzag signed numbers,
 * little-endian doubles, length-prefixed byte strings and the two-form texts. Each Reader method
 * calls need before touching input bytes and reports malformed data through fail as EReadError.
 */
#pragma once

// Byte-level reading and writing of the data packet (format in ClientDataSet.h): LEB128 and zigzag
// numbers, little-endian doubles, texts and byte strings. Internal to platform/data.

#include "platform/rtl/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <cstring>

namespace kvt::packet {

class Writer
{
public:
    explicit Writer(QByteArray &out) : FOut(out) {}

    void byte(quint8 b) { FOut.append(char(b)); }
    void varint(quint64 n)
    {
        // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300
        // becomes 0xAC 0x02.
        while (n >= 0x80) {
            byte(quint8(n | 0x80));
            n >>= 7;
        }
        byte(quint8(n));
    }
    // Maps 0, -1, 1, -2 to 0, 1, 2, 3. n >> 63 is all ones for a negative n, so -3 becomes (-6 as
    // unsigned) ^ all ones = 5.
    void zigzag(qint64 n) { varint((quint64(n) << 1) ^ quint64(n >> 63)); }
    void float64(double d)
    {
        quint64 bits = 0;
        // memcpy copies the double's bit pattern, and the bytes then go out least significant
        // first whatever the host byte order.
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i)
            byte(quint8(bits >> (8 * i)));
    }
    void bytes(const QByteArray &b)
    {
        varint(quint64(b.size()));
        FOut.append(b);
    }
    void text(const QString &s)
    {
        if (s.isValidUtf16()) {
            const QByteArray utf8 = s.toUtf8();
            // An even length marks UTF-8 and is twice the byte count: "ab" is written as varint 4
            // followed by 2 bytes.
            varint(quint64(utf8.size()) * 2);
            FOut.append(utf8);
        } else {
            // A lone surrogate has no UTF-8 form: keep the code units as they are.
            varint(quint64(s.size()) * 4 + 1);
            for (QChar c : s) {
                byte(quint8(c.unicode() & 0xFF));
                byte(quint8(c.unicode() >> 8));
            }
        }
    }

private:
    QByteArray &FOut;
};

class Reader
{
public:
    explicit Reader(const QByteArray &in) : FIn(in) {}

    // Being noreturn lets callers end non-void functions with fail and no return statement.
    [[noreturn]] static void fail(const QString &what)
    {
        throw EReadError(QStringLiteral("Ungültiges Datenpaket: %1").arg(what));
    }
    qsizetype left() const { return FIn.size() - FPos; }
    // The comparison is done in quint64, so a huge length from a varint is rejected before any
    // cast to qsizetype.
    void need(quint64 n) const
    {
        if (n > quint64(left()))
            fail(QStringLiteral("unerwartetes Ende der Daten"));
    }
    quint8 byte()
    {
        need(1);
        return quint8(FIn.at(FPos++));
    }
    quint64 varint()
    {
        quint64 n = 0;
        // At most ten bytes, for shifts 0 to 63; a tenth byte that still has its continuation bit
        // set raises "Zahl zu lang".
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = byte();
            n |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                return n;
        }
        fail(QStringLiteral("Zahl zu lang"));
    }
    qint64 zigzag()
    {
        const quint64 n = varint();
        // The inverse of Writer::zigzag: 5 gives 2 ^ -1 = -3.
        return qint64(n >> 1) ^ -qint64(n & 1);
    }
    double float64()
    {
        need(8);
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= quint64(quint8(FIn.at(FPos + i))) << (8 * i);
        FPos += 8;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    QByteArray bytes()
    {
        const quint64 n = varint();
        need(n);
        QByteArray b = FIn.mid(FPos, qsizetype(n));
        FPos += qsizetype(n);
        return b;
    }
    QString text()
    {
        const quint64 n = varint();
        if (n % 2 == 0) {
            need(n / 2);
            const char *utf8 = FIn.constData() + FPos;
            const qsizetype size = qsizetype(n / 2);
            FPos += size;
            // fromUtf8 drops a leading byte order mark; here it is a character of the value.
            if (size >= 3 && quint8(utf8[0]) == 0xEF && quint8(utf8[1]) == 0xBB && quint8(utf8[2]) == 0xBF) {
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
                return decoder(QByteArrayView(utf8, size));
            }
            return QString::fromUtf8(utf8, size);
        }
        const quint64 units = (n - 1) / 4;
        // Odd lengths must have the form 4k + 1 to name k code units; 3, for example, is rejected.
        if ((n - 1) % 4 != 0)
            fail(QStringLiteral("ungültige Textlänge"));
        need(units * 2);
        // Every code unit is assigned in the loop below, so no uninitialised storage remains.
        QString s(qsizetype(units), Qt::Uninitialized);
        for (quint64 i = 0; i < units; ++i)
            s[qsizetype(i)] = QChar(char16_t(quint8(FIn.at(FPos + qsizetype(2 * i))) |
                                             (quint8(FIn.at(FPos + qsizetype(2 * i + 1))) << 8)));
        FPos += qsizetype(units * 2);
        return s;
    }
    void raw(char *out, qsizetype n)
    {
        need(quint64(n));
        std::memcpy(out, FIn.constData() + FPos, size_t(n));
        FPos += n;
    }
    // The part of the packet that the next n bytes cover, read by a nested reader.
    QByteArray slice(quint64 n)
    {
        need(n);
        const QByteArray part = FIn.mid(FPos, qsizetype(n));
        FPos += qsizetype(n);
        return part;
    }

private:
    const QByteArray &FIn; // must outlive the reader
    qsizetype FPos = 0;
};

} // namespace kvt::packet
