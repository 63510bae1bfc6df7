/*
 * Tests the mask matcher and the directory lister. matchesMask is checked case by case: * and ?
 * wildcards without regard to case (umlauts included), brackets taken literally, and a trailing
 * dot that limits the extension. listDirectory runs on real temporary folders and is checked for
 * hidden entries, ordering, mask filtering and a nonexistent path.
 */
#include "platform/os/DirListing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvt::os;

namespace {

TEST(DirListing, MasksMatchWithoutRegardToCase)
{
    // "*.*" matching README shows that the dot in such a mask does not require a dot in the name.
    // "[a]*" matching "[a].txt" shows that brackets are literal characters, not a character class.
    const struct
    {
        const char *name;
        const char *mask;
        bool match;
    } cases[] = {
        {"Daten.DBF", "*.dbf", true}, {"daten.dbf", "*.DBF", true}, {"daten.dbt", "*.dbf", false},
        {"README", "*.*", true},      {".hidden", "*", true},       {"a1.txt", "a?.txt", true},
        {"a12.txt", "a?.txt", false}, {"abc", "a*c", true},         {"abcd", "a*c", false},
        {"x.tar.gz", "*.gz", true},   {"Ärger.txt", "ä*", true},    {"[a].txt", "[a]*", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(matchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " " << c.mask;
}

// As on the original platform, a mask ending in a dot asks for names without an extension: "*."
// lists the files that have none.
TEST(DirListing, MaskEndingInADotMatchesNamesWithoutExtension)
{
    // The rows show the rule is more than "no dot in the name". "a.b*." still matches "a.bc",
    // where the dot is part of the mask, while "a*." rejects "a.b.c" and "*." rejects ".hidden".
    const struct
    {
        const char *name;
        const char *mask;
        bool match;
    } cases[] = {
        {"README", "*.", true},   {"Makefile", "*.", true},   {"daten.dbf", "*.", false},
        {".hidden", "*.", false}, {"x.tar.gz", "*.", false},  {"Daten", "d*.", true},
        {"ab", "a*.", true},      {"a.b.c", "a*.", false},    {"a.bc", "a.b*.", true},
        {"abc", "abc.", true},    {"abc.txt", "abc.", false}, {"abc", "a?c.", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(matchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " " << c.mask;

    QTemporaryDir dir;
    for (const char *name : {"README", "liesmich.txt", "LICENSE"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Only README and LICENSE lack an extension, so liesmich.txt is filtered out and the two
    // survivors come back in name order.
    const auto entries = listDirectory(dir.path(), QStringLiteral("*."));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(entries->at(0).name, QStringLiteral("LICENSE"));
    EXPECT_EQ(entries->at(1).name, QStringLiteral("README"));
}

TEST(DirListing, ListsHiddenEntriesInNameOrder)
{
    QTemporaryDir dir;
    for (const char *name : {"b.txt", "A.txt", ".hidden", "c.dbf"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Sub")));
    // With no mask, every entry is returned, including hidden files and folders. In plain
    // code-unit order "Sub" would precede "b.txt"; the expected list puts it last, which matches a
    // case-insensitive order.
    const auto entries = listDirectory(dir.path());
    ASSERT_TRUE(entries.has_value());
    QStringList names;
    for (const DirEntry &entry : *entries)
        names << entry.name + (entry.isDir ? QStringLiteral("/") : QString());
    EXPECT_EQ(names, (QStringList{".hidden", "A.txt", "b.txt", "c.dbf", "Sub/"}));

    const auto dbf = listDirectory(dir.path(), QStringLiteral("*.DBF"));
    ASSERT_TRUE(dbf.has_value());
    ASSERT_EQ(dbf->size(), 1u);
    EXPECT_EQ(dbf->front().name, QStringLiteral("c.dbf"));
    // A missing folder gives an empty optional, which is distinct from an existing folder with no
    // entries.
    EXPECT_FALSE(listDirectory(dir.filePath(QStringLiteral("missing"))).has_value());
}

} // namespace
