// Rows of a MariaDB select stay on the server until they are read, and what arrives is converted
// exactly as before (types, NULLs, dates, long texts and binaries, umlauts, parameters).

#include "platform/rtl/DateTime.h"
#include "platform/sql/UniQuery.h"
#include "tests/support/SqlTestSupport.h"

#include <QSqlQuery>

#include <ctime>
#include <gtest/gtest.h>

using kvt::test::mysqlConnection;

namespace {

// Runs the enclosing test in a time zone with daylight saving, whatever the machine's zone is.
class ScopedTimeZone
{
public:
    // Saves whether TZ was set and its old value before overwriting it; tzset makes the C time
    // functions read the new zone.
    explicit ScopedTimeZone(const char *zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    // Removes TZ again when it was unset before, rather than leaving it set to an empty value.
    ~ScopedTimeZone()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool FHad;
    QByteArray FOld;
};

// Large enough that reading the whole table would clearly exceed the byte budget checked in the
// first test.
constexpr int BigRows = 200000;

class OnDemandFetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fills FConfig from the test database settings; each test starts with an open connection.
        KVT_REQUIRE_TEST_DATABASE_INTO(FConfig);
        FConnection = mysqlConnection(FConfig);
        FConnection->Connect();
    }
    void TearDown() override
    {
        // Only drops when connected, since SetUp may have stopped before connecting; dropping both
        // tables keeps one test's rows out of the next.
        if (FConnection && FConnection->Connected())
            FConnection->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS sql_big, sql_types"));
    }

    std::unique_ptr<TUniQuery> query(const QString &sql)
    {
        // Each call returns a new query bound to the fixture connection and owned by the caller.
        auto q = std::make_unique<TUniQuery>();
        q->setConnection(FConnection.get());
        q->SQL().setText(sql);
        return q;
    }

    // Bytes the server has sent to this session so far.
    qint64 bytesSent()
    {
        // Runs on the same session as the query under test. SHOW STATUS returns the variable name
        // and its value, so column 1 holds the byte count.
        QSqlQuery status(FConnection->database());
        EXPECT_TRUE(status.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Bytes_sent'")));
        EXPECT_TRUE(status.next());
        return status.value(1).toLongLong();
    }

    kvt::test::MySqlConfig FConfig;
    std::unique_ptr<TUniConnection> FConnection;
};

} // namespace

TEST_F(OnDemandFetchTest, AppendingToABigTableDoesNotReadTheTable)
{
    FConnection->ExecSQL(QStringLiteral("CREATE OR REPLACE TABLE sql_big (id INT AUTO_INCREMENT PRIMARY KEY, "
                                        "nummer INT, name VARCHAR(40)) ENGINE=InnoDB"));
    // seq_1_to_N is MariaDB's sequence table yielding 1 to N, so this inserts 200000 rows on the
    // server without sending them.
    FConnection->ExecSQL(QStringLiteral("INSERT INTO sql_big (nummer, name) SELECT seq, CONCAT('Eintrag ', "
                                        "seq) FROM seq_1_to_%1")
                             .arg(BigRows));
    const qint64 before = bytesSent();
    auto q = query(QStringLiteral("SELECT * FROM sql_big"));
    // roAfterInsert makes Post read the new row back, which provides the auto-increment id checked
    // below.
    q->setRefreshOptions(TRefreshOption::roAfterInsert);
    q->Open();
    q->Append();
    q->FieldByName(QStringLiteral("nummer"))->setAsInteger(-1);
    q->FieldByName(QStringLiteral("name"))->setAsString(QStringLiteral("Größe"));
    q->Post();
    // Ids 1 to 200000 are taken, so the new key must be larger.
    EXPECT_GT(q->FieldByName(QStringLiteral("id"))->AsInteger(), BigRows) << "auto-increment key read back";
    // Covers Open, Append and Post; the limit below works out to 200000 * 20 / 50 = 80000 bytes, a
    // fiftieth of the table.
    const qint64 sent = bytesSent() - before;
    // The table's rows take about 20 bytes each on the wire: well over 4 MB for all of them.
    EXPECT_LT(sent, BigRows * 20 / 50) << "bytes sent while opening and appending: " << sent;

    // The connection stays usable beside the open cursor: a locked edit in a transaction, committed.
    q->setLockMode(TLockMode::lmPessimistic);
    // With pessimistic locking, Edit must open a transaction and Post must commit it.
    q->First();
    q->Edit();
    EXPECT_TRUE(FConnection->InTransaction());
    q->FieldByName(QStringLiteral("name"))->setAsString(QStringLiteral("geändert"));
    q->Post();
    EXPECT_FALSE(FConnection->InTransaction());
    q->Next();
    EXPECT_EQ(q->FieldByName(QStringLiteral("nummer"))->AsInteger(), 2);
    // The count includes the appended row, and Last must reach it at RecNo 200001, so rows still
    // arrive once navigation needs them.
    EXPECT_EQ(q->RecordCount(), BigRows + 1);
    q->Last();
    EXPECT_EQ(q->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Größe"));
    EXPECT_EQ(q->RecNo(), BigRows + 1);

    // A separate query confirms the locked edit was committed on the server.
    auto check = query(QStringLiteral("SELECT name FROM sql_big WHERE id = 1"));
    check->Open();
    EXPECT_EQ(check->Fields().Fields(0)->AsString(), QStringLiteral("geändert"));
}

TEST_F(OnDemandFetchTest, ValuesArriveAsTheirFieldTypes)
{
    // Makes the two date-time values below fall into Berlin's skipped and repeated hours whatever
    // the host's zone is.
    const ScopedTimeZone berlin("Europe/Berlin");
    FConnection->ExecSQL(QStringLiteral(
        "CREATE OR REPLACE TABLE sql_types (id INT PRIMARY KEY, flag TINYINT(1), klein SMALLINT, "
        "gross INT UNSIGNED, riesig BIGINT, betrag DECIMAL(10,2), zahl DOUBLE, tag DATE, zeit TIME, "
        "moment DATETIME(3), stempel TIMESTAMP NULL, name VARCHAR(20), notiz TEXT, daten BLOB, "
        "bits BIT(5), jahr YEAR) ENGINE=InnoDB"));
    // 3000 "ü" characters, two bytes each in UTF-8, followed by a marker that shows the text is
    // not cut off.
    const QString longText = QString(3000, QChar(0x00FC)) + QStringLiteral("Ende");
    // Holds every byte value 0 to 255 in turn, zero bytes included.
    QByteArray binary(5000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i % 256);
    // Inserts through a plain QSqlQuery, so the test data do not pass through the code under test.
    QSqlQuery insert(FConnection->database());
    ASSERT_TRUE(insert.prepare(QStringLiteral(
        "INSERT INTO sql_types VALUES (1, 1, -7, 4000000000, -9000000000000, 1234.56, 0.125, "
        "'1899-12-29', '13:14:15', '2024-03-31 02:30:00.250', '2024-10-27 02:30:00', 'Jörg', ?, ?, "
        "b'10110', 2024), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL)")));
    insert.addBindValue(longText);
    insert.addBindValue(binary);
    ASSERT_TRUE(insert.exec());

    // Binds two named parameters; "OR id = 2" brings in the all-NULL row, and ORDER BY id fixes
    // row 1 first.
    auto q = query(QStringLiteral("SELECT * FROM sql_types WHERE id >= :von AND name = :name OR id = 2 "
                                  "ORDER BY id"));
    q->ParamByName(QStringLiteral("von"))->setAsInteger(1);
    q->ParamByName(QStringLiteral("name"))->setAsString(QStringLiteral("Jörg"));
    q->Open();
    ASSERT_EQ(q->RecordCount(), 2);
    auto field = [&](const char *name) { return q->FieldByName(QString::fromLatin1(name)); };
    EXPECT_EQ(field("flag")->DataType(), TFieldType::ftBoolean);
    EXPECT_TRUE(field("flag")->AsBoolean());
    EXPECT_EQ(field("klein")->AsInteger(), -7);
    EXPECT_EQ(field("gross")->AsLargeInt(), 4000000000LL);
    EXPECT_EQ(field("riesig")->AsLargeInt(), -9000000000000LL);
    EXPECT_DOUBLE_EQ(field("betrag")->AsFloat(), 1234.56);
    EXPECT_DOUBLE_EQ(field("zahl")->AsFloat(), 0.125);
    // The stored date is the day before the TDateTime zero day, 1899-12-30, so it reads back as
    // -1.0.
    EXPECT_DOUBLE_EQ(field("tag")->AsDateTime(), -1.0);
    EXPECT_DOUBLE_EQ(field("zeit")->AsDateTime(), EncodeTime(13, 14, 15, 0));
    // Wall-clock values also in the hours daylight saving skips or repeats.
    EXPECT_DOUBLE_EQ(field("moment")->AsDateTime(), EncodeDate(2024, 3, 31) + EncodeTime(2, 30, 0, 250));
    EXPECT_DOUBLE_EQ(field("stempel")->AsDateTime(), EncodeDate(2024, 10, 27) + EncodeTime(2, 30, 0, 0));
    EXPECT_EQ(field("name")->AsString(), QStringLiteral("Jörg"));
    EXPECT_EQ(field("notiz")->DataType(), TFieldType::ftMemo);
    EXPECT_EQ(field("notiz")->AsString(), longText);
    EXPECT_EQ(field("daten")->DataType(), TFieldType::ftBlob);
    EXPECT_EQ(field("daten")->AsBytes(), binary);
    // b'10110' is 16 + 4 + 2 = 22.
    EXPECT_EQ(field("bits")->AsLargeInt(), 22);
    EXPECT_EQ(field("jahr")->AsInteger(), 2024);
    q->Next();
    // Starts at field 1 because id is 2 in this row, not NULL.
    for (int i = 1; i < q->FieldCount(); ++i)
        EXPECT_TRUE(q->Fields().Fields(i)->IsNull()) << q->Fields().Fields(i)->FieldName().toStdString();
}

TEST_F(OnDemandFetchTest, StatementsWithoutCursorStillDeliverTheirRows)
{
    auto q = query(QStringLiteral("SHOW DATABASES"));
    q->Open();
    // Runs a statement while the SHOW DATABASES rows are still unread; this must work before they
    // are counted.
    FConnection->ExecSQL(QStringLiteral("DO 1")); // the connection is free while the rows are unread
    EXPECT_GT(q->RecordCount(), 1);
    auto faulty = query(QStringLiteral("SELECT * FROM sql_missing_table"));
    // A server error from Open must surface as EUniError.
    EXPECT_THROW(faulty->Open(), EUniError);
}

TEST_F(OnDemandFetchTest, WritesBindEveryTypeAndReportServerErrors)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    FConnection->ExecSQL(QStringLiteral(
        "CREATE OR REPLACE TABLE sql_types (id INT AUTO_INCREMENT PRIMARY KEY, flag TINYINT(1), "
        "betrag DECIMAL(10,2), tag DATE, zeit TIME, moment DATETIME(3), name VARCHAR(20) NOT NULL, "
        "notiz TEXT, daten BLOB) ENGINE=InnoDB"));
    const QString longText = QStringLiteral("Äußerst ") + QString(2000, QLatin1Char('x'));
    // Four bytes including 0 and 255, repeated 600 times, give 2400 bytes.
    const QByteArray binary = QByteArray("\0\1\2\377", 4).repeated(600);
    // 02:30:00.125 on that day is in Berlin's skipped hour, and DATETIME(3) keeps the
    // milliseconds.
    const TDateTime moment = EncodeDate(2024, 3, 31) + EncodeTime(2, 30, 0, 125);
    {
        auto q = query(QStringLiteral("SELECT * FROM sql_types"));
        q->Open();
        q->Append();
        auto field = [&](const char *name) { return q->FieldByName(QString::fromLatin1(name)); };
        field("flag")->setAsBoolean(true);
        field("betrag")->setAsFloat(-12.5);
        field("tag")->setAsDateTime(EncodeDate(1899, 12, 29));
        field("zeit")->setAsDateTime(EncodeTime(23, 59, 58, 0));
        field("moment")->setAsDateTime(moment);
        field("name")->setAsString(QStringLiteral("Jörg"));
        field("notiz")->setAsString(longText);
        field("daten")->setAsBytes(binary);
        q->Post();
        // The first row in the freshly created table gets id 1, read back after Post.
        EXPECT_EQ(field("id")->AsInteger(), 1);

        q->Append();
        field("flag")->setAsBoolean(false);
        // name is NOT NULL and never set, so the server refuses the insert; Cancel then discards
        // the pending row, leaving exactly one.
        EXPECT_THROW(q->Post(), EUniError) << "NOT NULL column left empty";
        q->Cancel();
    }
    // A new query reads from the server, so the values compared are the stored ones, not those
    // kept by the writing query.
    auto q = query(QStringLiteral("SELECT * FROM sql_types"));
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);
    auto field = [&](const char *name) { return q->FieldByName(QString::fromLatin1(name)); };
    EXPECT_TRUE(field("flag")->AsBoolean());
    EXPECT_DOUBLE_EQ(field("betrag")->AsFloat(), -12.5);
    EXPECT_DOUBLE_EQ(field("tag")->AsDateTime(), -1.0);
    EXPECT_DOUBLE_EQ(field("zeit")->AsDateTime(), EncodeTime(23, 59, 58, 0));
    EXPECT_DOUBLE_EQ(field("moment")->AsDateTime(), moment);
    EXPECT_EQ(field("name")->AsString(), QStringLiteral("Jörg"));
    EXPECT_EQ(field("notiz")->AsString(), longText);
    EXPECT_EQ(field("daten")->AsBytes(), binary);
}

TEST_F(OnDemandFetchTest, StatementsTheServerCannotPrepareRunAsBefore)
{
    // Two statements in one text; Execute must run both, and the count of 2 confirms the INSERT
    // ran too.
    auto q = query(QStringLiteral("CREATE OR REPLACE TABLE sql_big (id INT PRIMARY KEY); "
                                  "INSERT INTO sql_big VALUES (1), (2)"));
    q->Execute();
    auto check = query(QStringLiteral("SELECT count(*) FROM sql_big"));
    check->Open();
    EXPECT_EQ(check->Fields().Fields(0)->AsInteger(), 2);
}
