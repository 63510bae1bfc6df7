/*
 * Tests the engine's index tags, stored in kunden.kvx. Tags must follow appends, edits, deletions,
 * Pack and Reindex, and Seek must find only exact keys of each key type. An index made stale or
 * damaged by other programs is rebuilt or dropped on open, and a second opener sees keys added by
 * another. The file also covers key width, keys a record cannot give, and memo keys. The helpers
 * walk the current order with GoTop and Skip and so move the cursor.
 */
#include "DbfTestSupport.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

QStringList namesInOrder(DbfTable &t)
{
    QStringList names;
    for (t.GoTop(); !t.Eof(); t.Skip(1))
        names << t.GetValue(QStringLiteral("NAME")).toString();
    return names;
}

// Walks from GoBottom back with Skip(-1) until Bof, giving the order reversed.
QStringList namesBackwards(DbfTable &t)
{
    QStringList names;
    for (t.GoBottom(); !t.Bof(); t.Skip(-1))
        names << t.GetValue(QStringLiteral("NAME")).toString();
    return names;
}

// Record numbers in the order of the current tag.
std::vector<quint32> recordsInOrder(DbfTable &t)
{
    std::vector<quint32> records;
    for (t.GoTop(); !t.Eof(); t.Skip(1))
        records.push_back(t.RecNo());
    return records;
}

} // namespace

TEST(DbfIndex, TagFollowsAppendEditDeleteAndPack)
{
    TableFolder folder;
    folder.createPeople();
    // The names are appended in the order Dora, Anna, Carl, so record numbers differ from the
    // sorted order.
    auto t = folder.open(QStringLiteral("kunden.dbf"), true);
    for (const char *n : {"Dora", "Anna", "Carl"})
        addPerson(*t, QString::fromLatin1(n), 1, 0, true, QDate());
    // IndexTag returns the new tag's number, 1. TagArea finds it by name whatever the case, and
    // SetOrder returns the previous order, 0 for record order.
    EXPECT_EQ(t->IndexTag(QString(), QStringLiteral("name"), QStringLiteral("UPPER(NAME)"), 0, false), 1);
    EXPECT_EQ(t->TagArea(QStringLiteral("NAME")), 1);
    EXPECT_EQ(t->SetOrder(1), 0);
    EXPECT_EQ(t->IndexOrd(), 1);
    EXPECT_EQ(namesInOrder(*t), QStringList({"Anna", "Carl", "Dora"}));

    // The key is UPPER(NAME), so lowercase bert sorts between Anna and Carl, and Seek must be
    // given the upper-case key, DORA.
    addPerson(*t, QStringLiteral("bert"), 1, 0, true, QDate());
    EXPECT_EQ(namesInOrder(*t), QStringList({"Anna", "bert", "Carl", "Dora"}));
    ASSERT_TRUE(t->Seek(QStringLiteral("DORA")));
    // Renaming the found record, Dora, to Aaron moves it to the front once committed.
    t->SetValue("NAME", QStringLiteral("Aaron"));
    t->Commit();
    EXPECT_EQ(namesInOrder(*t), QStringList({"Aaron", "Anna", "bert", "Carl"}));
    EXPECT_EQ(namesBackwards(*t), QStringList({"Carl", "bert", "Anna", "Aaron"}));
    ASSERT_TRUE(t->Seek(QStringLiteral("ANNA")));
    // While ShowDeleted is off, a deleted record is left out of the order and of Seek. Pack then
    // removes it, leaving three records.
    t->Delete();
    t->setShowDeleted(false);
    EXPECT_EQ(namesInOrder(*t), QStringList({"Aaron", "bert", "Carl"}));
    EXPECT_FALSE(t->Seek(QStringLiteral("ANNA")));
    t->setShowDeleted(true);
    t->Pack();
    EXPECT_EQ(t->QueryRecCount(), 3u);
    EXPECT_EQ(namesInOrder(*t), QStringList({"Aaron", "bert", "Carl"}));
    t->Reindex();
    EXPECT_EQ(namesInOrder(*t), QStringList({"Aaron", "bert", "Carl"}));
    t->SetOrder(0);
    // In record order Aaron is record 1 (formerly Dora), followed by Carl and bert.
    EXPECT_EQ(namesInOrder(*t), QStringList({"Aaron", "Carl", "bert"}));
    t->Close();

    // The saved index is used as it stands: reopening does not rewrite it.
    const QString indexFile = folder.path(QStringLiteral("kunden.kvx"));
    ASSERT_TRUE(QFileInfo::exists(indexFile));
    // The index bytes are read before reopening and compared after Close: using the tag must leave
    // the file unchanged byte for byte.
    const QByteArray saved = kvt::readFileBytes(indexFile);
    auto again = folder.open(QStringLiteral("kunden.dbf"), true);
    again->SetOrder(again->TagArea(QStringLiteral("NAME")));
    EXPECT_EQ(namesInOrder(*again), QStringList({"Aaron", "bert", "Carl"}));
    again->Close();
    EXPECT_EQ(kvt::readFileBytes(indexFile), saved);
}

TEST(DbfIndex, SeekFindsExactKeysOfEveryType)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    // Record i, from 1 to 41, gets NAME i as six digits, ALTER i and GEBOREN 2000-01-01 plus i
    // days.
    for (int i = 1; i <= 41; ++i)
        addPerson(*t, QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), i, i * 0.5, i % 2,
                  QDate(2000, 1, 1).addDays(i));
    t->IndexTag(QString(), QStringLiteral("ALTER"), QStringLiteral("ALTER"), 0, false);
    t->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("NAME"), 0, false);
    // The last argument true makes DATUM descending. TEXT combines STR(ALTER, 3) with NAME.
    t->IndexTag(QString(), QStringLiteral("DATUM"), QStringLiteral("GEBOREN"), 0, true);
    t->IndexTag(QString(), QStringLiteral("TEXT"), QStringLiteral("STR(ALTER, 3) + NAME"), 0, false);
    EXPECT_EQ(t->GetIndexNames(), QStringList({"ALTER", "NAME", "DATUM", "TEXT"}));

    t->SetOrder(t->TagArea(QStringLiteral("ALTER")));
    // Numeric keys are sought as text. 42 is past the largest key, so the miss ends at Eof.
    EXPECT_TRUE(t->Seek(QStringLiteral("41")));
    EXPECT_EQ(t->RecNo(), 41u);
    EXPECT_FALSE(t->Seek(QStringLiteral("42")));
    EXPECT_TRUE(t->Eof());
    t->GoBottom();
    EXPECT_EQ(t->GetValue("ALTER").toInt(), 41);

    t->SetOrder(t->TagArea(QStringLiteral("NAME")));
    EXPECT_TRUE(t->Seek(QStringLiteral("000007")));
    EXPECT_EQ(t->RecNo(), 7u);
    EXPECT_FALSE(t->Seek(QStringLiteral("00000"))); // exact keys, no partial match

    // Descending, so the top is record 41 with the latest date. 2000-01-11 is 2000-01-01 plus 10
    // days, i.e. record 10, and Skip(1) moves towards earlier dates, to record 9.
    t->SetOrder(t->TagArea(QStringLiteral("DATUM")));
    t->GoTop();
    EXPECT_EQ(t->RecNo(), 41u); // descending
    EXPECT_TRUE(t->Seek(QDate(2000, 1, 11).toString(QStringLiteral("yyyyMMdd"))));
    EXPECT_EQ(t->RecNo(), 10u);
    t->Skip(1);
    EXPECT_EQ(t->RecNo(), 9u);

    t->SetOrder(t->TagArea(QStringLiteral("TEXT")));
    // Record 12's key is STR(12, 3), i.e. ' 12', followed by its name 000012.
    EXPECT_TRUE(t->Seek(QStringLiteral(" 12000012")));
    EXPECT_EQ(t->RecNo(), 12u);

    // SetOrder to a tag that does not exist raises, Seek in record order raises, and IndexTag
    // refuses a malformed key expression.
    EXPECT_THROW(t->SetOrder(9), EApolloError);
    t->SetOrder(0);
    EXPECT_THROW(t->Seek(QStringLiteral("1")), EApolloError);
    EXPECT_THROW(t->IndexTag(QString(), QStringLiteral("X"), QStringLiteral("NAME +"), 0, false),
                 EApolloError);
}

TEST(DbfIndex, StaleOrDamagedIndexIsRebuiltFromTheTable)
{
    TableFolder folder;
    const QString file = folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        for (const char *n : {"Anna", "Bernd", "Clara"})
            addPerson(*t, QString::fromLatin1(n), 1, 0, true, QDate());
        t->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("NAME"), 0, false);
    }
    // 32 bytes of table header, six 32-byte field descriptors and one terminator byte come before
    // the first record. With 53 taken as the record length, adding it reaches the second record,
    // Bernd, and one more byte skips its deletion flag to reach the NAME bytes.
    const int header = 32 + 32 * 6 + 1;
    // Another program renames Bernd to Zora without knowing our index.
    QByteArray bytes = kvt::readFileBytes(file);
    bytes.replace(header + 53 + 1, 5, QByteArray("Zora "));
    kvt::writeFileBytes(file, bytes);
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        t->SetOrder(1);
        EXPECT_FALSE(t->Seek(QStringLiteral("Bernd")));
        EXPECT_TRUE(t->Seek(QStringLiteral("Zora")));
        EXPECT_EQ(namesInOrder(*t), QStringList({"Anna", "Clara", "Zora"}));
    }
    // Damaged entries: the definition survives, the keys are rebuilt.
    const QString indexFile = folder.path(QStringLiteral("kunden.kvx"));
    QByteArray index = kvt::readFileBytes(indexFile);
    // Flipping bits in a byte near the end of the index file damages key entries while the tag
    // definition still reads, as the ASSERT on TagArea shows.
    index[index.size() - 6] = char(index[index.size() - 6] ^ 0x55);
    kvt::writeFileBytes(indexFile, index);
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        ASSERT_EQ(t->TagArea(QStringLiteral("NAME")), 1);
        t->SetOrder(1);
        EXPECT_EQ(namesInOrder(*t), QStringList({"Anna", "Clara", "Zora"}));
    }
    // Garbage instead of an index: the table still opens, without tags.
    kvt::writeFileBytes(indexFile, QByteArray(100, 'x'));
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    EXPECT_TRUE(t->GetIndexNames().isEmpty());
}

// b opens and selects the tag before a appends Berta, and b's Seek must still find the key a
// added, in record 2.
TEST(DbfIndex, SharedOpenerSeesKeysAppendedByAnother)
{
    TableFolder folder;
    folder.createPeople();
    auto a = folder.open(QStringLiteral("kunden.dbf"));
    addPerson(*a, QStringLiteral("Anna"), 1, 0, true, QDate());
    a->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("NAME"), 0, false);
    auto b = folder.open(QStringLiteral("kunden.dbf"));
    b->SetOrder(1);
    addPerson(*a, QStringLiteral("Berta"), 2, 0, true, QDate());
    EXPECT_TRUE(b->Seek(QStringLiteral("Berta")));
    EXPECT_EQ(b->RecNo(), 2u);
}

// A character key is as wide as its expression can get, not as the longest key when the tag was made.
TEST(DbfIndex, KeyWidthFollowsTheExpressionNotTheData)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"), true);
    // The tags are made on the still empty table, so their key width must come from the
    // expressions: TRIM(NAME) as wide as NAME, MIX three letters plus eight date digits.
    t->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("TRIM(NAME)"), 0, false);
    t->IndexTag(QString(), QStringLiteral("MIX"), QStringLiteral("UPPER(LEFT(NAME, 3)) + DTOS(GEBOREN)"), 0,
                false);
    for (const char *n : {"Anton", "Anna", "Berta"})
        addPerson(*t, QString::fromLatin1(n), 1, 0, true, QDate(2000, 1, 1));
    for (const bool reindexed : {false, true}) {
        SCOPED_TRACE(reindexed ? "after Reindex" : "maintained");
        if (reindexed)
            t->Reindex();
        t->SetOrder(t->TagArea(QStringLiteral("NAME")));
        EXPECT_EQ(namesInOrder(*t), QStringList({"Anna", "Anton", "Berta"}));
        ASSERT_TRUE(t->Seek(QStringLiteral("Anton")));
        EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Anton"));
        // 'Ant' is only a prefix of Anton's key and misses, both in the maintained tag and after
        // Reindex.
        EXPECT_FALSE(t->Seek(QStringLiteral("Ant")));
        t->SetOrder(t->TagArea(QStringLiteral("MIX")));
        ASSERT_TRUE(t->Seek(QStringLiteral("BER20000101")));
        EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Berta"));
    }
}

// A key that a record cannot give (a division by 0): the change that needs it is refused before
// anything is written and dropped; an opener drops such a tag of a stale index, keeping the others.
TEST(DbfIndex, KeyThatARecordCannotGiveIsRefused)
{
    TableFolder folder;
    const QString file = folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"), true);
        addPerson(*t, QStringLiteral("Anna"), 4, 0, true, QDate());
        addPerson(*t, QStringLiteral("Bernd"), 0, 0, true, QDate());
        // Bernd's ALTER of 0 makes 100 / ALTER divide by zero, so the tag cannot be built and none
        // is left behind.
        EXPECT_THROW(t->IndexTag(QString(), QStringLiteral("QUOTE"), QStringLiteral("100 / ALTER"), 0, false),
                     EApolloError);
        EXPECT_TRUE(t->GetIndexNames().isEmpty());
        // Bernd is the current record here; with ALTER 5 both tags can be built.
        t->SetValue("ALTER", 5);
        t->IndexTag(QString(), QStringLiteral("ALTER"), QStringLiteral("ALTER"), 0, false);
        t->IndexTag(QString(), QStringLiteral("QUOTE"), QStringLiteral("100 / ALTER"), 0, false);

        // Commit refuses the 0, and the record keeps its committed 5.
        t->SetValue("ALTER", 0);
        EXPECT_THROW(t->Commit(), EApolloError);
        EXPECT_EQ(t->GetValue("ALTER").toInt(), 5); // the refused change is dropped
        t->SetValue("ALTER", 2);
        t->Commit();
        // A blank appended record has ALTER 0, so AppendBlank raises, the count stays 2 and Bernd
        // stays current.
        EXPECT_THROW(t->AppendBlank(), EApolloError); // a blank ALTER is 0
        EXPECT_EQ(t->QueryRecCount(), 2u);
        EXPECT_EQ(t->GetValue("ALTER").toInt(), 2);
        // Tag 1 sorts by ALTER, putting Bernd (2) before Anna (4). Tag 2 sorts by 100 / ALTER,
        // putting Anna (25) before Bernd (50).
        const std::vector<std::vector<quint32>> expected = {{2, 1}, {1, 2}};
        for (int tag : {1, 2}) {
            t->SetOrder(tag);
            EXPECT_EQ(recordsInOrder(*t), expected[std::size_t(tag - 1)]) << "tag " << tag;
        }
    }
    // Another program sets Bernd's ALTER to 0 without knowing our index.
    const int header = 32 + 32 * 6 + 1;
    QByteArray bytes = kvt::readFileBytes(file);
    // ALTER follows the 20 bytes of NAME, so this writes '  0' into Bernd's three ALTER digits. On
    // open the QUOTE tag cannot be rebuilt for Bernd and is dropped, while ALTER is rebuilt with
    // Bernd's 0 first.
    bytes.replace(header + 53 + 1 + 20, 3, QByteArray("  0"));
    kvt::writeFileBytes(file, bytes);
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    EXPECT_EQ(t->GetIndexNames(), QStringList({"ALTER"}));
    t->SetOrder(1);
    EXPECT_EQ(recordsInOrder(*t), (std::vector<quint32>{2, 1}));
}

// A memo is written at SetValue, in place when the new text fits its blocks: the key the record
// had when it was committed still leaves the tag, also after a second edit moved the memo.
TEST(DbfIndex, MemoKeyFollowsEveryEdit)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"), true);
    addPerson(*t, QStringLiteral("Anna"), 1, 0, true, QDate(), QStringLiteral("kurz"));
    addPerson(*t, QStringLiteral("Bernd"), 2, 0, true, QDate(), QStringLiteral("zweiter"));
    t->IndexTag(QString(), QStringLiteral("NOTIZ"), QStringLiteral("NOTIZ"), 0, false);
    t->SetOrder(1);
    t->Go(1);
    // Anna's memo is written twice before one Commit, first in place and then into a new block.
    // The tag must still remove 'kurz', the key from the last commit.
    t->SetValue("NOTIZ", QStringLiteral("anders"));  // fits the old block
    t->SetValue("NOTIZ", QString(200, QChar(u'x'))); // needs a new one
    t->Commit();
    EXPECT_EQ(recordsInOrder(*t), (std::vector<quint32>{1, 2}));
    t->Go(2);
    // Bernd's 'zweiter' becomes 'anders', which sorts before Anna's run of x, so the order turns
    // to 2, 1.
    t->SetValue("NOTIZ", QStringLiteral("anders"));
    t->Commit();
    // Checked in the open table and again after Close and Open, so the keys stored in the index
    // file are right as well.
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "reopened" : "open");
        if (reopened) {
            t->Close();
            t->Open();
            t->SetOrder(1);
        }
        EXPECT_EQ(recordsInOrder(*t), (std::vector<quint32>{2, 1}));
        ASSERT_TRUE(t->Seek(QStringLiteral("anders")));
        EXPECT_EQ(t->RecNo(), 2u);
        EXPECT_FALSE(t->Seek(QStringLiteral("kurz")));
        EXPECT_FALSE(t->Seek(QStringLiteral("zweiter")));
    }
}
