/*
 * Tests the text-conversion helpers: code-page conversion with Windows-1252 as the default, the
 * raw byte-to-character mapping, UTF-16LE, byte-order-mark detection, line splitting and joining,
 * control-character trimming, and file reading and writing with their error types. setAnsiCodePage
 * changes what ansiCodePage later returns. The code-page test therefore checks that a rejected
 * value leaves the default in place.
 */
#include "platform/rtl/AnsiText.h"

#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvt;

TEST(AnsiText, Windows1252IsTheDefaultAndKeepsUmlautsAndEuro)
{
    EXPECT_EQ(ansiCodePage(), CP_WINDOWS_1252);
    const QString text = QStringLiteral("Grüße € Ä ß");
    const QByteArray bytes = toAnsi(text);
    // The e is written as \x65 because the preceding hex escape would otherwise absorb the letter.
    // € becomes 0x80, where Windows-1252 differs from Latin-1.
    EXPECT_EQ(bytes, QByteArray("Gr\xFC\xDF\x65 \x80 \xC4 \xDF"));
    EXPECT_EQ(fromAnsi(bytes), text);
}

TEST(AnsiText, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(toAnsi(QStringLiteral("a\u0100b\u4E2Dc")), QByteArray("a?b?c"));
    // a surrogate pair is two code units, each unmappable
    EXPECT_EQ(toAnsi(QString::fromUtf8("x\xF0\x9F\x98\x80y")), QByteArray("x??y"));
}

TEST(AnsiText, EveryByteSurvivesTheAnsiAndTheRawMapping)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    // fromAnsi followed by toAnsi restores all 256 bytes. Even bytes that Windows-1252 leaves
    // unassigned must therefore map to some character and back.
    EXPECT_EQ(toAnsi(fromAnsi(all)), all);
    const QString raw = bytesToRawText(all);
    ASSERT_EQ(raw.size(), 256);
    // The raw mapping gives each byte the character of the same number, so 0xE4 becomes U+00E4.
    EXPECT_EQ(raw[0xE4], QChar(0xE4));
    EXPECT_EQ(rawTextToBytes(raw), all);
}

TEST(AnsiText, OtherCodePagesComeFromTheSystemConverters)
{
    ASSERT_TRUE(isCodePageSupported(850));
    EXPECT_EQ(fromCodePage(QByteArray("\x84\x81\x94"), 850), QStringLiteral("äüö"));
    EXPECT_EQ(toCodePage(QStringLiteral("äüö"), 850), QByteArray("\x84\x81\x94"));
    EXPECT_FALSE(isCodePageSupported(4242));
    // An unsupported page throws and leaves the current code page unchanged.
    EXPECT_THROW(setAnsiCodePage(4242), EArgumentException);
    EXPECT_EQ(ansiCodePage(), CP_WINDOWS_1252);
}

TEST(AnsiText, Utf16LEKeepsEveryCodeUnit)
{
    QString text;
    for (char16_t c : {u'A', char16_t(0xD800), char16_t(0xFFFF), char16_t(0x000D), char16_t(0)})
        text.append(QChar(c));
    const QByteArray bytes = toUtf16LE(text);
    // Each code unit is written low byte first, lone surrogates and NUL included: 5 units give 10
    // bytes.
    EXPECT_EQ(bytes, QByteArray("A\0\0\xD8\xFF\xFF\r\0\0\0", 10));
    EXPECT_EQ(fromUtf16LE(bytes.constData(), bytes.size()), text);
    // an odd trailing byte is dropped
    EXPECT_EQ(fromUtf16LE(bytes.constData(), 3), QStringLiteral("A"));
}

TEST(AnsiText, ByteOrderMarkSelectsTheEncoding)
{
    struct Case
    {
        QByteArray bytes;
        TextEncoding encoding;
        QString text;
    };
    // A bare FF FE yields UTF-16LE with empty text, while a single FF is too short to be a mark
    // and decodes as the ANSI ÿ. Empty input falls back to ANSI.
    const Case cases[] = {
        {QByteArray("\xEF\xBB\xBF\xC3\xA4x"), TextEncoding::Utf8, QStringLiteral("äx")},
        {QByteArray("\xFF\xFE\xE4\x00x\x00", 6), TextEncoding::Utf16LE, QStringLiteral("äx")},
        {QByteArray("\xFE\xFF\x00\xE4\x00x", 6), TextEncoding::Utf16BE, QStringLiteral("äx")},
        {QByteArray("\xE4x"), TextEncoding::Ansi, QStringLiteral("äx")},
        {QByteArray("\xFF\xFE"), TextEncoding::Utf16LE, QString()},
        {QByteArray("\xFF"), TextEncoding::Ansi, QStringLiteral("ÿ")},
        {QByteArray(), TextEncoding::Ansi, QString()},
    };
    for (const Case &c : cases) {
        const DecodedText decoded = decodeText(c.bytes);
        EXPECT_EQ(decoded.encoding, c.encoding) << c.bytes.toHex().constData();
        EXPECT_EQ(decoded.text, c.text) << c.bytes.toHex().constData();
    }
}

TEST(AnsiText, SplitLinesFollowsTheStringListRules)
{
    struct Case
    {
        QString text;
        QStringList lines;
    };
    // A final line break adds no empty line: "a\r\n" gives one line and "a\r\n\r\n" gives two. CR,
    // LF and CR LF each end a line, so "\n\r" is two empty lines.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n\r\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("a\rb\nc\r\nd"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("\n\r"), {QString(), QString()}},
        {QStringLiteral("\r\n"), {QString()}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitLines(c.text), c.lines) << c.text.toStdString();
    // Every line ends with CR LF, which reverses the "a\r\n\r\n" split above.
    EXPECT_EQ(joinLinesCrLf({QStringLiteral("a"), QString()}), QStringLiteral("a\r\n\r\n"));
}

TEST(AnsiText, TrimControlRemovesBlanksAndControlCharacters)
{
    // Blanks, tabs, CR and other C0 control codes are cut from both ends. Inner blanks and the
    // no-break space U+00A0 stay.
    EXPECT_EQ(trimControl(QStringLiteral("\t\x01 a b \x1F\r")), QStringLiteral("a b"));
    EXPECT_EQ(trimControl(QStringLiteral(" \t ")), QString());
    EXPECT_EQ(trimControl(QStringLiteral("\u00A0x")), QStringLiteral("\u00A0x"));
}

TEST(AnsiText, FileErrorsNameTheFile)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("fehlt.ini"));
    try {
        // A missing file must raise EFOpenError that carries the path both in its message and as
        // FileName.
        readTextFile(missing);
        FAIL() << "no error";
    } catch (const EFOpenError &e) {
        EXPECT_TRUE(e.Message().contains(missing)) << e.what();
        EXPECT_EQ(e.FileName(), missing);
    }
    // a folder cannot be written as a file; a file in place of a parent folder neither
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path's parent is a regular file and cannot be used as a folder, so the write raises
    // EFCreateError.
    EXPECT_THROW(writeFileBytes(dir.filePath(QStringLiteral("blocker/x.ini")), "x"), EFCreateError);
}

TEST(AnsiText, WriteFileReplacesContentAtomically)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    writeFileBytes(path, "old");
    writeFileBytes(path, "new content");
    EXPECT_EQ(readFileBytes(path), QByteArray("new content"));
    // Only a.txt remains, so replacing the content leaves no temporary or backup file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")});
}
