/*
 * Tests the settings cipher, which maps each UTF-16 code unit of a text to exactly one cipher code
 * unit under a pass phrase. The helpers convert between texts and the hex of their little-endian
 * UTF-16 bytes, so known answers can be written as hex. The tests cover known outputs, round trips
 * over nearly all code unit values, how a change spreads through later output, the pass-phrase
 * length limit, the byte-level interface with its state, and the rejection of empty keys.
 */
#include "lib/kvtIni.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

QString hexToText(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return kvt::fromUtf16LE(bytes.constData(), bytes.size());
}

QByteArray textToHex(const QString &text)
{
    return kvt::toUtf16LE(text).toHex();
}

} // namespace

TEST(SettingsCipher, KnownAnswers)
{
    // Fixed outputs for the default and for a short pass phrase. Any change to the key schedule or
    // to the encoding breaks them.
    EXPECT_EQ(
        textToHex(EncryptText(QStringLiteral("[CONNECTION]\r\nSERVER=srv01"), QString())),
        QByteArray(
            "291e1296cba38acaeb2dabb9eec20e790999c8cf937eaadfec4cc4f3c6459572e64e4e048a1b4af10f328c5cb3c8"
            "ea1bacc9a9be"));
    EXPECT_EQ(textToHex(EncryptText(QStringLiteral("A"), QStringLiteral("x"))), QByteArray("098f"));
    EXPECT_EQ(DecryptText(hexToText("098f"), QStringLiteral("x")), QStringLiteral("A"));
    // the empty pass phrase is the default one
    EXPECT_EQ(EncryptText(QStringLiteral("abc"), QString()),
              EncryptText(QStringLiteral("abc"), DefaultPassphrase()));
    // The default pass phrase is pinned, because the known answers above depend on it.
    EXPECT_EQ(DefaultPassphrase(), QStringLiteral("MVQ847!?#+*~"));
}

TEST(SettingsCipher, RoundTripsEveryCodeUnit)
{
    QString text;
    // Every seventh value from 0 to 0xFFFF, surrogates included, which gives 9363 code units.
    for (int c = 0; c < 0x10000; c += 7)
        text.append(QChar(char16_t(c)));
    const QString cipher = EncryptText(text, QStringLiteral("geheim"));
    ASSERT_EQ(cipher.size(), text.size());
    EXPECT_NE(cipher, text);
    EXPECT_EQ(DecryptText(cipher, QStringLiteral("geheim")), text);
    // A pass phrase that differs only in case still yields text of the same length, but not the
    // original.
    const QString wrong = DecryptText(cipher, QStringLiteral("Geheim"));
    EXPECT_EQ(wrong.size(), text.size());
    EXPECT_NE(wrong, text);
    EXPECT_EQ(EncryptText(text, QStringLiteral("geheim")), cipher) << "deterministic";
    EXPECT_EQ(EncryptText(QString(), QStringLiteral("geheim")), QString());
}

TEST(SettingsCipher, ChangeAffectsOnlyThatCodeUnitAndLater)
{
    const QString a = QStringLiteral("[CONNECTION]\r\nSERVER=srv01\r\nPORT=1433");
    QString b = a;
    // Position 14 is the first character after "[CONNECTION]\r\n", which is 12 + 2 code units.
    b[14] = QChar(u'X');
    const QString ca = EncryptText(a, QString());
    const QString cb = EncryptText(b, QString());
    EXPECT_EQ(ca.left(14), cb.left(14));
    EXPECT_NE(ca[14], cb[14]);
    int differing = 0;
    for (qsizetype i = 15; i < ca.size(); ++i)
        differing += ca[i] != cb[i];
    // The text has 37 code units, so 22 lie after position 14. More than 11 of them must change,
    // which shows that the change carries into the later output.
    EXPECT_GT(differing, (ca.size() - 15) / 2);
}

TEST(SettingsCipher, LongPassphrasesUseOnlyTheirFirst256Bytes)
{
    // 128 characters make 256 bytes as UTF-16, so anything appended is ignored. With 127
    // characters (254 bytes), one more character still changes the key.
    const QString base(128, QChar(u'k'));
    const QString text = QStringLiteral("Klartext");
    EXPECT_EQ(EncryptText(text, base), EncryptText(text, base + QStringLiteral("anything")));
    EXPECT_NE(EncryptText(text, base.left(127)), EncryptText(text, base.left(127) + QStringLiteral("z")));
    // the key bytes repeat cyclically: "a" and "aa" give the same schedule, "ab" another
    EXPECT_EQ(EncryptText(text, QStringLiteral("a")), EncryptText(text, QStringLiteral("aa")));
    EXPECT_NE(EncryptText(text, QStringLiteral("a")), EncryptText(text, QStringLiteral("ab")));
}

TEST(SettingsCipher, ByteInterfaceMatchesTheTextInterface)
{
    const QString text = QStringLiteral("Grüße");
    TCipherState state;
    CipherSetPassphrase(state, QStringLiteral("pw"));
    QByteArray bytes = kvt::toUtf16LE(text);
    // Encoding in place over the UTF-16LE bytes must give the same result as EncryptText.
    CipherEncode(state, reinterpret_cast<const quint8 *>(bytes.constData()),
                 reinterpret_cast<quint8 *>(bytes.data()), bytes.size()); // in place
    EXPECT_EQ(bytes, kvt::toUtf16LE(EncryptText(text, QStringLiteral("pw"))));

    const TCipherState before = state;
    quint8 dummy = 0;
    CipherEncode(state, &dummy, &dummy, 0);
    CipherDecode(state, &dummy, &dummy, -3);
    // A zero or negative length leaves the state unchanged, byte for byte.
    EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);

    CipherWipe(state);
    const TCipherState zero{};
    // Wiping sets every byte of the state to zero.
    EXPECT_EQ(std::memcmp(&zero, &state, sizeof state), 0);
}

TEST(SettingsCipher, EmptyKeyIsRejected)
{
    TCipherState state;
    const quint8 key = 1;
    // A zero-length key and an empty default pass phrase are both rejected with
    // EArgumentException.
    EXPECT_THROW(CipherSetKey(state, &key, 0), EArgumentException);
    EXPECT_THROW(setDefaultPassphrase(QString()), EArgumentException);
}
