#pragma once

// Servers the local configuration knows. Nothing here scans the network: the server list of the
// connect dialog offers only what is configured on this machine.

#include <QString>
#include <QStringList>

namespace kvt::sql {

// The FreeTDS configuration files in the order FreeTDS reads them: $FREETDSCONF (else
// /etc/freetds/freetds.conf), then ~/.freetds.conf. Files that do not exist are left out.
QStringList freeTdsConfigFiles();

// The server sections ("[name]", except "[global]") of the given freetds.conf files, in file order,
// each name once (compared without regard to case). Comments start with ";" or "#".
QStringList freeTdsServerNames(const QStringList &files);

// Adds each name not yet in list (compared without regard to case).
void appendUnique(QStringList &list, const QStringList &names);

// A provider's server list: servers, then the ODBC data sources whose driver name contains one of
// driverNames, then "localhost"; each name once.
QStringList serverList(QStringList servers, const QStringList &driverNames);

} // namespace kvt::sql
