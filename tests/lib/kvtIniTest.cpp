/*
 * Tests TKVTini, a settings store that holds sections of key=value lines and keeps them either as
 * plain text or enciphered. Stores are built from text with CreateFromTEXT, from a file with
 * CreateFromFile or the path constructor, and written back with SaveText or Save. On reading,
 * IsEncryptedText decides which form a text has; on writing, EncipherForStorage adjusts the cipher
 * text so that this decision still holds. Stores are compared by their full line lists, and the
 * file tests run in a fresh temporary folder per test.
 */
#include "lib/kvtIni.h"

#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

// Section name shared by the sample store and the tests that read it back.
const QString kConnection = QStringLiteral("CONNECTION");

// Reaches the protected decision and the guard.
class IniProbe : public TKVTini
{
public:
    using TKVTini::EncipherForStorage;
    using TKVTini::IsEncryptedText;
};

// GetStrings gives the whole store as lines, including section headers and the blank line after
// each section, so equal lists mean equal sections, keys, values and order.
QStringList allLines(const TMemIniFile &ini)
{
    QStringList lines;
    ini.GetStrings(lines);
    return lines;
}

// Builds a fresh store on each call, so tests use it both as the source and as the expected
// content. The second section's name and value hold umlauts to show how each encoding writes them.
std::unique_ptr<TKVTini> sampleStore()
{
    auto ini = TKVTini::CreateFromTEXT(QString(), QString());
    ini->WriteString(kConnection, QStringLiteral("PROVIDERNAME"), QStringLiteral("SQL Server"));
    ini->WriteString(kConnection, QStringLiteral("SERVER"), QStringLiteral("srv01\\Praxis"));
    ini->WriteInteger(kConnection, QStringLiteral("PORT"), 1433);
    ini->WriteString(QStringLiteral("Ärzte"), QStringLiteral("Name"), QStringLiteral("Dr. Müller"));
    return ini;
}

// Each test gets its own temporary folder, and path joins a file name onto it.
class KVTiniFiles : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST(KVTini, PlainOrCipherDecision)
{
    struct Case
    {
        QStringList lines;
        bool encrypted;
    };
    // From the cases, any of these makes the text plain: a blank or whitespace-only line, a line
    // whose first non-blank character is '[', or a ';' behind a control character. No lines at
    // all, key=value lines only, or a ']' that does not start the line leave it cipher text.
    const Case cases[] = {
        {{}, true},
        {{QStringLiteral("a=1"), QStringLiteral("b=2")}, true},
        {{QStringLiteral("a=1"), QStringLiteral(" \t")}, false},
        {{QStringLiteral("x"), QStringLiteral("  [S]")}, false},
        {{QStringLiteral("\x01;comment")}, false},
        {{QStringLiteral("x]")}, true},
    };
    // Joining the lines with '|' names the failing case in the message.
    for (const Case &c : cases)
        EXPECT_EQ(IniProbe::IsEncryptedText(c.lines), c.encrypted) << c.lines.join(u'|').toStdString();
}

TEST(KVTini, TextOfKeyValueLinesOnlyIsTakenForCipherText)
{
    // With no section header and no blank line, nothing marks this text as plain, so it is
    // deciphered as cipher text and yields no sections.
    auto ini = TKVTini::CreateFromTEXT(QStringLiteral("SERVER=a\r\nPORT=1"), QString());
    EXPECT_TRUE(ini->IsEncrypted());
    QStringList sections;
    ini->ReadSections(sections);
    EXPECT_TRUE(sections.isEmpty());
}

TEST(KVTini, SaveTextPlainGivesTheSettingsLines)
{
    auto ini = TKVTini::CreateFromTEXT(QString(), QString());
    ini->WriteString(kConnection, QStringLiteral("PROVIDERNAME"), QStringLiteral("MySQL"));
    ini->WriteInteger(kConnection, QStringLiteral("PORT"), 3306);
    // SaveText(false) writes each section header, then its keys in the order written, then a blank
    // line, all ending in CR LF. The integer 3306 is stored as its decimal text.
    EXPECT_EQ(ini->SaveText(false, QString()),
              QStringLiteral("[CONNECTION]\r\nPROVIDERNAME=MySQL\r\nPORT=3306\r\n\r\n"));
}

TEST(KVTini, EncipheredTextRoundTrips)
{
    const auto ini = sampleStore();
    // An empty pass phrase enciphers with the default one. The result ends in CR LF like a file
    // line and does not show the section names.
    const QString cipher = ini->SaveText(true, QString());
    EXPECT_TRUE(cipher.endsWith(QStringLiteral("\r\n")));
    EXPECT_FALSE(cipher.contains(QStringLiteral("CONNECTION")));
    const auto back = TKVTini::CreateFromTEXT(cipher, QString());
    EXPECT_TRUE(back->IsEncrypted());
    EXPECT_EQ(allLines(*back), allLines(*ini));
    // Text returns the cipher text the store was read from, here the same text SaveText produced.
    EXPECT_EQ(back->Text(), cipher);

    // Another pass phrase gives another cipher text, and reading with that same phrase restores
    // the lines.
    const QString withPhrase = ini->SaveText(true, QStringLiteral("anders"));
    EXPECT_NE(withPhrase, cipher);
    EXPECT_EQ(allLines(*TKVTini::CreateFromTEXT(withPhrase, QStringLiteral("anders"))), allLines(*ini));
}

TEST_F(KVTiniFiles, PlainFileStartingWithASectionIsReadAsPlainText)
{
    // A plain file: it starts with a section line, and the single byte for ä has no BOM and is
    // read as ANSI. A line without '=' lies between the two keys that are read.
    kvt::writeFileBytes(path("tvx.con"), "[CONNECTION]\r\nSERVER=srv\xE4\r\nno separator\r\nPORT=0x10\r\n");
    TKVTini ini(path("tvx.con"));
    EXPECT_FALSE(ini.IsEncrypted());
    // Section and key names are matched without regard to case.
    EXPECT_EQ(ini.ReadString(QStringLiteral("connection"), QStringLiteral("server"), QString()),
              QStringLiteral("srvä"));
    // ReadInteger accepts the 0x prefix, so 0x10 gives 16.
    EXPECT_EQ(ini.ReadInteger(kConnection, QStringLiteral("PORT"), 0), 16);
    EXPECT_EQ(ini.FileName(), path("tvx.con"));
    // Text stays empty for a store read as plain text.
    EXPECT_TRUE(ini.Text().isEmpty());
}

TEST_F(KVTiniFiles, ByteOrderMarksOfPlainFiles)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // No BOM means ANSI, and the BOMs for UTF-8, UTF-16LE and UTF-16BE pick those decodings; the
    // cases also mix CR LF, LF and CR line ends. The byte counts are given because the UTF-16
    // literals contain zero bytes: 2 BOM bytes plus 12 two-byte characters make 26, and 2 plus 11
    // make 24 where there is no LF.
    const Case cases[] = {
        {"ansi.ini", QByteArray("[S]\r\nk=\xC4rzte\r\n")},
        {"utf8.ini", QByteArray("\xEF\xBB\xBF[S]\nk=\xC3\x84rzte\n")},
        {"utf16le.ini", QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xC4\0r\0z\0t\0e\0", 26)},
        {"utf16be.ini", QByteArray("\xFE\xFF\0[\0S\0]\0\r\0k\0=\0\xC4\0r\0z\0t\0e", 24)},
    };
    for (const Case &c : cases) {
        kvt::writeFileBytes(path(c.name), c.bytes);
        TKVTini ini(path(c.name));
        EXPECT_FALSE(ini.IsEncrypted()) << c.name;
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()),
                  QStringLiteral("Ärzte"))
            << c.name;
    }
}

TEST_F(KVTiniFiles, SaveWritesPlainAnsiOrUtf16Cipher)
{
    const auto ini = sampleStore();
    // Plain saving writes ANSI bytes with CR LF line ends: Ä becomes 0xC4, ü becomes 0xFC, and the
    // backslash in the server name stays as it is.
    ini->Save(TSaveType::stPlainText, QString(), path("plain.ini"));
    EXPECT_EQ(
        kvt::readFileBytes(path("plain.ini")),
        QByteArray("[CONNECTION]\r\nPROVIDERNAME=SQL Server\r\nSERVER=srv01\\Praxis\r\nPORT=1433\r\n\r\n"
                   "[\xC4rzte]\r\nName=Dr. M\xFCller\r\n\r\n"));

    // Cipher saving writes a UTF-16LE BOM followed by the same text SaveText(true) gives for the
    // same pass phrase, so enciphering the same store twice gives the same result.
    ini->Save(TSaveType::stEncryptedText, QString(), path("cipher.ini"));
    const QByteArray bytes = kvt::readFileBytes(path("cipher.ini"));
    const QString cipher = ini->SaveText(true, QString());
    EXPECT_EQ(bytes, QByteArray("\xFF\xFE", 2) + kvt::toUtf16LE(cipher));
    // The closing CR LF appears as UTF-16LE code units.
    EXPECT_TRUE(bytes.endsWith(QByteArray("\r\0\n\0", 4)));

    // The constructor takes no pass phrase, yet it reads this file because the file was saved with
    // the default phrase.
    TKVTini back(path("cipher.ini"));
    EXPECT_TRUE(back.IsEncrypted());
    EXPECT_EQ(allLines(back), allLines(*ini));
}

TEST_F(KVTiniFiles, PassPhraseAndSaveWithoutChange)
{
    sampleStore()->Save(TSaveType::stEncryptedText, QStringLiteral("Praxis2026"), path("secret.ini"));
    // With the default pass phrase the file is still recognised as cipher text, but deciphering
    // gives other lines.
    const auto wrong = TKVTini::CreateFromFile(path("secret.ini"), QString());
    EXPECT_TRUE(wrong->IsEncrypted());
    EXPECT_NE(allLines(*wrong), allLines(*sampleStore()));

    const auto right = TKVTini::CreateFromFile(path("secret.ini"), QStringLiteral("Praxis2026"));
    EXPECT_EQ(allLines(*right), allLines(*sampleStore()));

    // stWithoutChange keeps the cipher form; an empty pass phrase means the default one
    right->Save(TSaveType::stWithoutChange, QString());
    // This read with the default pass phrase gets the content back only because the save above
    // enciphered with the default phrase instead of Praxis2026.
    TKVTini reread(path("secret.ini"));
    EXPECT_TRUE(reread.IsEncrypted());
    EXPECT_EQ(allLines(reread), allLines(*sampleStore()));

    // a plain store stays plain
    kvt::writeFileBytes(path("plain.ini"), "[A]\r\nx=1\r\n");
    TKVTini plain(path("plain.ini"));
    plain.WriteString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2"));
    plain.Save(TSaveType::stWithoutChange, QString());
    // The new key is appended to section A, and the file is rewritten plain, ending with the
    // section's blank line.
    EXPECT_EQ(kvt::readFileBytes(path("plain.ini")), QByteArray("[A]\r\nx=1\r\ny=2\r\n\r\n"));
}

TEST_F(KVTiniFiles, MissingFileGivesAnEmptyStoreThatSavesEnciphered)
{
    // A missing file gives an empty store in cipher form, so the first save enciphers.
    TKVTini ini(path("none.ini"));
    EXPECT_TRUE(ini.IsEncrypted());
    EXPECT_TRUE(allLines(ini).isEmpty());
    ini.Save(TSaveType::stWithoutChange, QString());
    // Enciphering an empty store leaves only the closing CR LF: 2 BOM bytes plus 2 UTF-16LE code
    // units make 6 bytes.
    EXPECT_EQ(kvt::readFileBytes(path("none.ini")), QByteArray("\xFF\xFE\r\0\n\0", 6));
    ini.UpdateFile(); // does nothing
    EXPECT_EQ(kvt::readFileBytes(path("none.ini")).size(), 6);
}

TEST_F(KVTiniFiles, EncipheredFileSpreadOverSeveralLinesKeepsItsContentAsText)
{
    // cipher text that contains a line break code unit somewhere in the middle
    const QString plain = QStringLiteral("[S]\r\nk=Wert mit etwas mehr Text, damit ein Umbruch vorkommt");
    QString cipher;
    QString phrase;
    // Tries up to 200000 pass phrases to find a cipher text that splits into exactly two lines,
    // has no line end at its close and still passes as cipher text, so that the break lies inside
    // the cipher.
    for (int i = 0; i < 200000; ++i) {
        phrase = QStringLiteral("p%1").arg(i);
        cipher = EncryptText(plain, phrase);
        const QStringList lines = kvt::splitLines(cipher);
        if (lines.size() == 2 && !cipher.endsWith(u'\r') && !cipher.endsWith(u'\n') &&
            IniProbe::IsEncryptedText(lines))
            break;
        // Cleared so that the assertion below fails when no phrase fits.
        cipher.clear();
    }
    ASSERT_FALSE(cipher.isEmpty()) << "no sample found";
    // Written as a file would be: a UTF-16LE BOM, the cipher text and a closing CR LF.
    kvt::writeFileBytes(path("multi.ini"),
                        QByteArray("\xFF\xFE", 2) + kvt::toUtf16LE(cipher + QStringLiteral("\r\n")));
    const auto ini = TKVTini::CreateFromFile(path("multi.ini"), phrase);
    EXPECT_TRUE(ini->IsEncrypted());
    // The inner line break stays part of the cipher text instead of splitting it into separate
    // lines.
    EXPECT_EQ(ini->Text(), cipher + QStringLiteral("\r\n"));
    // mid(7) skips the 7 characters of '[S]', CR, LF and 'k=', leaving the value.
    EXPECT_EQ(ini->ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), plain.mid(7));
}

TEST(KVTini, GuardKeepsCipherTextReadable)
{
    // Search pass phrases whose plain cipher text would be misread: one ending in CR or LF, and one
    // whose first line looks like a section or comment line.
    const QString plain = QStringLiteral("[CONNECTION]\r\nSERVER=srv01\r\nPORT=1433");
    QString trailing;
    QString leading;
    // Stops once both kinds of phrase are found, or after 400000 tries.
    for (int i = 0; i < 400000 && (trailing.isEmpty() || leading.isEmpty()); ++i) {
        const QString phrase = QStringLiteral("pw%1").arg(i);
        const QString cipher = EncryptText(plain, phrase);
        if (trailing.isEmpty() && (cipher.endsWith(u'\r') || cipher.endsWith(u'\n')))
            trailing = phrase;
        // A first character of '[' or ';' would make the reader take the cipher text for a plain
        // section or comment line.
        if (leading.isEmpty() && (cipher.front() == u'[' || cipher.front() == u';'))
            leading = phrase;
    }
    ASSERT_FALSE(trailing.isEmpty());
    ASSERT_FALSE(leading.isEmpty());

    auto source = TKVTini::CreateFromTEXT(plain, QString());
    for (const QString &phrase : {trailing, leading}) {
        // unguarded, the reader would not get the store back
        const auto broken =
            TKVTini::CreateFromTEXT(EncryptText(plain, phrase) + QStringLiteral("\r\n"), phrase);
        // Raw EncryptText plus a line end shows what unguarded storage would look like, and
        // reading it back does not restore the store.
        EXPECT_NE(allLines(*broken), allLines(*source)) << phrase.toStdString();

        // SaveText(true) goes through the guard, so with the same pass phrases the text now reads
        // back as cipher text with all its lines.
        const QString stored = source->SaveText(true, phrase);
        const auto back = TKVTini::CreateFromTEXT(stored, phrase);
        EXPECT_TRUE(back->IsEncrypted()) << phrase.toStdString();
        EXPECT_EQ(allLines(*back), allLines(*source)) << phrase.toStdString();
    }
    // an ordinary text is enciphered unchanged
    EXPECT_EQ(IniProbe::EncipherForStorage(plain, QString()), EncryptText(plain, QString()));
}

TEST_F(KVTiniFiles, ImportCountsValuesAndSkipsTheImportSection)
{
    // The [kvtIni] section only names the destination file under FILE and is not imported, which
    // leaves three values: a1, a2 and b1.
    const QString source = QStringLiteral("[kvtIni]\r\nFILE=C:\\TVX\\ziel.ini\r\n"
                                          "[A]\r\na1=1\r\na2=zwei\r\n"
                                          "[B]\r\nb1=drei\r\n");
    auto target = TKVTini::CreateFromTEXT(QStringLiteral("[A]\r\na2=alt\r\nkeep=x\r\n"), QString());
    // Import overwrites a2 in place, keeps keep, appends a1 to section A and adds section B. The
    // count includes every imported value, whether new or replaced.
    EXPECT_EQ(target->ImportFromTEXT(source, QString()), 3);
    EXPECT_EQ(allLines(*target), (QStringList{QStringLiteral("[A]"), QStringLiteral("a2=zwei"),
                                              QStringLiteral("keep=x"), QStringLiteral("a1=1"), QString(),
                                              QStringLiteral("[B]"), QStringLiteral("b1=drei"), QString()}));
    // getDestinationFileFromImportText reads FILE from the [kvtIni] section without importing
    // anything.
    EXPECT_EQ(TKVTini::getDestinationFileFromImportText(source, QString()),
              QStringLiteral("C:\\TVX\\ziel.ini"));

    // the same from an enciphered file
    const auto sourceStore = TKVTini::CreateFromTEXT(source, QString());
    // The import file is enciphered with its own pass phrase, which ImportFromFile and
    // getDestinationFileFromImportFile both need to read it.
    sourceStore->Save(TSaveType::stEncryptedText, QStringLiteral("imp"), path("import.ini"));
    auto fromFile = TKVTini::CreateFromTEXT(QString(), QString());
    EXPECT_EQ(fromFile->ImportFromFile(path("import.ini"), QStringLiteral("imp")), 3);
    // Looking up 'b' and 'B1' finds B and b1, because names ignore case.
    EXPECT_EQ(fromFile->ReadString(QStringLiteral("b"), QStringLiteral("B1"), QString()),
              QStringLiteral("drei"));
    EXPECT_EQ(TKVTini::getDestinationFileFromImportFile(path("import.ini"), QStringLiteral("imp")),
              QStringLiteral("C:\\TVX\\ziel.ini"));
    // A missing import file gives an empty destination rather than an exception.
    EXPECT_EQ(TKVTini::getDestinationFileFromImportFile(path("fehlt.ini"), QString()), QString());
}

TEST_F(KVTiniFiles, DamagedFilesGiveAStoreNotACrash)
{
    QByteArray garbage;
    // Fills 4099 bytes from a fixed formula, so the garbage is the same on every run.
    for (int i = 0; i < 4099; ++i)
        garbage.append(char((i * 7919) & 0xFF));
    // The damaged samples are a bare BOM, UTF-16 with an odd byte count, a UTF-16BE BOM with a
    // single byte after it, a UTF-8 BOM before a UTF-16 BOM, the garbage, and zero bytes.
    const QByteArray samples[] = {
        QByteArray("\xFF\xFE", 2),
        QByteArray("\xFF\xFE\x41", 3),
        QByteArray("\xFF\xFE\x41\x00\x42", 5),
        QByteArray("\xFE\xFF\x00", 3),
        QByteArray("\xEF\xBB\xBF\xFF\xFE", 5),
        garbage,
        QByteArray(17, '\0'),
    };
    int n = 0;
    for (const QByteArray &bytes : samples) {
        const QString file = path("bad") + QString::number(n++);
        kvt::writeFileBytes(file, bytes);
        // Only the absence of an exception is checked, and the first 8 bytes in hex name the
        // failing sample.
        EXPECT_NO_THROW({
            TKVTini ini(file);
            QStringList sections;
            ini.ReadSections(sections);
        }) << bytes.left(8).toHex().constData();
    }
}

TEST_F(KVTiniFiles, FileErrorsAreGermanAndNameTheFile)
{
    const auto ini = sampleStore();
    // The folder in this path is never created, so the file cannot be created inside it.
    const QString target = path("gibt-es-nicht/x.ini");
    try {
        ini->Save(TSaveType::stPlainText, QString(), target);
        FAIL() << "no error";
    } catch (const EFCreateError &e) {
        // The message is German, starts with 'Datei "' and names the target file.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Datei \""))) << e.what();
        EXPECT_TRUE(e.Message().contains(target)) << e.what();
    }
    // A store made from text has no file name, so saving without one throws the same exception.
    EXPECT_THROW(ini->Save(TSaveType::stPlainText, QString()), EFCreateError)
        << "store from a text has no file";

    // an existing file whose content cannot be read
    if (QFile::exists(QStringLiteral("/proc/self/clear_refs"))) {
        EXPECT_THROW(TKVTini(QStringLiteral("/proc/self/clear_refs")), EFOpenError);
    }
}
