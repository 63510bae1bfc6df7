#pragma once

// What a connect reached, as the connection dialog's lamp hint tells it and as kvt connect prints
// it: the facts of an open connection and their German text, one fact per line.

#include <QString>

#include <optional>

class TUniConnection;

namespace kvt::sql {

struct ConnectionFacts
{
    QString server;
    int port = -1;   // as given; 0 or -1: the driver found it (default port, instance, freetds.conf)
    QString product; // product and version as the server reports them; empty when it does not say
    qint64 loginMilliseconds = 0;
    std::optional<QString> database; // empty when the provider knows no databases
    QString user;
    std::optional<bool> encrypted; // empty when the driver does not tell
};

// The facts of the open connection; loginMilliseconds is the connect as the caller timed it.
ConnectionFacts connectionFacts(const TUniConnection &connection, qint64 loginMilliseconds);

// "Verbunden mit ...", "Server: ...", "Anmeldung in ... ms", the database, the user and, where the
// driver tells, "Verschlüsselt (TLS): ja|nein"; lines joined by "\n".
QString connectionReport(const ConnectionFacts &facts);

} // namespace kvt::sql
