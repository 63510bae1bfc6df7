/*
 * Tests TKVTUniQuery, the query component. Its defaults, alias lookup, calculated fields and
 * lock-mode check are tested without a database. The KVTUniQueryDb fixture builds table kvt_q with
 * two rows in the test MariaDB for the tests of dynamic fields, cancelled edits, key read-back and
 * row locks. Each fixture test takes its query from query(), which targets row id 1 ("eins"). The
 * lock tests open a second connection from the same FConfig to act as another user, and
 * kvt::MessageRecorder catches the messages the component shows.
 */
#include "lib/KVTdatabase.h"

#include "platform/gui/MessageDialog.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

class KVTUniQueryDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // FConfig must be set here before any connection is built, because the fixture connection
        // and every second connection a test opens are made from it.
        KVT_REQUIRE_TEST_DATABASE_INTO(FConfig);
        FConnection = kvt::test::mysqlConnection(FConfig);
        FConnection->Connect();
        // CREATE OR REPLACE gives each run a fresh table, so the inserted rows get ids 1 and 2 and
        // a later insert gets 3, as the tests expect.
        FConnection->ExecSQL(
            QStringLiteral("CREATE OR REPLACE TABLE kvt_q (id INT AUTO_INCREMENT PRIMARY KEY, "
                           "name VARCHAR(30), aktiv TINYINT(1)) ENGINE=InnoDB"));
        FConnection->ExecSQL(
            QStringLiteral("INSERT INTO kvt_q (name, aktiv) VALUES ('eins', 1), ('zwei', 0)"));
    }
    void TearDown() override
    {
        // If SetUp stopped before connecting, no DROP is sent.
        if (FConnection && FConnection->Connected())
            FConnection->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS kvt_q"));
    }
    // The connection argument lets a test point a second query at another session, so two sessions
    // compete for row 1; the query is returned unopened.
    std::unique_ptr<TKVTUniQuery> query(TUniConnection *connection = nullptr)
    {
        auto q = std::make_unique<TKVTUniQuery>();
        q->setConnection(connection ? connection : FConnection.get());
        q->SQL().setText(QStringLiteral("SELECT * FROM kvt_q WHERE id = 1"));
        return q;
    }

    kvt::test::MySqlConfig FConfig;
    std::unique_ptr<TUniConnection> FConnection;
};

} // namespace

TEST(TKVTUniQuery, StartsWithLibraryDefaults)
{
    TKVTUniQuery q;
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.LogMode(), TLogMode::lmFiltered);
    EXPECT_EQ(q.LockMode(), TLockMode::lmPessimistic);
    EXPECT_EQ(q.RefreshOptions(), TRefreshOptions(TRefreshOption::roAfterInsert));
    EXPECT_TRUE(q.Options().FieldsOrigin());
    EXPECT_FALSE(q.RetryEditOnTimeOut());
    // Pins the numeric value of lmAll, so a reordered enum fails here.
    EXPECT_EQ(quint8(TLogMode::lmAll), 2);
}

TEST(TKVTUniQuery, AliasExpressions)
{
    const QString patient = QStringLiteral("SELECT p.nachname AS name, p.vorname vname, p.id FROM patient p");
    const QString coalesce = QStringLiteral("select coalesce(a, b) x, c from t");
    // In each case the result is the expression written before the alias. A column without an
    // alias, an unknown alias or a statement without "from " gives an empty string. The alias
    // matches regardless of case ("X" finds x), and the expression comes back in lower case.
    const struct
    {
        QString query;
        const char *alias;
        const char *expected;
    } cases[] = {
        {patient, "name", "p.nachname"},
        {patient, "vname", "p.vorname"},
        {patient, "id", ""},
        {patient, "gibtsnicht", ""},
        {coalesce, "x", "coalesce(a, b)"},
        {coalesce, "X", "coalesce(a, b)"},
        {QStringLiteral("select count(*) 1, a from t"), "1", "count(*)"},
        {QStringLiteral("select a, b"), "a", ""}, // no "from ": nothing to search
        {QStringLiteral("SELECT id nr, name FROM patient"), "nr", "id"}, // two-character start, no " as "
        {QStringLiteral("select coalesce( a, b) a, c from t"), "a", "coalesce( a, b)"}, // lower case
        {QStringLiteral("SELECT Upper(A.Name) AS n, x FROM t a"), "n", "upper(a.name)"},
    };
    TKVTUniQuery q;
    for (const auto &c : cases)
        EXPECT_EQ(q.getAliasExpression(c.query, QString::fromUtf8(c.alias)), QString::fromUtf8(c.expected))
            << c.query.toStdString() << " / " << c.alias;
}

TEST(TKVTUniQuery, NewCalcFieldsOfTheSupportedClasses)
{
    TKVTUniQuery q;
    q.setNewCalcField(QStringLiteral("ok"), TFieldType::ftBoolean, 0);
    q.setNewCalcField(QStringLiteral("n"), TFieldType::ftInteger, 0);
    q.setNewCalcField(QStringLiteral("s"), TFieldType::ftString, 12);
    q.setNewCalcField(QStringLiteral("w"), TFieldType::ftWideString, 7);
    ASSERT_EQ(q.FieldCount(), 4);
    EXPECT_TRUE(q.FieldByName(QStringLiteral("ok"))->Calculated());
    EXPECT_EQ(q.FieldByName(QStringLiteral("n"))->ClassName(), QStringLiteral("TIntegerField"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("s"))->Size(), 12);
    EXPECT_EQ(q.FieldByName(QStringLiteral("w"))->Size(), 7);
    EXPECT_EQ(q.FieldByName(QStringLiteral("w"))->DataSet(), &q);
    // A float field is not among the supported classes. The call throws an Exception naming the
    // field class and the method, and the count check after it shows that no field was left
    // behind.
    try {
        q.setNewCalcField(QStringLiteral("f"), TFieldType::ftFloat, 0);
        FAIL() << "float field accepted";
    } catch (const Exception &error) {
        EXPECT_EQ(
            error.Message(),
            QStringLiteral("TFloatField konnte in TKVTUniQuery.setNewCalcField nicht verarbeitet werden"));
    }
    EXPECT_EQ(q.FieldCount(), 4);
}

TEST(TKVTUniQuery, KVTLockRefusesOtherLockModes)
{
    kvt::MessageRecorder recorder;
    TKVTUniQuery q;
    q.setLockMode(TLockMode::lmOptimistic);
    // The warning appears whether or not meldung is set, so the recorder is cleared on each pass
    // to count only that pass's message.
    for (bool meldung : {true, false}) {
        recorder.clear();
        EXPECT_FALSE(q.KVTLock(meldung));
        ASSERT_EQ(recorder.requests().size(), 1u);
        EXPECT_EQ(recorder.requests()[0].text, QStringLiteral("UniQuery LockMode ist NICHT lmPessimistic!"));
        EXPECT_EQ(recorder.requests()[0].caption, QStringLiteral("Warnung"));
        EXPECT_EQ(recorder.requests()[0].kind, kvt::MessageKind::Warning);
        EXPECT_TRUE(recorder.requests()[0].onTop);
    }
}

TEST_F(KVTUniQueryDb, DynamicFieldsFromTheStatement)
{
    auto q = query();
    // The fields come from the statement without opening it, so a calculated field can be added
    // beside them before Open; TINYINT(1) becomes a TBooleanField.
    q->setDynUniFelder();
    EXPECT_FALSE(q->Active());
    ASSERT_EQ(q->FieldCount(), 3);
    EXPECT_EQ(q->Fields().Fields(2)->ClassName(), QStringLiteral("TBooleanField"));
    q->setNewCalcField(QStringLiteral("anzeige"), TFieldType::ftString, 40);
    // At Open the handler fills anzeige for row 1 from name, giving "eins!".
    q->setOnCalcFields([](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("anzeige"))
            ->setAsString(ds->FieldByName(QStringLiteral("name"))->AsString() + "!");
    });
    q->Open();
    EXPECT_EQ(q->FieldByName(QStringLiteral("anzeige"))->AsString(), QStringLiteral("eins!"));
    EXPECT_EQ(q->FieldByName(QStringLiteral("name"))->Origin(), QStringLiteral("kvt_q.name"));
}

TEST_F(KVTUniQueryDb, ClosingInEditStateDiscardsTheEditAndItsLock)
{
    auto q = query();
    q->Open();
    q->Edit();
    q->FieldByName(QStringLiteral("name"))->setAsString(QStringLiteral("verworfen"));
    // Closing in dsEdit drops the unposted change and leaves no lock, which the second connection
    // checks by reading the old value and then editing the row itself.
    q->Close();
    auto other = kvt::test::mysqlConnection(FConfig);
    other->Connect();
    auto check = query(other.get());
    check->Open();
    EXPECT_EQ(check->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("eins"));
    check->Edit(); // the lock went with the cancelled edit
    check->Cancel();
}

TEST_F(KVTUniQueryDb, PostedInsertReadsBackItsKey)
{
    auto q = query();
    q->Open();
    q->Append();
    q->FieldByName(QStringLiteral("name"))->setAsString(QStringLiteral("drei"));
    q->Post();
    // roAfterInsert, the default refresh option, reads back the AUTO_INCREMENT key; ids 1 and 2
    // exist, so the new row gets 3.
    EXPECT_EQ(q->FieldByName(QStringLiteral("id"))->AsInteger(), 3);
}

TEST_F(KVTUniQueryDb, KVTLockReportsALockHeldElsewhere)
{
    kvt::MessageRecorder recorder;
    auto other = kvt::test::mysqlConnection(FConfig);
    other->Connect();
    auto holder = query(other.get());
    holder->Open();
    // The holder works on its own connection, so q sees its lock as one held by another session; a
    // successful KVTLock leaves the holder in dsEdit and shows nothing.
    ASSERT_TRUE(holder->KVTLock(true));
    EXPECT_EQ(holder->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(recorder.requests().empty());

    auto q = query();
    q->Open();
    // With the row held elsewhere, KVTLock returns false, shows one warning and leaves q browsing.
    EXPECT_FALSE(q->KVTLock(true));
    ASSERT_EQ(recorder.requests().size(), 1u);
    EXPECT_TRUE(recorder.requests()[0].text.startsWith(
        QStringLiteral("Datensatz ist durch einen anderen Benutzer gesperrt")))
        << recorder.requests()[0].text.toStdString();
    EXPECT_EQ(recorder.requests()[0].caption, QStringLiteral("Warnung"));
    EXPECT_EQ(q->State(), TDataSetState::dsBrowse);

    // Cancelling the holder's edit frees the row, so q can now lock it.
    holder->Cancel();
    EXPECT_TRUE(q->KVTLock(false));
    EXPECT_TRUE(q->KVTLock(false)) << "locking again while editing cancels and re-locks";
    q->Cancel();
}
