// What the query writes and reads is exactly what the server holds: the row it shows, no update
// lost to another user, numbers, texts and date-times without a digit lost.

#include "platform/rtl/DateTime.h"
#include "platform/sql/UniQuery.h"
#include "tests/support/SqlTestSupport.h"

#include <gtest/gtest.h>

using kvt::test::mysqlConnection;

namespace {

// Holds two connections to the same database. FConnection serves the query under test; FOther
// plays a second workstation that changes rows behind the query's back and reads back what the
// server really holds.
class UniQueryExactnessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_REQUIRE_TEST_DATABASE_INTO(FConfig);
        FConnection = mysqlConnection(FConfig);
        FConnection->Connect();
        // The second workstation.
        FOther = mysqlConnection(FConfig);
        FOther->Connect();
    }
    void TearDown() override
    {
        // FConnection is still null if SetUp stopped before creating it. Both tables are dropped,
        // whichever one the test created.
        if (FConnection && FConnection->Connected())
            FConnection->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS exact_p, exact_v"));
    }

    void exec(const QString &sql) { FConnection->ExecSQL(sql); }

    std::unique_ptr<TUniQuery> query(const QString &sql)
    {
        auto q = std::make_unique<TUniQuery>();
        q->setConnection(FConnection.get());
        q->SQL().setText(sql);
        return q;
    }

    // The value as the server shows it, as text.
    QString serverText(const QString &sql)
    {
        // Reads through FOther, so the answer comes from the server and not from the query's own
        // buffered row. NULL comes back as the text NULL so that it differs from an empty string.
        TUniQuery q;
        q.setConnection(FOther.get());
        q.SQL().setText(sql);
        q.Open();
        return q.Fields().Fields(0)->IsNull() ? QStringLiteral("NULL") : q.Fields().Fields(0)->AsString();
    }

    TField *field(TUniQuery &q, const char *name) { return q.FieldByName(QString::fromLatin1(name)); }

    kvt::test::MySqlConfig FConfig;
    std::unique_ptr<TUniConnection> FConnection;
    std::unique_ptr<TUniConnection> FOther;
};

} // namespace

// Both columns come from exact_p, but through different aliases. The test expects a write to
// either column to be refused with EDatabaseError. The dataset stays in dsEdit, and neither server
// row changes.
TEST_F(UniQueryExactnessTest, SelfJoinNeverWritesTheOtherAliasesRow)
{
    exec(
        QStringLiteral("CREATE OR REPLACE TABLE exact_p (pid INT PRIMARY KEY, pname VARCHAR(30), chef INT)"));
    exec(QStringLiteral("INSERT INTO exact_p VALUES (1, 'Chefin', NULL), (2, 'Mitarbeiter', 1)"));
    auto q = query(QStringLiteral("SELECT m.pid, m.pname, v.pname AS vorgesetzt FROM exact_p m "
                                  "JOIN exact_p v ON v.pid = m.chef"));
    q->Open();
    // Only the second row has a chef that joins, so the result holds exactly one row, with pid 2.
    ASSERT_EQ(field(*q, "pid")->AsInteger(), 2);
    for (const char *column : {"vorgesetzt", "pname"}) {
        q->Edit();
        field(*q, column)->setAsString(QStringLiteral("geändert"));
        EXPECT_THROW(q->Post(), EDatabaseError) << column;
        EXPECT_EQ(q->State(), TDataSetState::dsEdit) << column;
        q->Cancel();
    }
    EXPECT_EQ(serverText(QStringLiteral("SELECT GROUP_CONCAT(pname ORDER BY pid) FROM exact_p")),
              QStringLiteral("Chefin,Mitarbeiter"));
}

// Each case rebuilds the table because the previous case's second-user statement changed it.
// Whether Edit plus Post or Delete, the attempt must fail with recordChangedMessage. A failed
// Delete leaves dsBrowse and a failed Post leaves dsEdit, with both rows and the current row still
// in the buffer.
TEST_F(UniQueryExactnessTest, AWriteToARowAnotherUserDeletedOrRekeyedFailsAndKeepsTheState)
{
    const struct
    {
        const char *name;
        TLockMode lockMode;
        const char *otherUser; // what the second workstation does after the row was read
        bool deleteRow;        // Delete instead of Edit + Post
    } cases[] = {
        {"deleted, then edited", TLockMode::lmNone, "DELETE FROM exact_v WHERE id = 1", false},
        {"deleted, then deleted", TLockMode::lmNone, "DELETE FROM exact_v WHERE id = 1", true},
        {"key changed, then edited", TLockMode::lmNone, "UPDATE exact_v SET id = 9 WHERE id = 1", false},
        {"deleted, optimistic", TLockMode::lmOptimistic, "DELETE FROM exact_v WHERE id = 1", false},
        {"changed, optimistic", TLockMode::lmOptimistic, "UPDATE exact_v SET note = 'x' WHERE id = 1", false},
        {"changed, optimistic delete", TLockMode::lmOptimistic, "UPDATE exact_v SET id = 9 WHERE id = 1",
         true},
    };
    for (const auto &c : cases) {
        exec(QStringLiteral(
            "CREATE OR REPLACE TABLE exact_v (id INT PRIMARY KEY, wert INT, note VARCHAR(10))"));
        exec(QStringLiteral("INSERT INTO exact_v VALUES (1, 5, 'a'), (2, 6, 'b')"));
        auto q = query(QStringLiteral("SELECT * FROM exact_v ORDER BY id"));
        q->setLockMode(c.lockMode);
        q->Open();
        // The change happens after Open, so the buffered first row no longer matches the server.
        FOther->ExecSQL(QString::fromLatin1(c.otherUser));
        try {
            if (c.deleteRow) {
                q->Delete();
            } else {
                q->Edit();
                field(*q, "wert")->setAsInteger(7);
                q->Post();
            }
            // Reached only if neither Delete nor Post threw.
            ADD_FAILURE() << c.name << ": success reported";
        } catch (const EUniError &error) {
            EXPECT_EQ(error.Message(), kvt::sql::recordChangedMessage()) << c.name;
        }
        EXPECT_EQ(q->State(), c.deleteRow ? TDataSetState::dsBrowse : TDataSetState::dsEdit) << c.name;
        EXPECT_EQ(q->RecordCount(), 2) << c.name;
        EXPECT_EQ(field(*q, "id")->AsInteger(), 1) << c.name;
        // Only the edit cases are still in dsEdit and need a Cancel.
        if (!c.deleteRow)
            q->Cancel();
    }
}

// The other connection already set wert to 7, so this Post changes nothing on the server. The test
// expects that to count as success rather than as a lost row.
TEST_F(UniQueryExactnessTest, WritingAValueTheRowAlreadyHoldsIsNoLostRow)
{
    exec(QStringLiteral("CREATE OR REPLACE TABLE exact_v (id INT PRIMARY KEY, wert INT)"));
    exec(QStringLiteral("INSERT INTO exact_v VALUES (1, 5)"));
    auto q = query(QStringLiteral("SELECT * FROM exact_v"));
    q->Open();
    FOther->ExecSQL(QStringLiteral("UPDATE exact_v SET wert = 7"));
    q->Edit();
    field(*q, "wert")->setAsInteger(7);
    EXPECT_NO_THROW(q->Post());
    EXPECT_EQ(q->State(), TDataSetState::dsBrowse);
}

// Row 1 holds 0.1, which FLOAT and DOUBLE cannot store exactly. Row 2 holds a value near FLOAT's
// lower limit, a tiny DOUBLE and the smallest negative DECIMAL(18,4) step. An optimistic Post of
// unchanged rows must not fail on any of these.
TEST_F(UniQueryExactnessTest, OptimisticPostAcceptsUnchangedFloatDoubleAndDecimalColumns)
{
    exec(QStringLiteral("CREATE OR REPLACE TABLE exact_v (id INT PRIMARY KEY, f FLOAT, d DOUBLE, "
                        "n DECIMAL(18,4), note VARCHAR(10))"));
    exec(QStringLiteral("INSERT INTO exact_v VALUES (1, 0.1, 0.1, 99999999999999.9999, 'a'), "
                        "(2, -3.4028e38, 1e-300, -0.0001, 'b')"));
    auto q = query(QStringLiteral("SELECT * FROM exact_v ORDER BY id"));
    q->setLockMode(TLockMode::lmOptimistic);
    q->Open();
    // A FLOAT 0.1 widened to double would read 0.100000001490116…; the test expects exactly 0.1.
    EXPECT_EQ(field(*q, "f")->AsFloat(), 0.1) << "a FLOAT shows its own digits";
    while (!q->Eof()) {
        q->Edit();
        field(*q, "note")->setAsString(QStringLiteral("neu"));
        EXPECT_NO_THROW(q->Post()) << field(*q, "id")->AsInteger();
        q->Next();
    }
    EXPECT_EQ(serverText(QStringLiteral("SELECT GROUP_CONCAT(note) FROM exact_v")),
              QStringLiteral("neu,neu"));
    // A changed FLOAT is still noticed.
    q->First();
    FOther->ExecSQL(QStringLiteral("UPDATE exact_v SET f = 0.2 WHERE id = 1"));
    q->Edit();
    field(*q, "note")->setAsString(QStringLiteral("x"));
    EXPECT_THROW(q->Post(), EUniError);
}

// A VARCHAR(7) in utf8mb4 holds seven characters, not seven UTF-16 units. Text that is too long is
// cut to seven characters without splitting a surrogate pair. For example, "abcdefg😀" is 9 units
// and loses the emoji whole, and eight emoji (16 units) keep seven (14 units).
TEST_F(UniQueryExactnessTest, TextSizesCountCharactersAndNeverSplitAPair)
{
    exec(QStringLiteral("CREATE OR REPLACE TABLE exact_v (id INT PRIMARY KEY, t VARCHAR(7)) "
                        "CHARACTER SET utf8mb4"));
    exec(QStringLiteral("INSERT INTO exact_v VALUES (1, '')"));
    const struct
    {
        QString typed;
        QString stored;
    } cases[] = {
        {QStringLiteral("Grüße😀🦄"),
         QStringLiteral("Grüße😀🦄")}, // 7 characters, 9 UTF-16 units
        {QStringLiteral("Grüße😀🦄!"), QStringLiteral("Grüße😀🦄")}, // one too many
        {QStringLiteral("abcdefg😀"), QStringLiteral("abcdefg")},                 // the pair falls off whole
        {QStringLiteral("😀😀😀😀😀😀😀😀"), QStringLiteral("😀😀😀😀😀😀😀")},                 // 16 units
    };
    auto q = query(QStringLiteral("SELECT * FROM exact_v"));
    q->Open();
    EXPECT_EQ(field(*q, "t")->Size(), 7);
    for (const auto &c : cases) {
        q->Edit();
        field(*q, "t")->setAsString(c.typed);
        EXPECT_EQ(field(*q, "t")->AsString(), c.stored);
        q->Post();
        // Confirms that the text the field shows after cutting is exactly what the server stored.
        EXPECT_EQ(serverText(QStringLiteral("SELECT t FROM exact_v")), c.stored) << c.typed.toStdString();
    }
}

// DECIMAL(18,4) allows 14 integer digits and 4 fraction digits; Size reports the scale of 4.
// Value().toString() must give the digits exactly as the server writes them, trailing zeros
// included, as in 0.0000.
TEST_F(UniQueryExactnessTest, DecimalsRoundTripExactly)
{
    exec(QStringLiteral("CREATE OR REPLACE TABLE exact_v (id INT PRIMARY KEY, a DECIMAL(18,4), "
                        "b DECIMAL(38,10), note VARCHAR(5))"));
    const struct
    {
        const char *a;
        const char *b;
    } values[] = {
        {"99999999999999.9999", "9999999999999999999999999999.9999999999"},
        {"-99999999999999.9999", "-9999999999999999999999999999.9999999999"},
        {"0.0001", "0.0000000001"},
        {"-0.0001", "-0.0000000001"},
        {"0.0000", "0.0000000000"},
    };
    int id = 0;
    for (const auto &v : values)
        exec(QStringLiteral("INSERT INTO exact_v VALUES (%1, %2, %3, 'x')").arg(++id).arg(v.a, v.b));

    auto q = query(QStringLiteral("SELECT * FROM exact_v ORDER BY id"));
    q->setRefreshOptions(TRefreshOption::roAfterInsert);
    q->Open();
    EXPECT_EQ(field(*q, "a")->DataType(), TFieldType::ftFMTBcd);
    EXPECT_EQ(field(*q, "a")->Size(), 4);
    EXPECT_EQ(field(*q, "b")->Precision(), 38);
    // AsFloat is only a double approximation of a 18-digit value, so EXPECT_DOUBLE_EQ compares
    // within a few ulps.
    EXPECT_DOUBLE_EQ(field(*q, "a")->AsFloat(), 99999999999999.9999);
    for (const auto &v : values) {
        EXPECT_EQ(field(*q, "a")->Value().toString(), QLatin1String(v.a));
        EXPECT_EQ(field(*q, "b")->Value().toString(), QLatin1String(v.b));
        // Written back: an edit of another column, and the value itself typed anew as a new row.
        q->Edit();
        field(*q, "note")->setAsString(QStringLiteral("y"));
        q->Post();
        q->Next();
    }
    // Each value is typed again as text into a new row. The server's CONCAT must give back the
    // same digits.
    for (const auto &v : values) {
        q->Append();
        field(*q, "id")->setAsInteger(++id);
        field(*q, "a")->setAsString(QLatin1String(v.a));
        field(*q, "b")->setAsString(QLatin1String(v.b));
        q->Post();
        EXPECT_EQ(serverText(QStringLiteral("SELECT CONCAT(a, '|', b) FROM exact_v WHERE id = %1").arg(id)),
                  QLatin1String(v.a) + QLatin1Char('|') + QLatin1String(v.b));
    }
    // All five rows passed through the first loop and were posted with note y.
    EXPECT_EQ(serverText(QStringLiteral("SELECT COUNT(*) FROM exact_v WHERE note = 'y'")),
              QStringLiteral("5"));

    // A number with more integer digits than the column holds is refused before it is sent.
    q->Edit();
    // 100000000000000 has 15 integer digits, one more than DECIMAL(18,4) allows. 1.23456 is
    // rounded to four places: its fifth digit is 6, so it becomes 1.2346.
    EXPECT_THROW(field(*q, "a")->setAsString(QStringLiteral("100000000000000")), EDatabaseError);
    field(*q, "a")->setAsString(QStringLiteral("1.23456"));
    EXPECT_EQ(field(*q, "a")->Value().toString(), QStringLiteral("1.2346")) << "rounded as the server rounds";
    q->Cancel();
}

// DATETIME(6) and TIME(6) keep microseconds. The optimistic Post of an unrelated column must match
// them exactly. Adding 1 to the date-time moves it one day, as the expected text shows, and the
// .123456 survives.
TEST_F(UniQueryExactnessTest, DateTimesKeepTheirMicroseconds)
{
    exec(QStringLiteral("CREATE OR REPLACE TABLE exact_v (id INT PRIMARY KEY, t DATETIME(6), "
                        "z TIME(6), note VARCHAR(5))"));
    exec(QStringLiteral(
        "INSERT INTO exact_v VALUES (1, '2024-02-29 13:45:12.123456', '08:00:00.000001', 'x')"));
    auto q = query(QStringLiteral("SELECT * FROM exact_v"));
    q->setLockMode(TLockMode::lmOptimistic);
    q->Open();
    // Taking the value modulo one million leaves the fraction of the second, 123456.
    EXPECT_EQ(timeMicroseconds(field(*q, "t")->AsDateTime()) % 1000000, 123456);

    q->Edit();
    field(*q, "note")->setAsString(QStringLiteral("y"));
    q->Post();
    EXPECT_EQ(serverText(QStringLiteral("SELECT CONCAT(t, '|', z) FROM exact_v")),
              QStringLiteral("2024-02-29 13:45:12.123456|08:00:00.000001"));

    q->Edit();
    field(*q, "t")->setAsDateTime(field(*q, "t")->AsDateTime() + 1);
    q->Post();
    EXPECT_EQ(serverText(QStringLiteral("SELECT CAST(t AS CHAR) FROM exact_v")),
              QStringLiteral("2024-03-01 13:45:12.123456"));
}
