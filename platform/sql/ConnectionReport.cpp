/*
 * Collects what is known about an open connection into ConnectionFacts and renders it as German
 * report lines joined by newlines. connectionFacts asks the provider for the server's product and
 * encryption state; connectionReport only formats and leaves out the lines of absent facts.
 */
#include "platform/sql/ConnectionReport.h"

#include "platform/sql/UniConnection.h"
#include "platform/sql/UniProvider.h"

#include <QStringList>

namespace kvt::sql {

ConnectionFacts connectionFacts(const TUniConnection &connection, qint64 loginMilliseconds)
{
    const TUniProvider &provider = connection.provider();
    const TUniServerInfo server = provider.serverInfo(connection.database());
    ConnectionFacts facts;
    facts.server = connection.Server();
    facts.port = connection.Port();
    facts.product = server.product;
    facts.loginMilliseconds = loginMilliseconds;
    // Filled only for providers that support databases; otherwise the report has no database line.
    if (provider.IsDatabaseSupported())
        facts.database = connection.Database();
    facts.user = connection.Username();
    facts.encrypted = server.encrypted;
    return facts;
}

QString connectionReport(const ConnectionFacts &facts)
{
    QStringList lines;
    // Only a positive port is shown: server "db01" with port 1433 gives "Verbunden mit db01 (Port
    // 1433)", port 0 or -1 gives just "Verbunden mit db01".
    lines << (facts.port > 0 ? QStringLiteral("Verbunden mit %1 (Port %2)").arg(facts.server).arg(facts.port)
                             : QStringLiteral("Verbunden mit %1").arg(facts.server));
    lines << QStringLiteral("Server: %1")
                 .arg(facts.product.isEmpty() ? QStringLiteral("(keine Angabe des Servers)") : facts.product);
    lines << QStringLiteral("Anmeldung in %1 ms").arg(facts.loginMilliseconds);
    if (facts.database)
        lines << QStringLiteral("Datenbank: %1").arg(*facts.database);
    lines << QStringLiteral("Benutzer: %1").arg(facts.user);
    // The line appears only when an encryption state is set; its value chooses "ja" or "nein".
    if (facts.encrypted)
        lines << QStringLiteral("Verschlüsselt (TLS): %1")
                     .arg(*facts.encrypted ? QStringLiteral("ja") : QStringLiteral("nein"));
    return lines.join(QLatin1Char('\n'));
}

} // namespace kvt::sql
