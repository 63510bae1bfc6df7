/*
 * Checks the table-structure API against the people table that TableFolder::createPeople makes. It
 * covers field lookup by name or 1-based number, the checks CreateTable runs on field lists, and
 * copying a structure either as an empty table or as a structure table. That structure table then
 * feeds CreateFrom and AppendFrom. The last tests show how exclusive and shared openers exclude or
 * see each other. Each test builds its own TableFolder, so tests share no files.
 */
#include "DbfTestSupport.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QFile>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

TEST(DbfStructure, FieldInformationByNameAndNumber)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    // The people table has six fields with widths NAME 20, ALTER 3, BETRAG 10 with 2 decimals,
    // AKTIV 1, GEBOREN 8 and NOTIZ 10, numbered from 1, so BETRAG is field 3 and NOTIZ field 6.
    ASSERT_EQ(t->FieldCount(), 6);
    EXPECT_EQ(t->FieldName(3), QStringLiteral("BETRAG"));
    // Name lookups ignore case, as the lower-case "betrag" shows.
    EXPECT_EQ(t->FieldType(QStringLiteral("betrag")), QStringLiteral("N"));
    EXPECT_EQ(t->FieldWidth(QStringLiteral("BETRAG")), 10);
    EXPECT_EQ(t->FieldDecimals(3), 2);
    EXPECT_EQ(t->FieldType(6), QStringLiteral("M"));
    EXPECT_EQ(t->FieldWidth(5), 8);
    EXPECT_EQ(t->FieldPos(QStringLiteral("AKTIV")), 4);
    // An unknown name yields position 0 instead of throwing, while an out-of-range number (7 of 6
    // fields) throws.
    EXPECT_EQ(t->FieldPos(QStringLiteral("NIX")), 0);
    EXPECT_THROW(t->FieldName(7), EApolloError);
}

TEST(DbfStructure, CreateRefusesBadFieldLists)
{
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("x.dbf"));
    // Each list breaks one rule: no fields at all, character widths 0 and 255, numeric width 21, 4
    // decimals in a width of 5, two names equal apart from case, a name longer than ten
    // characters, a name starting with a digit, and field type G.
    const std::vector<std::vector<FieldDef>> bad = {
        {},
        {{"NAME", 'C', 0, 0}},
        {{"NAME", 'C', 255, 0}},
        {{"ZAHL", 'N', 21, 0}},
        {{"ZAHL", 'N', 5, 4}},
        {{"A", 'C', 1, 0}, {"a", 'C', 1, 0}},
        {{"ZU_LANGER_NAME", 'C', 1, 0}},
        {{"1NAME", 'C', 1, 0}},
        {{"BILD", 'G', 10, 0}},
    };
    for (std::size_t i = 0; i < bad.size(); ++i)
        EXPECT_THROW(DbfTable::CreateTable(file, bad[i]), EApolloError) << "case " << i;
    // A refused create leaves no file behind, which is also why the same path can serve every case
    // in the loop.
    EXPECT_FALSE(QFile::exists(file));
}

TEST(DbfStructure, CopyStructureGivesAnEmptyTableWithTheSameTags)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    addPerson(*t, QStringLiteral("Anna"), 1, 1, true, QDate());
    t->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)"), 0, false);
    // The second tag is descending, so the copy must keep tag order, expression and direction, not
    // just the tag names.
    t->IndexTag(QString(), QStringLiteral("ALTER"), QStringLiteral("ALTER"), 0, true);
    t->CopyStructure(folder.path(QStringLiteral("leer.dbf")));
    auto copy = folder.open(QStringLiteral("leer.dbf"));
    // Anna's record stays behind: CopyStructure copies fields and tags but no data.
    EXPECT_EQ(copy->QueryRecCount(), 0u);
    ASSERT_EQ(copy->FieldCount(), 6);
    EXPECT_EQ(copy->FieldType(QStringLiteral("NOTIZ")), QStringLiteral("M"));
    EXPECT_EQ(copy->GetIndexNames(), QStringList({"NAME", "ALTER"}));
    const auto defs = copy->IndexDefs();
    EXPECT_EQ(defs[0].expression, QStringLiteral("UPPER(NAME)"));
    EXPECT_FALSE(defs[0].descending);
    EXPECT_TRUE(defs[1].descending);
}

TEST(DbfStructure, StructureExtendedRoundTripAndAppendFrom)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    addPerson(*t, QStringLiteral("Anna"), 30, 1.5, true, QDate(2001, 2, 3), QStringLiteral("memo A"));
    addPerson(*t, QStringLiteral("Bernd"), 40, 2.5, false, QDate(2002, 3, 4));
    t->Go(2);
    t->Delete();
    t->Flush();

    // The structure table holds one record per field of kunden.dbf, with columns FIELD_NAME,
    // FIELD_TYPE, FIELD_LEN and FIELD_DEC.
    t->CopyStructureExtended(folder.path(QStringLiteral("struc.dbf")));
    {
        auto st = folder.open(QStringLiteral("struc.dbf"), true);
        ASSERT_EQ(st->QueryRecCount(), 6u);
        EXPECT_EQ(st->FieldName(1), QStringLiteral("FIELD_NAME"));
        // Record 3 describes field 3, BETRAG, in the same order as the table's fields.
        st->Go(3);
        EXPECT_EQ(st->GetValue("Field_name").toString(), QStringLiteral("BETRAG"));
        EXPECT_EQ(st->GetValue("Field_type").toString(), QStringLiteral("N"));
        EXPECT_EQ(st->GetValue("Field_len").toInt(), 10);
        EXPECT_EQ(st->GetValue("Field_dec").toInt(), 2);
        // Add a field the way the library adds fields: one more structure record.
        st->AppendBlank();
        st->SetValue("Field_name", QStringLiteral("PLZ"));
        st->SetValue("Field_type", QStringLiteral("C"));
        st->SetValue("Field_len", 5);
        st->SetValue("Field_dec", 0);
    }
    const QString target = folder.path(QStringLiteral("neu.dbf"));
    // CreateFrom turns each structure record into a field, so the new table has the six original
    // fields plus PLZ.
    DbfTable::CreateFrom(target, folder.path(QStringLiteral("struc.dbf")), ttSXFOX);
    // A second CreateFrom onto the now existing target, with table type 1, throws.
    EXPECT_THROW(DbfTable::CreateFrom(target, folder.path(QStringLiteral("struc.dbf")), 1), EApolloError);
    auto n = folder.open(QStringLiteral("neu.dbf"), true);
    ASSERT_EQ(n->FieldCount(), 7);
    EXPECT_EQ(n->FieldWidth(QStringLiteral("PLZ")), 5);
    t->Close();
    // AppendFrom matches fields by name: memo and date values come across, and PLZ, which has no
    // source field, stays empty.
    n->AppendFrom(folder.path(QStringLiteral("kunden.dbf")), ttSXFOX, QString());
    ASSERT_EQ(n->QueryRecCount(), 2u);
    n->GoTop();
    EXPECT_EQ(n->GetValue("NAME").toString(), QStringLiteral("Anna"));
    EXPECT_EQ(n->GetValue("NOTIZ").toString(), QStringLiteral("memo A"));
    EXPECT_EQ(n->GetValue("GEBOREN").toDate(), QDate(2001, 2, 3));
    EXPECT_EQ(n->GetValue("PLZ").toString(), QString());
    n->Skip(1);
    EXPECT_TRUE(n->Deleted()); // deletion marks come along; Pack drops them
    n->Pack();
    EXPECT_EQ(n->QueryRecCount(), 1u);
    // Only Bernd (ALTER 40) passes the condition, and he arrives although his source record
    // carries a deletion mark, so the count goes from 1 to 2.
    n->AppendFrom(folder.path(QStringLiteral("kunden.dbf")), ttSXFOX, QStringLiteral("ALTER > 35"));
    EXPECT_EQ(n->QueryRecCount(), 2u);
}

TEST(DbfStructure, ExclusiveOpenIsRefusedWhileOthersHoldTheTable)
{
    TableFolder folder;
    folder.createPeople();
    auto shared1 = folder.open(QStringLiteral("kunden.dbf"));
    auto shared2 = folder.open(QStringLiteral("kunden.dbf")); // shared openers coexist
    DbfTable exclusive(folder.dir.path(), QStringLiteral("kunden.dbf"));
    exclusive.setExclusive(true);
    // The two shared openers still hold the file, so the exclusive open is refused.
    EXPECT_THROW(exclusive.Open(), EApolloError);
    shared1->Close();
    shared2->Close();
    exclusive.Open();
    // While the exclusive opener holds the table, both a shared open and re-creating the file are
    // refused.
    EXPECT_THROW(folder.open(QStringLiteral("kunden.dbf")), EApolloError);
    EXPECT_THROW(folder.createPeople(), EApolloError); // no re-creation under an opener
}

TEST(DbfStructure, SharedOpenersSeeEachOthersAppends)
{
    TableFolder folder;
    const QString file = folder.createPeople();
    auto a = folder.open(QStringLiteral("kunden.dbf"));
    auto b = folder.open(QStringLiteral("kunden.dbf"));
    addPerson(*a, QStringLiteral("von A"), 1, 0, true, QDate());
    addPerson(*b, QStringLiteral("von B"), 2, 0, true, QDate());
    // Opener a counts 2 records although it appended only one, so it sees b's append without
    // reopening.
    EXPECT_EQ(a->QueryRecCount(), 2u);
    a->Go(2);
    EXPECT_EQ(a->GetValue("NAME").toString(), QStringLiteral("von B"));
    b->Go(1);
    EXPECT_EQ(b->GetValue("NAME").toString(), QStringLiteral("von A"));
    a->Close();
    b->Close();
    const QByteArray bytes = kvt::readFileBytes(file);
    // Offset 4 holds the record count; the file size is the header 32 + 6 × 32 + 1 = 225, plus two
    // records of 53 bytes, plus one end byte: 332.
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes.size(), 32 + 32 * 6 + 1 + 2 * 53 + 1);
}
