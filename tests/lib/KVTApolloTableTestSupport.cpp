/*
 * Sets up a temporary folder of real tables and German format settings for each test, the
 * process-wide settings being saved in SetUp and put back in TearDown. create and open resolve
 * table names in that folder; open returns an opened TKVTApolloTable with logging off, and column
 * reads one field through an instance of its own. appendRecord appends and posts one record.
 * dbfreadAvailable and readWithDbfread run /usr/bin/python3 as a second reader of the files,
 * giving false or an empty object when the run fails.
 */
#include "KVTApolloTableTestSupport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

namespace kvt::test {

void ApolloTableFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    FSavedFormat = FormatSettings();
    setFormatSettings(TFormatSettings::german());
}

void ApolloTableFixture::TearDown()
{
    setFormatSettings(FSavedFormat);
}

void ApolloTableFixture::create(const QString &name, std::vector<kvt::dbf::FieldDef> fields,
                                const kvt::dbf::CreateOptions &options)
{
    kvt::dbf::DbfTable::CreateTable(path(name), std::move(fields), options);
}

std::unique_ptr<TKVTApolloTable> ApolloTableFixture::open(const QString &name, bool exclusive)
{
    auto table = std::make_unique<TKVTApolloTable>();
    table->setLogMode(TLogMode::lmOff);
    table->setDatabaseName(dir.path());
    table->setTableName(name);
    table->setExclusive(exclusive);
    table->Open();
    return table;
}

QStringList ApolloTableFixture::column(const QString &name, const QString &field)
{
    // Its own instance reads from the first record, so the caller's position and order stay as
    // they were.
    const auto table = open(name);
    QStringList values;
    for (table->First(); !table->Eof(); table->Next())
        values << table->FieldByName(field)->AsString();
    return values;
}

void appendRecord(TDataSet &table, const std::vector<std::pair<const char *, QVariant>> &values)
{
    table.Append();
    for (const auto &[name, value] : values)
        table.FieldByName(QString::fromLatin1(name))->setValue(value);
    table.Post();
}

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

} // namespace

bool dbfreadAvailable()
{
    if (!QFileInfo(kPython).isExecutable())
        return false;
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import dbfread")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QJsonObject readWithDbfread(const QString &file, QString *error)
{
    QProcess p;
    p.start(kPython, {QStringLiteral(KVT_DBFREAD_SCRIPT), file});
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // The error text is filled only when a pointer is given and the run failed; the result is then
    // an empty object.
    if (!ok && error)
        *error = QString::fromUtf8(p.readAllStandardError());
    return ok ? QJsonDocument::fromJson(p.readAllStandardOutput()).object() : QJsonObject();
}

} // namespace kvt::test
