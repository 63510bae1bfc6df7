/*
 * Checks TUniConnection against a MySQL test server: connect and disconnect events, per-object Qt
 * connections, error messages, the connect time-out, database and table lists, rollback, and
 * changing the provider. KVT_REQUIRE_TEST_DATABASE provides the config, and mysqlConnection builds
 * a connection object from it. Each object owns a named QSqlDatabase that exists only while it is
 * connected, which several tests check through QSqlDatabase::contains.
 */
#include "tests/support/SqlTestSupport.h"

#include <QElapsedTimer>
#include <QSqlDriver>
#include <QThread>

#include <gtest/gtest.h>
#include <thread>

using kvt::test::mysqlConnection;

namespace {

// Returns the message of the EUniError that Connect throws. If the connection succeeds, a test
// failure is recorded and an empty string is returned.
QString connectError(TUniConnection &connection)
{
    try {
        connection.Connect();
    } catch (const EUniError &error) {
        return error.Message();
    }
    ADD_FAILURE() << "connected";
    return QString();
}

} // namespace

TEST(MySqlConnection, ConnectsAndDisconnectsWithEventsInOrder)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    auto connection = mysqlConnection(*config);
    QStringList events;
    // The sender passed to each event is the connection object itself.
    connection->setBeforeConnect([&](QObject *sender) {
        EXPECT_EQ(sender, connection.get());
        events << QStringLiteral("BeforeConnect");
    });
    connection->setAfterConnect([&](QObject *) { events << QStringLiteral("AfterConnect"); });
    connection->setBeforeDisconnect([&](QObject *) {
        // This check shows that BeforeDisconnect runs while the connection is still open.
        EXPECT_TRUE(connection->Connected()) << "BeforeDisconnect must still see the open connection";
        events << QStringLiteral("BeforeDisconnect");
    });
    connection->setAfterDisconnect([&](QObject *) { events << QStringLiteral("AfterDisconnect"); });

    connection->setConnected(true);
    EXPECT_TRUE(connection->Connected());
    EXPECT_TRUE(QSqlDatabase::contains(connection->connectionName()));
    // DO evaluates an expression without touching any rows, so 0 rows are affected.
    EXPECT_EQ(connection->ExecSQL(QStringLiteral("DO 1")), 0);
    connection->Close();
    EXPECT_FALSE(connection->Connected());
    // Closing removes the named Qt connection as well.
    EXPECT_FALSE(QSqlDatabase::contains(connection->connectionName()));
    connection->Disconnect(); // closed already: no events
    EXPECT_EQ(events, QStringList({"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}));
}

TEST(MySqlConnection, EachObjectHasItsOwnQtConnectionOpenedInTheConnectingThread)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    auto first = mysqlConnection(*config);
    auto second = mysqlConnection(*config);
    // Distinct names keep the two objects from sharing one QSqlDatabase.
    EXPECT_NE(first->connectionName(), second->connectionName());
    first->Connect();
    QThread *driverThread = nullptr;
    QThread *workerThread = nullptr;
    // A Qt database connection may only be used in the thread that created it. Connecting in this
    // thread must therefore place the driver here.
    std::thread worker([&] {
        second->Connect();
        driverThread = second->database().driver()->thread();
        workerThread = QThread::currentThread();
        // Disconnecting in the worker closes the connection in the same thread that opened it.
        second->Disconnect();
    });
    worker.join();
    EXPECT_EQ(driverThread, workerThread);
    EXPECT_EQ(first->database().driver()->thread(), QThread::currentThread());
}

TEST(MySqlConnection, FailuresNameTheirClassBeforeTheDriverText)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    const struct
    {
        const char *what;
        std::function<void(TUniConnection &)> change;
        const char *prefix;
        const char *driverText;
    } cases[] = {
        {"wrong password", [](TUniConnection &c) { c.setPassword(QStringLiteral("falsch")); },
         "Anmeldung fehlgeschlagen: ", "Access denied"},
        {"unknown database", [](TUniConnection &c) { c.setDatabase(QStringLiteral("kvt_gibt_es_nicht")); },
         "Unbekannte Datenbank: ", "Unknown database"},
        {"closed port", [](TUniConnection &c) { c.setPort(kvt::test::closedLoopbackPort()); },
         "Server nicht erreichbar", "127.0.0.1"},
    };
    // Each case starts from a fresh connection with one setting spoiled. The message must start
    // with the German class prefix and still contain the driver's text. For the closed port that
    // text is the loopback address. Afterwards the object is disconnected and its Qt connection is
    // gone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto connection = mysqlConnection(*config);
        c.change(*connection);
        const QString message = connectError(*connection);
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.prefix))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.driverText))) << message.toStdString();
        EXPECT_FALSE(connection->Connected());
        EXPECT_FALSE(QSqlDatabase::contains(connection->connectionName()));
    }
}

TEST(MySqlConnection, SilentServerEndsWithinTheConnectTimeout)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    kvt::test::SilentListener listener;
    auto connection = mysqlConnection(*config);
    // The connection is pointed at the listener's port, and ConnectionTimeout is set to 1 through
    // the specific options.
    connection->setPort(listener.port());
    connection->SpecificOptions().setValues(QStringLiteral("ConnectionTimeout"), QStringLiteral("1"));
    QElapsedTimer timer;
    timer.start();
    const QString message = connectError(*connection);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau")))
        << message.toStdString();
    // The 15 s bound leaves ample room above the 1 s setting. A longer wait means the time-out was
    // not applied.
    EXPECT_LT(timer.elapsed(), 15000) << "the connect time-out was not applied";
}

TEST(MySqlConnection, ListsDatabasesOpeningTheConnectionWhenNeeded)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    auto connection = mysqlConnection(*config);
    TStringList names;
    // Called on a closed connection, GetDatabaseNames opens it first, as the following Connected
    // check shows.
    connection->GetDatabaseNames(names);
    EXPECT_TRUE(connection->Connected());
    EXPECT_GE(names.IndexOf(config->database), 0);
    EXPECT_GE(names.IndexOf(QStringLiteral("information_schema")), 0);
}

TEST(MySqlConnection, ListsTablesWithOrWithoutViews)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    auto connection = mysqlConnection(*config);
    connection->Connect();
    connection->ExecSQL(QStringLiteral("CREATE OR REPLACE TABLE sql_list_t (id INT PRIMARY KEY)"));
    connection->ExecSQL(QStringLiteral("CREATE OR REPLACE VIEW sql_list_v AS SELECT id FROM sql_list_t"));
    QStringList withViews;
    QStringList tablesOnly;
    // The third argument excludes views: with true, the view is missing from the list.
    connection->GetTableNames(withViews, false, false);
    connection->GetTableNames(tablesOnly, false, true);
    EXPECT_TRUE(withViews.contains(QStringLiteral("sql_list_t")));
    EXPECT_TRUE(withViews.contains(QStringLiteral("sql_list_v")));
    EXPECT_TRUE(tablesOnly.contains(QStringLiteral("sql_list_t")));
    EXPECT_FALSE(tablesOnly.contains(QStringLiteral("sql_list_v")));
    connection->ExecSQL(QStringLiteral("DROP VIEW sql_list_v"));
    connection->ExecSQL(QStringLiteral("DROP TABLE sql_list_t"));
}

TEST(MySqlConnection, RollbackUndoesTheTransaction)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    auto connection = mysqlConnection(*config);
    connection->Connect();
    // InnoDB is a transactional engine, so the rollback can undo the insert.
    connection->ExecSQL(QStringLiteral("CREATE OR REPLACE TABLE sql_tx (id INT PRIMARY KEY) ENGINE=InnoDB"));
    connection->StartTransaction();
    EXPECT_TRUE(connection->InTransaction());
    EXPECT_EQ(connection->ExecSQL(QStringLiteral("INSERT INTO sql_tx VALUES (1)")), 1);
    connection->Rollback();
    EXPECT_FALSE(connection->InTransaction());
    // DELETE reporting 0 rows shows the inserted row is gone.
    EXPECT_EQ(connection->ExecSQL(QStringLiteral("DELETE FROM sql_tx")), 0);
    connection->ExecSQL(QStringLiteral("DROP TABLE sql_tx"));
}

TEST(MySqlConnection, ChangingTheProviderClosesTheConnection)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    auto connection = mysqlConnection(*config);
    connection->Connect();
    // The new name differs from the current one only in spelling, and that is enough to close the
    // connection.
    connection->setProviderName(QStringLiteral("mysql")); // another spelling: still a change
    EXPECT_FALSE(connection->Connected());
}
