#pragma once

// Shared set-up of the export tests: the customer table whose records hold every case the exports
// treat specially, and the expected file bytes.

#include "KVTApolloTableTestSupport.h"

#include <QByteArray>
#include <QStringList>

namespace kvt::test {

class ExportFixture : public ApolloTableFixture
{
protected:
    // KUNDEN.DBF: NAME C(20), BETRAG N(8,2), ANZAHL N(5), GEBDAT D, AKTIV L, NOTIZ M; records:
    // 1. Müller, 1234.5, 42, 31.12.1960, true, a memo with CR LF
    // 2. O'Neill, and a memo with backslashes; every other field empty
    // 3. the text null, -0.25, 0, 03.02.2001, logical empty, no memo
    std::unique_ptr<TKVTApolloTable> openCustomers();
    // LEER.DBF: a table of the customers' structure without records.
    std::unique_ptr<TKVTApolloTable> openEmptyCustomers();
    QByteArray bytesOf(const QString &name) const;
};

// The lines as a file of the exports: Windows-1252, each line ended by CR LF.
QByteArray crlfFile(const QStringList &lines);

} // namespace kvt::test
