// TApolloTable: the engine as a data set, on real files in a temporary folder.

#include "platform/dbf/ApolloTable.h"

#include "DbfTestSupport.h"
#include "platform/data/DataSource.h"
#include "platform/gui/DataControls.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QTest>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

// Fixture giving each test a fresh kunden.dbf with three people written through the engine
// directly, so their record numbers are Bauer 1, Adler 2, Cramer 3, plus a NAME tag. The data set
// is only pointed at the file here; each test opens it itself.
class ApolloTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createPeople();
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        addPerson(*t, QStringLiteral("Bauer"), 30, 10.5, true, QDate(1990, 5, 1),
                  QStringLiteral("Notiz eins"));
        // Adler's date in 1700 covers dates long before 1900; Cramer's QDate() stores a blank
        // date.
        addPerson(*t, QStringLiteral("Adler"), 20, 0, false, QDate(1700, 1, 2));
        addPerson(*t, QStringLiteral("Cramer"), 40, -3.25, true, QDate());
        // The tag is built and the engine closed before the data set is set up, so the data set
        // finds both the table and its index on disk.
        t->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("NAME"), 0, false);
        t->Close();
        table.setDatabaseName(folder.dir.path());
        table.setTableName(QStringLiteral("kunden.dbf"));
    }

    // Reads the named field of the data set's current record as text.
    QString field(const char *name) const { return table.FieldByName(QString::fromLatin1(name))->AsString(); }

    // Walks from First until Eof in the current order and filter, so afterwards the cursor stays
    // on the last visible record with Eof set.
    QStringList namesInOrder()
    {
        QStringList names;
        for (table.First(); !table.Eof(); table.Next())
            names << field("NAME");
        return names;
    }

    TableFolder folder;
    TApolloTable table;
};

} // namespace

// The type letter, width and decimals together decide the data set field type. N without decimals
// is ftInteger at width 9 but ftFloat at width 12, since 123456789012 does not fit in 32 bits.
TEST(ApolloTableFields, TypesComeFromTheLettersAndBlanksAreNull)
{
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("typen.dbf"));
    DbfTable::CreateTable(file, {{"TEXT", 'C', 12, 0},
                                 {"KLEIN", 'N', 9, 0},
                                 {"GROSS", 'N', 12, 0},
                                 {"BETRAG", 'N', 10, 2},
                                 {"FAKTOR", 'F', 8, 3},
                                 {"AKTIV", 'L', 1, 0},
                                 {"DATUM", 'D', 8, 0},
                                 {"NOTIZ", 'M', 10, 0},
                                 {"NR", 'I', 4, 0}});
    {
        // The block ends this DbfTable before the data set opens the same file. The second
        // AppendBlank leaves record 2 completely blank.
        DbfTable t(folder.dir.path(), QStringLiteral("typen.dbf"));
        t.Open();
        t.AppendBlank();
        t.SetValue("TEXT", QStringLiteral("Jürgen"));
        t.SetValue("KLEIN", 999999999);
        t.SetValue("GROSS", Q_INT64_C(123456789012));
        t.SetValue("BETRAG", 1234.56);
        t.SetValue("FAKTOR", -0.125);
        t.SetValue("AKTIV", true);
        t.SetValue("DATUM", QDate(2024, 12, 24));
        t.SetValue("NOTIZ", QStringLiteral("Ein Memo"));
        t.SetValue("NR", -7);
        t.AppendBlank();
    }
    TApolloTable table;
    table.setDatabaseName(folder.dir.path());
    table.setTableName(QStringLiteral("typen.dbf"));
    table.Open();
    const struct
    {
        const char *name;
        TFieldType type;
        QVariant value;
    } cases[] = {
        {"TEXT", TFieldType::ftString, QStringLiteral("Jürgen")},
        {"KLEIN", TFieldType::ftInteger, 999999999},
        {"GROSS", TFieldType::ftFloat, 123456789012.0},
        {"BETRAG", TFieldType::ftFloat, 1234.56},
        {"FAKTOR", TFieldType::ftFloat, -0.125},
        {"AKTIV", TFieldType::ftBoolean, true},
        {"DATUM", TFieldType::ftDate, qDateToDateTime(QDate(2024, 12, 24))},
        {"NOTIZ", TFieldType::ftMemo, QStringLiteral("Ein Memo")},
        {"NR", TFieldType::ftInteger, -7},
    };
    // SCOPED_TRACE names the field in any failure. bufferValue is compared as a QVariant, so the
    // value's type counts too, e.g. 123456789012.0 as a double.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TField *f = table.FieldByName(QString::fromLatin1(c.name));
        EXPECT_EQ(f->DataType(), c.type);
        EXPECT_EQ(f->bufferValue(), c.value);
    }
    EXPECT_EQ(table.FieldByName(QStringLiteral("TEXT"))->Size(), 12);
    // Record 2 is the blank one. Every non-character field reads as null, while TEXT gives an
    // empty string through AsString but its twelve stored spaces through GetString.
    table.Next();
    for (const char *name : {"KLEIN", "GROSS", "BETRAG", "AKTIV", "DATUM", "NOTIZ"})
        EXPECT_TRUE(table.FieldByName(QString::fromLatin1(name))->IsNull()) << name;
    EXPECT_EQ(table.FieldByName(QStringLiteral("TEXT"))->AsString(), QString());
    EXPECT_EQ(table.GetString(QStringLiteral("TEXT")), QString(12, u' '));
}

// A field of a type the engine cannot handle shows up as ftBytes holding its raw stored bytes,
// padded to the field width, and Post refuses to write it back.
TEST(ApolloTableFields, FieldsTheEngineCannotReadShowTheirStoredBytes)
{
    // The second field becomes one of a type this engine only carries (a Visual FoxPro varchar),
    // or an integer of a width no integer has.
    for (const char letter : {'V', 'I'}) {
        SCOPED_TRACE(letter);
        TableFolder folder;
        const QString file = folder.path(QStringLiteral("fremd.dbf"));
        DbfTable::CreateTable(file, {{"NAME", 'C', 4, 0}, {"ART", 'C', 6, 0}});
        {
            DbfTable t(folder.dir.path(), QStringLiteral("fremd.dbf"));
            t.Open();
            t.AppendBlank();
            t.SetValue("NAME", QStringLiteral("Ida"));
            t.SetValue("ART", QStringLiteral("xy\x01z"));
        }
        QByteArray bytes = kvt::readFileBytes(file);
        // The DBF header is 32 bytes and each field descriptor 32 bytes with its type letter at
        // offset 11, so this overwrites the type of the second field, ART.
        bytes[32 + 32 + 11] = letter;
        kvt::writeFileBytes(file, bytes);

        TApolloTable table;
        table.setDatabaseName(folder.dir.path());
        table.setTableName(QStringLiteral("fremd.dbf"));
        table.Open();
        const TField *art = table.FieldByName(QStringLiteral("ART"));
        EXPECT_EQ(art->DataType(), TFieldType::ftBytes);
        // ART is C(6), so the four written bytes come back followed by two padding spaces. NAME
        // keeps its C type and still reads normally.
        EXPECT_EQ(art->bufferValue(), QVariant(QByteArray("xy\x01z  ")));
        EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Ida"));
        table.Edit();
        table.FieldByName(QStringLiteral("ART"))->setAsBytes("neu");
        EXPECT_THROW(table.Post(), EApolloError);
    }
}

// RecNo follows the engine's record numbers. Next past the end sets Eof but stays on record 3,
// Prior on record 1 sets Bof, and Go to a number beyond the count sets Eof with RecNo -1.
TEST_F(ApolloTableTest, NavigationUsesTheEngineRecordNumbers)
{
    table.Open();
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(namesInOrder(), QStringList({"Bauer", "Adler", "Cramer"}));
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.RecNo(), 3) << "a move past the end stays on the last record";
    EXPECT_EQ(field("NAME"), QStringLiteral("Cramer"));
    table.Prior();
    EXPECT_EQ(field("NAME"), QStringLiteral("Adler"));
    table.Go(1);
    EXPECT_EQ(field("NAME"), QStringLiteral("Bauer"));
    table.Prior();
    EXPECT_TRUE(table.Bof());
    EXPECT_EQ(table.RecNo(), 1);
    table.Go(99);
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.RecNo(), -1);
    table.Last();
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(table.QueryRecCount(), 3);
    EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(ApolloTableTest, OrderFiltersAndDeletedRecordsSteerNavigation)
{
    table.Open();
    table.Go(2);
    // TagArea finds the tag whatever the case of its name ("name" for tag NAME).
    table.SetOrder(table.TagArea(QStringLiteral("name")));
    EXPECT_EQ(table.RecNo(), 2) << "changing the order keeps the record";
    EXPECT_EQ(namesInOrder(), QStringList({"Adler", "Bauer", "Cramer"}));
    // Seek on the NAME tag lands on the matching record; a miss leaves the cursor at Eof.
    EXPECT_TRUE(table.Seek(QStringLiteral("Cramer")));
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_FALSE(table.Seek(QStringLiteral("Dorn")));
    EXPECT_TRUE(table.Eof());

    // The filter is an engine expression: ALTER > 25 keeps Bauer (30) and Cramer (40). An empty
    // string switches it off again.
    table.SetFilter(QStringLiteral("ALTER > 25"));
    EXPECT_EQ(namesInOrder(), QStringList({"Bauer", "Cramer"}));
    EXPECT_EQ(table.DBFilter(), QStringLiteral("ALTER > 25"));
    table.SetFilter(QString());

    // A bit-map filter with bits set for records 1 and 3 leaves only those two visible while
    // activated with 1. Activating with 0 lifts it.
    const int bits = table.RYOFilterCreate();
    table.RYOFilterSetBit(bits, 1, true);
    table.RYOFilterSetBit(bits, 3, true);
    table.RYOFilterActivate(bits, 1);
    EXPECT_EQ(namesInOrder(), QStringList({"Bauer", "Cramer"}));
    table.RYOFilterActivate(bits, 0);

    table.SetOrder(0);
    table.Go(2);
    // Deleted records are hidden while ShowDeleted is off. Deleting therefore moves to the next
    // visible record, or to the previous one when none follows.
    table.Delete();
    EXPECT_EQ(field("NAME"), QStringLiteral("Cramer")) << "the next record becomes current";
    EXPECT_EQ(namesInOrder(), QStringList({"Bauer", "Cramer"}));
    table.Last();
    table.Delete();
    EXPECT_EQ(field("NAME"), QStringLiteral("Bauer")) << "after the last one the new last one";
    table.setShowDeleted(true);
    EXPECT_EQ(namesInOrder(), QStringList({"Bauer", "Adler", "Cramer"}));
}

// Post writes only the fields changed in the data set. A value another opener stored meanwhile in
// BETRAG of the same record therefore survives.
TEST_F(ApolloTableTest, EditWritesOnlyChangedFieldsAndAppendAddsAtTheEnd)
{
    table.Open();
    table.SetOrder(table.TagArea(QStringLiteral("NAME")));
    table.First(); // Adler
    // Someone else changes another field of the record meanwhile.
    {
        // A second engine on the same file changes record 2, Adler, which the data set already
        // holds as current. The block closes it after Commit.
        auto other = folder.open(QStringLiteral("kunden.dbf"));
        other->Go(2);
        other->SetValue("BETRAG", 77.0);
        other->Commit();
    }
    table.Edit();
    table.FieldByName(QStringLiteral("ALTER"))->setAsInteger(21);
    table.FieldByName(QStringLiteral("GEBOREN"))->setAsDateTime(qDateToDateTime(QDate(1701, 3, 4)));
    table.FieldByName(QStringLiteral("NOTIZ"))->setAsString(QStringLiteral("Neu"));
    table.Post();

    table.Append();
    table.FieldByName(QStringLiteral("NAME"))->setAsString(QStringLiteral("Abel"));
    table.FieldByName(QStringLiteral("AKTIV"))->setAsBoolean(true);
    table.Post();
    // Append adds the record after the three existing ones, so it becomes record 4 whatever the
    // NAME order puts first.
    EXPECT_EQ(table.RecNo(), 4);
    table.Edit();
    table.FieldByName(QStringLiteral("NAME"))->setAsString(QStringLiteral("Zorn"));
    // Cancel drops the rename that was never posted, leaving Abel.
    table.Cancel();
    EXPECT_EQ(field("NAME"), QStringLiteral("Abel"));
    table.Close();

    auto t = folder.open(QStringLiteral("kunden.dbf"));
    t->Go(2);
    EXPECT_EQ(t->GetValue("ALTER").toInt(), 21);
    EXPECT_EQ(t->GetValue("BETRAG").toDouble(), 77.0) << "an untouched field keeps the other writer's value";
    EXPECT_EQ(t->GetValue("GEBOREN").toDate(), QDate(1701, 3, 4));
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("Neu"));
    t->Go(4);
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Abel"));
    EXPECT_TRUE(t->GetValue("AKTIV").toBool());
    // ALTER was never set on the appended record, so it stays blank and reads as null.
    EXPECT_TRUE(t->GetValue("ALTER").isNull());
    t->SetOrder(t->TagArea(QStringLiteral("NAME")));
    EXPECT_TRUE(t->Seek(QStringLiteral("Abel"))) << "the tag knows the new record";
}

// PutRecord replaces the whole current record buffer with raw bytes, and Post stores them
// unchanged, even bytes the data set would never produce itself.
TEST_F(ApolloTableTest, PutRecordKeepsTheRawRecordThroughPost)
{
    table.Open();
    table.Go(3);
    QByteArray raw = table.ApolloGetRecord();
    ASSERT_EQ(raw.size(), table.RecSize());
    // Bytes no value written by the data set would give: a number in a form the engine never writes.
    raw.replace(21, 3, "+07");
    table.Go(1);
    // PutRecord raises outside edit state. In edit state record 1 takes all of Cramer's bytes,
    // name included.
    EXPECT_THROW(table.PutRecord(raw), EApolloError) << "only in edit state";
    table.Edit();
    table.PutRecord(raw);
    EXPECT_EQ(field("NAME"), QStringLiteral("Cramer"));
    table.Post();
    table.Go(1);
    EXPECT_EQ(table.ApolloGetRecord(), raw);
}

// A value that does not fit its field makes Post raise. After Cancel the record and the table are
// as they were, for both Edit and Append.
TEST_F(ApolloTableTest, RefusedValuesRaiseAndLeaveTheFileAsItWas)
{
    table.Open();
    table.Edit();
    table.FieldByName(QStringLiteral("NAME"))->setAsString(QStringLiteral("Neu"));
    table.FieldByName(QStringLiteral("ALTER"))->setAsInteger(12345); // N(3) cannot hold it
    EXPECT_THROW(table.Post(), EApolloError);
    table.Cancel();
    EXPECT_EQ(field("NAME"), QStringLiteral("Bauer"));

    table.Append();
    table.FieldByName(QStringLiteral("NAME"))->setAsString(QStringLiteral("Halb"));
    // 1000 also exceeds the three digits of ALTER, so the whole append fails.
    table.FieldByName(QStringLiteral("ALTER"))->setAsInteger(1000);
    EXPECT_THROW(table.Post(), EApolloError);
    table.Cancel();
    EXPECT_EQ(namesInOrder(), QStringList({"Bauer", "Adler", "Cramer"}))
        << "no half-filled record becomes visible";
    table.Close();

    // Opening a missing file raises and leaves the data set inactive, after which RequireOpen
    // raises as well.
    TApolloTable missing;
    missing.setDatabaseName(folder.dir.path());
    missing.setTableName(QStringLiteral("fehlt.dbf"));
    EXPECT_THROW(missing.Open(), EApolloError);
    EXPECT_FALSE(missing.Active());
    EXPECT_THROW(missing.RequireOpen(), EApolloError);
}

// Locate matches field names regardless of case, but values only case-sensitively unless
// loCaseInsensitive is given. Several fields are joined by semicolons and take a list of values.
// An unknown field raises EDatabaseError rather than EApolloError.
TEST_F(ApolloTableTest, LocateSearchesOneFieldInTheEngine)
{
    table.Open();
    EXPECT_TRUE(
        table.Locate(QStringLiteral("name"), QStringLiteral("cramer"), TLocateOption::loCaseInsensitive));
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_FALSE(table.Locate(QStringLiteral("NAME"), QStringLiteral("cramer")));
    EXPECT_EQ(table.RecNo(), 3) << "a miss keeps the record";
    EXPECT_TRUE(table.Locate(QStringLiteral("ALTER"), 20));
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_TRUE(table.Locate(QStringLiteral("GEBOREN"), qDateToDateTime(QDate(1990, 5, 1))));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_TRUE(table.Locate(QStringLiteral("NAME;ALTER"), QVariantList({QStringLiteral("Adler"), 20})));
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_THROW(table.Locate(QStringLiteral("FEHLT"), 1), EDatabaseError);
}

// TDBEdit shows the current record's field through the data source and follows navigation. It is
// read-only while the data set browses, and text typed in edit state is written by Post.
TEST_F(ApolloTableTest, DataAwareEditShowsAndEditsItsField)
{
    table.Open();
    TDataSource source;
    source.setDataSet(&table);
    TDBEdit edit;
    edit.setDataSource(&source);
    edit.setDataField(QStringLiteral("NAME"));
    EXPECT_EQ(edit.text(), QStringLiteral("Bauer"));
    // QLineEdit::isReadOnly is named explicitly so that the state of the underlying line edit is
    // checked.
    EXPECT_TRUE(edit.QLineEdit::isReadOnly());
    table.Next();
    EXPECT_EQ(edit.text(), QStringLiteral("Adler"));
    table.Edit();
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("Adlerin"));
    table.Post();
    table.Close();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    t->Go(2);
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Adlerin"));
}
