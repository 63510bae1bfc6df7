/*
 * Tests the provider registry, what each provider reports to the connect dialog, where server
 * lists come from, and how connects that cannot work are refused at once. Server names come from
 * FreeTDS configuration sections and ODBC data sources, with localhost added last. ScopedEnv
 * points FREETDSCONF, ODBCINI, ODBCSYSINI and HOME at temporary files, so the host's own
 * configuration cannot change the expected lists. The Oracle test skips itself when the QOCI
 * driver is present.
 */
#include "platform/rtl/StringList.h"
#include "platform/sql/ConnectDialog.h"
#include "platform/sql/ServerDirectory.h"
#include "platform/sql/UniConnection.h"
#include "platform/sql/UniProvider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    // Saves the old value and whether the variable was set. FName keeps only the pointer, so the
    // name must outlive the object, as the string literals used here do.
    ScopedEnv(const char *name, const QByteArray &value)
        : FName(name), FOld(qgetenv(name)), FHad(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char *FName;
    QByteArray FOld;
    bool FHad;
};

// An ASSERT in a void helper returns from the helper only; the calling test continues.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(UniProviders, RegistersTheThreeProvidersCaseInsensitively)
{
    QStringList names;
    // Both overloads must give the same three names, and the lookup below ignores letter case;
    // "Access" gives nullptr.
    TUniProviders::GetProviderNames(names);
    EXPECT_EQ(names, QStringList({"MySQL", "Oracle", "SQL Server"}));
    TStringList list;
    TUniProviders::GetProviderNames(list);
    EXPECT_EQ(list.Count(), 3);
    ASSERT_NE(TUniProviders::GetProvider(QStringLiteral("sql server")), nullptr);
    EXPECT_EQ(TUniProviders::GetProvider(QStringLiteral("sql server"))->GetProviderName(),
              QStringLiteral("SQL Server"));
    EXPECT_EQ(TUniProviders::GetProvider(QStringLiteral("Access")), nullptr);
}

TEST(UniProviders, ProviderFactsAndDialogServices)
{
    const struct
    {
        const char *name;
        bool database;
        bool port;
        int defaultPort;
        const char *defaultDatabase;
    } cases[] = {
        {"SQL Server", true, true, 1433, "master"},
        {"MySQL", true, true, 3306, ""},
        {"Oracle", false, true, 1521, ""},
    };
    // One connection and dialog serve all cases; changing the provider name must change the
    // service the dialog returns.
    TUniConnection connection;
    TUniConnectDialog dialog;
    dialog.setConnection(&connection);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connection.setProviderName(QString::fromUtf8(c.name));
        ASSERT_TRUE(TUniUtils::CanGetProvider(connection));
        const TUniProvider &provider = TUniUtils::GetProvider(connection);
        EXPECT_EQ(provider.IsDatabaseSupported(), c.database);
        EXPECT_EQ(provider.IsPortSupported(), c.port);
        EXPECT_EQ(provider.DefaultPort(), c.defaultPort);
        const auto service = TUniConnectDialogUtils::GetConnectDialogService(dialog);
        EXPECT_TRUE(service->UsernameEnabled());
        EXPECT_TRUE(service->PasswordEnabled());
        EXPECT_TRUE(service->ServerEnabled());
        EXPECT_EQ(service->DatabaseEnabled(), c.database);
        EXPECT_EQ(service->PortEnabled(), c.port);
        EXPECT_FALSE(service->UseDatabaseHistory());
        EXPECT_EQ(service->GetDefaultDatabase(), QString::fromUtf8(c.defaultDatabase));
        QStringList history{QStringLiteral("kept")};
        // Database history is off, so loading from the registry must leave the caller's list
        // unchanged.
        TUniConnectDialogUtils::LoadDatabaseListFromRegistry(dialog, history);
        EXPECT_EQ(history, QStringList{QStringLiteral("kept")});
    }
}

TEST(UniProviders, UnknownProviderCannotBeServedOrConnected)
{
    TUniConnection connection;
    connection.setProviderName(QStringLiteral("Access"));
    TUniConnectDialog dialog;
    dialog.setConnection(&connection);
    EXPECT_FALSE(TUniUtils::CanGetProvider(connection));
    EXPECT_THROW(TUniConnectDialogUtils::GetConnectDialogService(dialog), EUniError);
    EXPECT_THROW(connection.Connect(), EUniError);
    EXPECT_FALSE(connection.Connected());
    QStringList servers{QStringLiteral("old")};
    // With an unknown provider, the server list is cleared, not left holding "old".
    dialog.GetServerList(servers);
    EXPECT_TRUE(servers.isEmpty());
}

TEST(ServerDirectory, ReadsServerSectionsOfFreeTdsConfiguration)
{
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("freetds.conf"));
    const QString user = dir.filePath(QStringLiteral("user.conf"));
    // Only real section names count: [global] is skipped, lines starting with ";" or "#" are
    // ignored, and the spaces inside "[ kasse ]" are trimmed.
    writeFile(system, "[global]\n tds version = 7.4\n; [commented]\n[Praxis01]\n host = 10.0.0.5\n"
                      "  [ kasse ]  \n# [hash]\n");
    // "PRAXIS01" differs from "Praxis01" only in case and is dropped, keeping the first spelling;
    // the missing third file is ignored.
    writeFile(user, "[PRAXIS01]\n host = other\n[labor]\n");
    EXPECT_EQ(kvt::sql::freeTdsServerNames({system, user, dir.filePath(QStringLiteral("missing"))}),
              QStringList({"Praxis01", "kasse", "labor"}));
}

TEST(ServerDirectory, SqlServerListOffersConfiguredServersAndLocalhost)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("freetds.conf")), "[global]\n[Praxis01]\n host = 10.0.0.5\n");
    const ScopedEnv conf("FREETDSCONF", dir.filePath(QStringLiteral("freetds.conf")).toLocal8Bit());
    // HOME points into the temporary directory too, so the expected list does not depend on the
    // user running the test.
    const ScopedEnv home("HOME", dir.path().toLocal8Bit());
    TUniConnection connection;
    connection.setProviderName(QStringLiteral("SQL Server"));
    TUniConnectDialog dialog;
    dialog.setConnection(&connection);
    QStringList servers;
    dialog.GetServerList(servers);
    EXPECT_EQ(servers.first(), QStringLiteral("Praxis01"));
    EXPECT_EQ(servers.last(), QStringLiteral("localhost"));
    connection.setProviderName(QStringLiteral("MySQL"));
    // The same dialog, switched to MySQL, still offers localhost but not the FreeTDS server.
    dialog.GetServerList(servers);
    EXPECT_TRUE(servers.contains(QStringLiteral("localhost")));
    EXPECT_FALSE(servers.contains(QStringLiteral("Praxis01")));
}

TEST(UniConnection, OracleWithoutClientFailsAtOnceNamingWhatIsMissing)
{
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QOCI")))
        GTEST_SKIP() << "QOCI ist installiert";
    TUniConnection connection;
    connection.setProviderName(QStringLiteral("Oracle"));
    connection.setServer(QStringLiteral("127.0.0.1"));
    connection.setUsername(QStringLiteral("scott"));
    QElapsedTimer timer;
    timer.start();
    try {
        connection.Connect();
        FAIL() << "Verbindung ohne Oracle-Client";
    } catch (const EUniError &error) {
        EXPECT_TRUE(error.Message().contains(QLatin1String("QOCI"))) << error.what();
        EXPECT_TRUE(error.Message().contains(QLatin1String("Oracle-ODBC-Treiber"))) << error.what();
    }
    // Must fail within 5 s, without trying the network, and the message names both QOCI and the
    // Oracle ODBC driver.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(connection.Connected());
}

TEST(UniConnection, SqlServerCompactIsRefusedClearly)
{
    TUniConnection connection;
    connection.setProviderName(QStringLiteral("SQL Server"));
    connection.setServer(QStringLiteral("127.0.0.1"));
    // A provider-qualified option line selects prCompact, which must be refused with a message
    // starting "SQL Server Compact".
    connection.SpecificOptions().Add(QStringLiteral("SQL Server.OLEDBProvider=prCompact"));
    try {
        connection.Connect();
        FAIL() << "SQL Server Compact verbunden";
    } catch (const EUniError &error) {
        EXPECT_TRUE(error.Message().startsWith(QLatin1String("SQL Server Compact"))) << error.what();
    }
    EXPECT_FALSE(connection.Connected());
}

TEST(ServerDirectory, EachProviderOffersTheOdbcDataSourcesOfItsDrivers)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("odbc.ini")),
              "[PraxisTds]\nDriver=FreeTDS\n[PraxisMs]\nDriver=ODBC Driver 18 for SQL Server\n"
              "[Stammdaten]\nDriver=MariaDB Unicode\n[Altdaten]\nDriver=MySQL ODBC 8.0\n"
              "[Labor]\nDriver=Oracle 19 ODBC driver\n");
    const ScopedEnv userIni("ODBCINI", dir.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
    const ScopedEnv systemIni("ODBCSYSINI", dir.path().toLocal8Bit());
    // FREETDSCONF points at a file that does not exist, so the lists come only from odbc.ini.
    const ScopedEnv conf("FREETDSCONF", dir.filePath(QStringLiteral("missing.conf")).toLocal8Bit());
    const ScopedEnv home("HOME", dir.path().toLocal8Bit());
    const struct
    {
        const char *provider;
        QStringList servers;
    } cases[] = {
        {"SQL Server", {"PraxisTds", "PraxisMs", "localhost"}},
        {"MySQL", {"Stammdaten", "Altdaten", "localhost"}},
        {"Oracle", {"Labor", "localhost"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.provider);
        // Each provider lists the data sources whose Driver belongs to it, in file order, followed
        // by localhost.
        EXPECT_EQ(TUniProviders::GetProvider(QString::fromUtf8(c.provider))->ServerList(), c.servers);
    }
}
