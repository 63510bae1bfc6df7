// TKVTApolloTable: record copies between a DBF table and an in-memory table, and the raw copy of
// whole records between two tables.

#include "KVTApolloTableTestSupport.h"
#include "platform/data/ClientDataSet.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QDate>

using kvt::dbf::CreateOptions;
using kvt::test::appendRecord;

namespace {

// Creates a seven-field KUNDEN.DBF and opens it into table before each test body runs.
class KVTApolloTableCopyTest : public kvt::test::ApolloTableFixture
{
protected:
    // KUNDEN.DBF: GEB_DAT D, AKTIV L, NAME C(10), NR N(5), GROSS N(10), BETRAG N(10,2), TEXT C(10).
    void SetUp() override
    {
        ApolloTableFixture::SetUp();
        create(QStringLiteral("KUNDEN.DBF"), {{"GEB_DAT", 'D', 8, 0},
                                              {"AKTIV", 'L', 1, 0},
                                              {"NAME", 'C', 10, 0},
                                              {"NR", 'N', 5, 0},
                                              {"GROSS", 'N', 10, 0},
                                              {"BETRAG", 'N', 10, 2},
                                              {"TEXT", 'C', 10, 0}});
        table = open(QStringLiteral("KUNDEN.DBF"));
    }

    std::unique_ptr<TKVTApolloTable> table;
};

// Reads a field's raw value; a null field gives an invalid QVariant, which the tests use to see
// that a field was not copied.
QVariant value(const TDataSet &data, const char *field)
{
    return data.FieldByName(QString::fromLatin1(field))->Value();
}

} // namespace

TEST_F(KVTApolloTableCopyTest, CopyToDataSetPairsTypesRenamesAndKeepsSqlServersLimit)
{
    // The first record fills every field, including a date in 1700, which the later SQL Server
    // copy leaves out; the second record sets only AKTIV.
    appendRecord(*table, {{"GEB_DAT", qDateToDateTime(QDate(1700, 1, 2))},
                          {"AKTIV", true},
                          {"NAME", QStringLiteral("Meier")},
                          {"NR", 42},
                          {"GROSS", 1234567890},
                          {"BETRAG", 12.5},
                          {"TEXT", QStringLiteral("Text")}});
    appendRecord(*table, {{"AKTIV", false}});
    TClientDataSet dest;
    // GEBDAT differs from the table's GEB_DAT, AKTIV takes the Boolean as an integer, and NAME is
    // an integer that cannot take text.
    dest.FieldDefs().Add(QStringLiteral("GEBDAT"), TFieldType::ftDateTime);
    dest.FieldDefs().Add(QStringLiteral("AKTIV"), TFieldType::ftInteger);
    dest.FieldDefs().Add(QStringLiteral("NAME"), TFieldType::ftInteger);
    dest.FieldDefs().Add(QStringLiteral("NR"), TFieldType::ftInteger);
    dest.FieldDefs().Add(QStringLiteral("GROSS"), TFieldType::ftInteger);
    dest.FieldDefs().Add(QStringLiteral("BETRAG"), TFieldType::ftFloat);
    dest.FieldDefs().Add(QStringLiteral("TEXT"), TFieldType::ftWideString, 10);
    dest.CreateDataSet();
    // Records message boxes instead of showing them; the copy reports the skipped NAME field this
    // way.
    kvt::MessageRecorder boxes;

    table->First();
    TStringList log;
    dest.Append();
    // With "_" passed, GEB_DAT is matched to GEBDAT, and the dBase provider accepts the date in
    // 1700.
    table->CopyRecnoToDataSet(&dest, QStringLiteral("_"), QString(), DataBaseProvider::dbpDBase, &log);
    EXPECT_EQ(dest.FieldByName(QStringLiteral("GEBDAT"))->AsDateTime(), qDateToDateTime(QDate(1700, 1, 2)));
    EXPECT_EQ(value(dest, "AKTIV"), QVariant(1));
    EXPECT_FALSE(value(dest, "NAME").isValid()) << "a text does not go into an integer";
    EXPECT_EQ(value(dest, "NR"), QVariant(42));
    EXPECT_EQ(value(dest, "GROSS"), QVariant(1234567890));
    EXPECT_EQ(value(dest, "BETRAG"), QVariant(12.5));
    EXPECT_EQ(value(dest, "TEXT"), QVariant(QStringLiteral("Text")));
    // The skipped NAME field goes to one message box holding the field name, not to the log.
    EXPECT_TRUE(log.toQStringList().isEmpty());
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_EQ(boxes.requests().front().text, QStringLiteral("NAME"));
    dest.Cancel();

    dest.Append();
    // With the SQL Server provider, the same date is left out and logged in German, with the date
    // written as dd.mm.yyyy.
    table->CopyRecnoToDataSet(&dest, QStringLiteral("_"), QString(), DataBaseProvider::dbpSqlServer, &log);
    EXPECT_FALSE(value(dest, "GEBDAT").isValid());
    EXPECT_EQ(log.toQStringList(),
              QStringList({"Feld GEB_DAT wurde nicht übernommen, da Datumswert 02.01.1700 mit SQL-Server "
                           "inkompatibel."}));
    // The copy only fills the appended record; posting is left to the caller.
    EXPECT_EQ(dest.State(), TDataSetState::dsInsert) << "nothing posts";
    dest.Cancel();

    table->Next();
    dest.Append();
    // A null log is accepted, and the second record's false arrives as 0.
    table->CopyRecnoToDataSet(&dest, QString(), QString(), DataBaseProvider::dbpSqlServer, nullptr);
    EXPECT_EQ(value(dest, "AKTIV"), QVariant(0));
    dest.Cancel();

    // A read-only destination field makes the copy throw EDatabaseError after logging one line
    // that names the table and record 2.
    dest.FieldByName(QStringLiteral("BETRAG"))->setReadOnly(true);
    dest.Append();
    log.Clear();
    EXPECT_THROW(table->CopyRecnoToDataSet(&dest, QString(), QString(), DataBaseProvider::dbpDBase, &log),
                 EDatabaseError);
    ASSERT_EQ(log.Count(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Exception in KUNDEN.DBFREC 2:"))) << log[0].toStdString();
}

TEST_F(KVTApolloTableCopyTest, CopyFromDataSetTakesIntegersOnlyIntoNumbersWithoutDecimals)
{
    // Most source fields have a different type from the table field of the same name, so each
    // column shows one conversion rule.
    TClientDataSet source;
    source.FieldDefs().Add(QStringLiteral("GROSS"), TFieldType::ftInteger);
    source.FieldDefs().Add(QStringLiteral("BETRAG"), TFieldType::ftInteger);
    source.FieldDefs().Add(QStringLiteral("NR"), TFieldType::ftInteger);
    source.FieldDefs().Add(QStringLiteral("AKTIV"), TFieldType::ftString, 5);
    source.FieldDefs().Add(QStringLiteral("NAME"), TFieldType::ftWideString, 10);
    source.FieldDefs().Add(QStringLiteral("GEB_DAT"), TFieldType::ftDateTime);
    source.FieldDefs().Add(QStringLiteral("TEXT"), TFieldType::ftInteger);
    source.CreateDataSet();
    source.AppendRecord({77, 5, 9, QStringLiteral("True"), QStringLiteral("Wide"),
                         qDateTimeToDateTime(QDateTime(QDate(1800, 3, 4), QTime(10, 0))), 3});

    table->Append();
    table->CopyRecnoFromDataSet(&source, QString(), QString());
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    table->Post();
    // An integer goes into N(10,0) and reads back as a float, but N(10,2) stays empty.
    EXPECT_EQ(value(*table, "GROSS"), QVariant(77.0)) << "N(10,0) takes the integer";
    EXPECT_FALSE(value(*table, "BETRAG").isValid()) << "N(10,2) does not";
    EXPECT_EQ(value(*table, "NR"), QVariant(9));
    EXPECT_EQ(value(*table, "AKTIV"), QVariant(true)) << "converted to a Boolean";
    EXPECT_EQ(value(*table, "NAME"), QVariant(QStringLiteral("Wide")));
    // The date column keeps only the day of the 10 o'clock time.
    EXPECT_EQ(table->FieldByName(QStringLiteral("GEB_DAT"))->AsDateTime(),
              qDateToDateTime(QDate(1800, 3, 4)));
    EXPECT_EQ(table->FieldByName(QStringLiteral("TEXT"))->AsString(), QString()) << "an integer is no text";

    source.Edit();
    source.FieldByName(QStringLiteral("AKTIV"))->Clear();
    source.Post();
    table->Edit();
    // With AKTIV cleared, copying into the logical field throws EConvertError.
    EXPECT_THROW(table->CopyRecnoFromDataSet(&source, QString(), QString()), EConvertError)
        << "a null value has no Boolean";
    table->Cancel();
}

TEST_F(KVTApolloTableCopyTest, AppendFullRecordCopiesRecordsWithTheirMemos)
{
    CreateOptions encrypted;
    // The source is encrypted with the fixture's password, and the test expects the copy to be
    // encrypted too.
    encrypted.password = TablePassword();
    create(QStringLiteral("QUELLE.DBF"), {{"NAME", 'C', 10, 0}, {"ZAHL", 'N', 8, 3}, {"NOTIZ", 'M', 10, 0}},
           encrypted);
    auto source = open(QStringLiteral("QUELLE.DBF"));
    appendRecord(*source, {{"NAME", QStringLiteral("Erster")}, {"NOTIZ", QStringLiteral("kurz")}});
    appendRecord(*source,
                 {{"NAME", QStringLiteral("Zweiter")}, {"ZAHL", -1.5}, {"NOTIZ", QString(500, u'ß')}});
    // JOB.DBF gets the source's fields but none of its records.
    source->CopyStructure(path(QStringLiteral("JOB.DBF")), false);

    TKVTApolloTable job;
    job.setLogMode(TLogMode::lmOff);
    job.setDatabaseName(dir.path());
    job.setTableName(QStringLiteral("JOB.DBF"));
    job.Open();
    QStringList events;
    job.setAfterInsert([&](TDataSet *) { events << QStringLiteral("insert"); });
    job.setAfterEdit([&](TDataSet *) { events << QStringLiteral("edit"); });
    job.setAfterPost([&](TDataSet *) { events << QStringLiteral("post"); });
    for (source->First(); !source->Eof(); source->Next())
        job.AppendFullRecord(source.get());
    // Each source record gives insert and post, then edit and post, so the record is appended and
    // then written a second time.
    EXPECT_EQ(events, QStringList({"insert", "post", "edit", "post", "insert", "post", "edit", "post"}));

    // The copies have memos of their own.
    source->Edit();
    // The source memo is changed after the copy; JOB.DBF must still hold the original texts,
    // including the 500-character memo.
    source->FieldByName(QStringLiteral("NOTIZ"))->setAsString(QStringLiteral("geändert"));
    source->Post();
    job.Close();
    EXPECT_TRUE(open(QStringLiteral("JOB.DBF"))->IsEncrypted(0));
    EXPECT_EQ(column(QStringLiteral("JOB.DBF"), QStringLiteral("NAME")), QStringList({"Erster", "Zweiter"}));
    // An unset ZAHL reads back as an empty text, and -1.5 reads back as -1,5.
    EXPECT_EQ(column(QStringLiteral("JOB.DBF"), QStringLiteral("ZAHL")), QStringList({"", "-1,5"}));
    EXPECT_EQ(column(QStringLiteral("JOB.DBF"), QStringLiteral("NOTIZ")),
              QStringList({"kurz", QString(500, u'ß')}));
}
