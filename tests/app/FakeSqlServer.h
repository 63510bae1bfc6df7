#pragma once

// A stand-in for Microsoft SQL Server behind Qt's "QODBC" driver name, for the paths that need SQL
// Server and cannot run here. Registered under "QODBC", it takes precedence over the real plugin,
// so the data-access layer's "SQL Server" provider and the ADO connection reach it unchanged.
//
// It answers the way SQL Server (through FreeTDS) does for what the connection dialog sends:
// logins with error 18456, SELECT @@VERSION, the database list of sys.databases, and the
// write-access script (IF EXISTS ... DROP TABLE, CREATE TABLE, INSERT, SELECT) with SQL Server's
// messages and native codes. Names compare without regard to case, as under SQL Server's default collation.
// State lives in FakeSqlServer::instance() and is shared by every connection of the process.

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

struct FakeSqlServerLogin
{
    QString password;
    bool mayCreateTables = true;
    bool mayInsert = true;
};

class FakeSqlServer
{
public:
    static FakeSqlServer &instance();
    // Makes the stand-in the "QODBC" driver of this process (once).
    static void install();

    void reset();
    // What SELECT @@VERSION answers: several lines, the first naming product and version.
    static QString versionText();

    QMap<QString, FakeSqlServerLogin> logins; // login name -> rights
    QMap<QString, QStringList> tables;        // database -> table names
    QStringList executed;                     // every statement, in order
    QString lastDatabaseOpened;
};
