#pragma once

// Shared set-up of the TKVTApolloTable tests: a temporary folder for real tables, German date
// texts while a test runs, and Debian's python3-dbfread as an outside reader of the files.

#include "lib/KVTdatabase.h"
#include "platform/dbf/DbfTable.h"
#include "platform/rtl/FormatSettings.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kvt::test {

class ApolloTableFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString &name) const { return dir.filePath(name); }
    // Creates a table in the folder (an empty password in the options: not encrypted).
    void create(const QString &name, std::vector<kvt::dbf::FieldDef> fields,
                const kvt::dbf::CreateOptions &options = {});
    // A TKVTApolloTable on a table of the folder, opened.
    std::unique_ptr<TKVTApolloTable> open(const QString &name, bool exclusive = false);
    // The values of one field in natural order, deleted records left out.
    QStringList column(const QString &name, const QString &field);

    QTemporaryDir dir;

private:
    TFormatSettings FSavedFormat;
};

// Appends a record and sets the given fields (name, value).
void appendRecord(TDataSet &table, const std::vector<std::pair<const char *, QVariant>> &values);

// Python's dbfread as Debian ships it; the file read as
// {"fields": ["NAME C 20 0", ...], "rows": [{"deleted": false, "values": [...]}, ...]}.
bool dbfreadAvailable();
QJsonObject readWithDbfread(const QString &file, QString *error);

} // namespace kvt::test
