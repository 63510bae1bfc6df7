/*
 * Collects the server names this machine's configuration knows: FreeTDS's config files, the
 * section headers in them, and the ODBC data sources whose driver matches. appendUnique merges
 * every list, keeping the first spelling of each name regardless of case.
 */
#include "platform/sql/ServerDirectory.h"

#include "platform/sql/OdbcSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace kvt::sql {

QStringList freeTdsConfigFiles()
{
    QStringList files;
    const QString configured = qEnvironmentVariable("FREETDSCONF");
    // An empty FREETDSCONF counts as unset.
    files << (configured.isEmpty() ? QStringLiteral("/etc/freetds/freetds.conf") : configured);
    files << QDir::home().filePath(QStringLiteral(".freetds.conf"));
    QStringList existing;
    for (const QString &file : files) {
        if (QFileInfo(file).isFile())
            existing << file;
    }
    return existing;
}

QStringList freeTdsServerNames(const QStringList &files)
{
    QStringList names;
    for (const QString &fileName : files) {
        QFile file(fileName);
        // Unreadable files are skipped without error.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            // Lines that do not start with '[', comments included, are ignored.
            if (!line.startsWith(QLatin1Char('[')))
                continue;
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            if (end < 0)
                continue;
            // Example: "[ myserver ]" gives "myserver"; "[GLOBAL]" is dropped as well.
            const QString section = line.mid(1, end - 1).trimmed();
            if (!section.isEmpty() && section.compare(QLatin1String("global"), Qt::CaseInsensitive) != 0)
                appendUnique(names, {section});
        }
    }
    return names;
}

void appendUnique(QStringList &list, const QStringList &names)
{
    // Because list grows as names are added, duplicates inside names are dropped too.
    for (const QString &name : names) {
        if (!list.contains(name, Qt::CaseInsensitive))
            list << name;
    }
}

QStringList serverList(QStringList servers, const QStringList &driverNames)
{
    for (const odbc::DataSource &source : odbc::dataSources()) {
        for (const QString &driverName : driverNames) {
            if (source.driver.contains(driverName, Qt::CaseInsensitive)) {
                appendUnique(servers, {source.name});
                // Each data source is added at most once, even when several driver names match it.
                break;
            }
        }
    }
    appendUnique(servers, {QStringLiteral("localhost")});
    return servers;
}

} // namespace kvt::sql
