/*
 * Checks TMemIniFile: parsing settings text into sections and keys, writing and deleting entries,
 * reading integers, and loading and saving a file. The Store helper builds an instance that starts
 * empty and does not read a file. It feeds text in through SetStrings and reads the resulting
 * lines back through GetStrings. Section and key lookups ignore case throughout. When a section
 * name recurs in another case, the first spelling is kept.
 */
#include "platform/rtl/MemIniFile.h"

#include "platform/rtl/AnsiText.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Store : public TMemIniFile
{
public:
    // The empty name together with the NoLoad tag gives an instance that starts with no content.
    Store() : TMemIniFile(QString(), NoLoad{}) {}
    // splitLines turns the text into lines before they are parsed as settings text.
    explicit Store(const QString &text) : Store() { SetStrings(kvt::splitLines(text)); }
    QStringList lines() const
    {
        QStringList list;
        GetStrings(list);
        return list;
    }
};

} // namespace

TEST(MemIniFile, ParsesTheSettingsTextRules)
{
    // The text mixes CR, LF and CRLF line ends. The line before any section is dropped and section
    // names are trimmed. Comment and empty lines are skipped, and keys and values are trimmed. A
    // line without '=' is kept as it stands, and a value runs from the first '='. The later
    // [CONNECTION] adds to the first section instead of making a new one.
    const Store store(QStringLiteral("dropped=before any section\r\n"
                                     "  [ Connection ]  \r\n"
                                     "; a comment\r\n"
                                     "\r\n"
                                     "\tServer =  srv01 \r"
                                     "bare line\n"
                                     "Port=1433\r\n"
                                     "Empty=\r\n"
                                     "eq=a=b\r\n"
                                     "[Other]\r\n"
                                     "x=1\r\n"
                                     "[CONNECTION]\r\n"
                                     "Database=praxis\r\n"));
    QStringList sections;
    store.ReadSections(sections);
    EXPECT_EQ(sections, (QStringList{QStringLiteral("Connection"), QStringLiteral("Other")}));
    QStringList values;
    store.ReadSectionValues(QStringLiteral("connection"), values);
    EXPECT_EQ(values, (QStringList{QStringLiteral("Server=srv01"), QStringLiteral("bare line"),
                                   QStringLiteral("Port=1433"), QStringLiteral("Empty="),
                                   QStringLiteral("eq=a=b"), QStringLiteral("Database=praxis")}));
    EXPECT_EQ(store.ReadString(QStringLiteral("CONNECTION"), QStringLiteral("SERVER"), QString()),
              QStringLiteral("srv01"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Connection"), QStringLiteral("eq"), QString()),
              QStringLiteral("a=b"));
    // An empty value still exists, so the empty string is returned rather than the default.
    EXPECT_EQ(store.ReadString(QStringLiteral("Connection"), QStringLiteral("Empty"), QStringLiteral("d")),
              QString());
    EXPECT_EQ(store.ReadString(QStringLiteral("Connection"), QStringLiteral("missing"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(store.ReadString(QStringLiteral("nope"), QStringLiteral("x"), QStringLiteral("d")),
              QStringLiteral("d"));
    // The key before any section was dropped while parsing, so the default comes back.
    EXPECT_EQ(store.ReadString(QStringLiteral("Connection"), QStringLiteral("dropped"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST(MemIniFile, WritesInCreationOrderAndReplacesInPlace)
{
    Store store;
    store.WriteString(QStringLiteral("B"), QStringLiteral("k1"), QStringLiteral("1"));
    store.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("Wert"));
    store.WriteString(QStringLiteral("B"), QStringLiteral("k2"), QStringLiteral("2"));
    // Writing to "b"/"K1" finds the existing B/k1 entry. It replaces that line where it stands and
    // takes the new key spelling.
    store.WriteString(QStringLiteral("b"), QStringLiteral("K1"), QStringLiteral("neu"));
    store.WriteInteger(QStringLiteral("A"), QStringLiteral("n"), -42);
    // Sections appear in the order they were first written, each followed by an empty line.
    EXPECT_EQ(store.lines(), (QStringList{QStringLiteral("[B]"), QStringLiteral("K1=neu"),
                                          QStringLiteral("k2=2"), QString(), QStringLiteral("[A]"),
                                          QStringLiteral("k=Wert"), QStringLiteral("n=-42"), QString()}));
    // Eight lines give eight CRLF pairs, so the last line is terminated too.
    EXPECT_EQ(kvt::joinLinesCrLf(store.lines()).count(QStringLiteral("\r\n")), 8);

    store.DeleteKey(QStringLiteral("b"), QStringLiteral("k1"));
    // Erasing a section also removes its trailing empty line.
    store.EraseSection(QStringLiteral("a"));
    EXPECT_EQ(store.lines(), (QStringList{QStringLiteral("[B]"), QStringLiteral("k2=2"), QString()}));
    EXPECT_TRUE(store.ValueExists(QStringLiteral("B"), QStringLiteral("K2")));
    EXPECT_FALSE(store.SectionExists(QStringLiteral("A")));
}

TEST(MemIniFile, ReadsIntegersInDecimalAndHexOrGivesTheDefault)
{
    struct Case
    {
        const char *text;
        int expected;
    };
    // "$" and "0x" mark hexadecimal, and hex text is read as 32 bits, so $FFFFFFFF gives -1. These
    // inputs give the default 99: a value outside the int range, trailing text, empty text, a lone
    // prefix, a fraction, or a space after the sign.
    const Case cases[] = {
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {"0x1F", 31},
        {"0XfF", 255},
        {"$10", 16},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 99},
        {"12abc", 99},
        {"", 99},
        {"0x", 99},
        {"$", 99},
        {"1.5", 99},
        {"- 1", 99},
        {"0x100000000", 99},
        {"ten", 99},
    };
    for (const Case &c : cases) {
        // A fresh store for each case, so no value carries over.
        Store store;
        store.WriteString(QStringLiteral("S"), QStringLiteral("v"), QString::fromLatin1(c.text));
        EXPECT_EQ(store.ReadInteger(QStringLiteral("s"), QStringLiteral("V"), 99), c.expected) << c.text;
    }
    Store empty;
    EXPECT_EQ(empty.ReadInteger(QStringLiteral("S"), QStringLiteral("v"), 7), 7);
}

TEST(MemIniFile, LoadsAFileWhenConstructedAndUpdatesItInAnsi)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.ini"));
    // The file is UTF-8 with a byte order mark. The constructor without NoLoad reads it straight
    // away.
    kvt::writeFileBytes(path, "\xEF\xBB\xBF[S]\r\nname=M\xC3\xBCller\r\n");
    TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("name"), QString()),
              QStringLiteral("Müller"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("ort"), QStringLiteral("Köln"));
    ini.UpdateFile();
    // UpdateFile writes without the mark and uses the ANSI code page, where ü and ö take one byte
    // each. Lines end in CRLF, and an empty line follows the section.
    EXPECT_EQ(kvt::readFileBytes(path), QByteArray("[S]\r\nname=M\xFCller\r\nort=K\xF6ln\r\n\r\n"));
}
