/*
 * Exercises TUniQuery against the server that mysqlConnection reaches. It covers opening with
 * bound parameters, navigation, field description, writing edits, appends and deletes, key
 * completion, pessimistic and optimistic locking, Execute and disconnecting. Each test starts from
 * a freshly created sql_patient table whose three rows get ids 1 to 3 in insert order, which the
 * tests rely on; TearDown drops it. query binds to the fixture's connection unless it is given
 * another, and scalar returns the first column of the first row.
 */
#include "platform/sql/UniQuery.h"

#include "tests/support/SqlTestSupport.h"

#include <gtest/gtest.h>

using kvt::test::mysqlConnection;

namespace {

class UniQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_REQUIRE_TEST_DATABASE_INTO(FConfig);
        FConnection = mysqlConnection(FConfig);
        FConnection->Connect();
        FConnection->ExecSQL(
            QStringLiteral("CREATE OR REPLACE TABLE sql_patient (id INT AUTO_INCREMENT PRIMARY KEY, "
                           "nachname VARCHAR(40) NOT NULL, vorname VARCHAR(40), "
                           "status VARCHAR(10) DEFAULT 'neu', geboren DATE) ENGINE=InnoDB"));
        // The second row's geboren is NULL, and status takes its default of neu in every row.
        FConnection->ExecSQL(QStringLiteral("INSERT INTO sql_patient (nachname, vorname, geboren) VALUES "
                                            "('Meier', 'Anna', '1970-05-01'), ('Müller', 'Jörg', NULL), "
                                            "('Schulz', 'Eva', '2001-12-31')"));
    }
    void TearDown() override
    {
        if (FConnection && FConnection->Connected())
            FConnection->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS sql_patient"));
    }

    std::unique_ptr<TUniQuery> query(const QString &sql, TUniConnection *connection = nullptr)
    {
        auto q = std::make_unique<TUniQuery>();
        q->setConnection(connection ? connection : FConnection.get());
        q->SQL().setText(sql);
        return q;
    }

    QVariant scalar(const QString &sql)
    {
        auto q = query(sql);
        q->Open();
        return q->Fields().Fields(0)->Value();
    }

    kvt::test::MySqlConfig FConfig;
    std::unique_ptr<TUniConnection> FConnection;
};

} // namespace

// id >= 2 leaves two rows. RecNo counts from 1 within the result. Next past the last row sets Eof,
// and an unknown parameter name throws.
TEST_F(UniQueryTest, OpensWithBoundParametersAndNavigates)
{
    auto q = query(QStringLiteral("SELECT id, nachname FROM sql_patient WHERE id >= :von ORDER BY id"));
    q->ParamByName(QStringLiteral("von"))->setAsInteger(2);
    q->Open();
    EXPECT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->FieldByName(QStringLiteral("nachname"))->AsString(), QStringLiteral("Müller"));
    q->Next();
    EXPECT_EQ(q->FieldByName(QStringLiteral("nachname"))->AsString(), QStringLiteral("Schulz"));
    q->Next();
    EXPECT_TRUE(q->Eof());
    q->First();
    EXPECT_EQ(q->RecNo(), 1);
    q->Last();
    EXPECT_EQ(q->RecNo(), 2);
    q->Prior();
    EXPECT_EQ(q->FieldByName(QStringLiteral("id"))->AsInteger(), 2);
    EXPECT_THROW(q->ParamByName(QStringLiteral("bis")), EDatabaseError);
}

// With FieldsOrigin on, Origin names the base table and column behind an alias. A computed
// expression such as upper(...) has an empty origin. The size of 40 comes from VARCHAR(40).
TEST_F(UniQueryTest, FieldsOriginNamesBaseTableAndColumnNotTheAlias)
{
    auto q = query(
        QStringLiteral("SELECT p.nachname AS name, p.vorname vname, upper(p.status) s FROM sql_patient p"));
    q->Options().setFieldsOrigin(true);
    q->Open();
    EXPECT_EQ(q->FieldByName(QStringLiteral("name"))->Origin(), QStringLiteral("sql_patient.nachname"));
    EXPECT_EQ(q->FieldByName(QStringLiteral("vname"))->Origin(), QStringLiteral("sql_patient.vorname"));
    EXPECT_EQ(q->FieldByName(QStringLiteral("s"))->Origin(), QString());
    EXPECT_EQ(q->FieldByName(QStringLiteral("name"))->DataType(), TFieldType::ftString);
    EXPECT_EQ(q->FieldByName(QStringLiteral("name"))->Size(), 40);
}

TEST_F(UniQueryTest, FieldDefsUpdateDescribesWithoutOpening)
{
    auto q = query(QStringLiteral("SELECT id, nachname, geboren FROM sql_patient WHERE id = :id"));
    // Describes all three columns while the query stays closed, even though :id is never bound.
    q->FieldDefs().Update();
    EXPECT_FALSE(q->Active());
    ASSERT_EQ(q->FieldDefs().Count(), 3);
    EXPECT_EQ(q->FieldDefs().Items(0)->DataType(), TFieldType::ftInteger);
    EXPECT_EQ(q->FieldDefs().Items(2)->DataType(), TFieldType::ftDate);
    EXPECT_EQ(q->GetFieldClass(TFieldType::ftFloat).ClassName(), QStringLiteral("TFloatField"));
}

// The hostile text goes through bound statements, so it is stored literally and the table
// survives. roAfterInsert makes the appended row show its auto-increment id 4 and the default
// status. After a Delete, the cursor sits on the following row. Cancel leaves the server value
// untouched.
TEST_F(UniQueryTest, EditInsertDeleteWriteThroughBoundStatements)
{
    auto q = query(QStringLiteral("SELECT * FROM sql_patient ORDER BY id"));
    q->setRefreshOptions(TRefreshOption::roAfterInsert);
    q->Open();
    q->Edit();
    const QString hostile = QStringLiteral("O'Brien'); DROP TABLE sql_patient; --");
    q->FieldByName(QStringLiteral("nachname"))->setAsString(hostile);
    q->Post();
    EXPECT_EQ(scalar(QStringLiteral("SELECT nachname FROM sql_patient WHERE id = 1")).toString(), hostile);

    q->Append();
    q->FieldByName(QStringLiteral("nachname"))->setAsString(QStringLiteral("Neu"));
    q->Post();
    EXPECT_EQ(q->FieldByName(QStringLiteral("id"))->AsInteger(), 4) << "auto-increment key read back";
    EXPECT_EQ(q->FieldByName(QStringLiteral("status"))->AsString(), QStringLiteral("neu"))
        << "default read back";
    EXPECT_EQ(q->RecordCount(), 4);

    q->First();
    q->Next(); // Müller
    q->Delete();
    EXPECT_EQ(q->FieldByName(QStringLiteral("nachname"))->AsString(), QStringLiteral("Schulz"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sql_patient")).toInt(), 3);

    q->Edit();
    q->FieldByName(QStringLiteral("vorname"))->setAsString(QStringLiteral("verworfen"));
    q->Cancel();
    EXPECT_EQ(scalar(QStringLiteral("SELECT vorname FROM sql_patient WHERE nachname = 'Schulz'")).toString(),
              QStringLiteral("Eva"));
}

// The query selects only nachname. UniqueRecords=True adds the key field id so that Post can find
// the row, which is id 3.
TEST_F(UniQueryTest, UniqueRecordsAddsTheMissingKey)
{
    auto q = query(QStringLiteral("SELECT p.nachname FROM sql_patient p WHERE p.vorname = 'Eva'"));
    q->SpecificOptions().Add(QStringLiteral("UniqueRecords=True"));
    q->Open();
    ASSERT_NE(q->FindField(QStringLiteral("id")), nullptr);
    q->Edit();
    q->FieldByName(QStringLiteral("nachname"))->setAsString(QStringLiteral("Schulze"));
    q->Post();
    EXPECT_EQ(scalar(QStringLiteral("SELECT nachname FROM sql_patient WHERE id = 3")).toString(),
              QStringLiteral("Schulze"));
}

// The second connection's Edit must fail at once with the locked-record message and stay in
// dsBrowse. Post commits and so frees the lock. UnLock frees it without posting, so the second
// Edit then succeeds.
TEST_F(UniQueryTest, PessimisticLockFailsAtOnceForASecondConnection)
{
    auto other = mysqlConnection(FConfig);
    auto first = query(QStringLiteral("SELECT * FROM sql_patient WHERE id = 1"));
    auto second = query(QStringLiteral("SELECT * FROM sql_patient WHERE id = 1"), other.get());
    first->setLockMode(TLockMode::lmPessimistic);
    second->setLockMode(TLockMode::lmPessimistic);
    first->Open();
    second->Open();
    first->Edit();
    try {
        second->Edit();
        FAIL() << "second lock granted";
    } catch (const EUniError &error) {
        EXPECT_TRUE(
            error.Message().startsWith(QStringLiteral("Datensatz ist durch einen anderen Benutzer gesperrt")))
            << error.what();
    }
    EXPECT_EQ(second->State(), TDataSetState::dsBrowse);
    first->FieldByName(QStringLiteral("vorname"))->setAsString(QStringLiteral("Anne"));
    first->Post(); // commits and so releases the lock
    second->Edit();
    EXPECT_EQ(second->State(), TDataSetState::dsEdit);
    second->Cancel();
    first->Edit();
    first->UnLock();
    second->Edit();
    second->Cancel();
}

// For a non-SELECT, Execute runs the statement, leaves the query closed and reports RowsAffected;
// ids 1 and 2 give 2. For a SELECT, it opens the query.
TEST_F(UniQueryTest, ExecuteRunsStatementsAndOpensSelects)
{
    auto q = query(QStringLiteral("UPDATE sql_patient SET status = :s WHERE id <= 2"));
    q->ParamByName(QStringLiteral("s"))->setAsString(QStringLiteral("alt"));
    q->Execute();
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->RowsAffected(), 2);
    q->SQL().setText(QStringLiteral("select * from sql_patient"));
    q->Execute();
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(q->RecordCount(), 3);
    EXPECT_EQ(q->ClassName(), QStringLiteral("TUniQuery"));
}

TEST_F(UniQueryTest, DisconnectClosesBoundQueries)
{
    auto q = query(QStringLiteral("SELECT * FROM sql_patient"));
    q->Open();
    // Disconnect closes every query bound to the connection; after a new Connect the query opens
    // again.
    FConnection->Disconnect();
    EXPECT_FALSE(q->Active());
    FConnection->Connect();
    q->Open();
    EXPECT_TRUE(q->Active());
}

// Both queries use the same connection. The optimistic Post refuses because the buffered row
// differs from the server. With lmNone the Post succeeds, and the other user's vorname survives
// next to the new status.
TEST_F(UniQueryTest, OptimisticPostRefusesARowChangedElsewhere)
{
    auto mine = query(QStringLiteral("SELECT * FROM sql_patient WHERE id = 2"));
    mine->setLockMode(TLockMode::lmOptimistic);
    mine->Open();
    auto other = query(QStringLiteral("SELECT * FROM sql_patient WHERE id = 2"));
    other->Open();
    other->Edit();
    other->FieldByName(QStringLiteral("vorname"))->setAsString(QStringLiteral("Jürgen"));
    other->Post();

    mine->Edit();
    mine->FieldByName(QStringLiteral("status"))->setAsString(QStringLiteral("alt"));
    EXPECT_THROW(mine->Post(), EUniError);
    mine->Cancel();
    mine->setLockMode(TLockMode::lmNone);
    mine->Edit();
    mine->FieldByName(QStringLiteral("status"))->setAsString(QStringLiteral("alt"));
    mine->Post();
    EXPECT_EQ(scalar(QStringLiteral("SELECT concat(vorname, '/', status) FROM sql_patient WHERE id = 2"))
                  .toString(),
              QStringLiteral("Jürgen/alt"));
}
