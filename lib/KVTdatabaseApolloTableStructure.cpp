// TKVTApolloTable: operations that make a table anew, OpenClearedTable and AddDBFields.

#include "lib/KVTdatabase.h"
#include "lib/KVTdatabaseApolloTableSupport.h"
#include "platform/dbf/TableFiles.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFileInfo>

using kvt::dbf::DbfTable;

namespace {

QString native(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// All backups of one table (TABLE.bak, TABLE.bak1 ...) share one memo file name, as every xBase
// reader derives it from the name without its last extension. Moving a table with memos to a
// backup name whose memo file exists would overwrite an older backup's memos.
void refuseSharedMemoFile(kvt::dbf::FileSystem &files, const QString &tableFile, const QString &backupFile)
{
    for (const auto kind : {kvt::dbf::MemoKind::Fpt, kvt::dbf::MemoKind::Dbt3}) {
        if (!files.exists(kvt::dbf::memoFileFor(files, tableFile, kind)))
            continue;
        const QString taken = kvt::dbf::memoFileFor(files, backupFile, kind);
        if (files.exists(taken))
            throw Exception(
                QStringLiteral("Fehler: Die Sicherung %1 kann nicht angelegt werden, weil ihre "
                               "Memodatei %2 schon zu einer anderen Tabelle gehört (etwa einer "
                               "älteren Sicherung). Die Tabelle ist unverändert; bitte die ältere "
                               "Sicherung mit ihrer Memodatei zuerst verschieben.")
                    .arg(native(backupFile), native(taken)));
    }
}

bool moveTable(kvt::dbf::FileSystem &files, const QString &from, const QString &to)
{
    if (DbfTable::IsOpenElsewhere(from, files))
        return false;
    try {
        DbfTable::RenameTable(from, to, files);
        return true;
    } catch (const EApolloError &) {
        return false;
    }
}

void dropTable(kvt::dbf::FileSystem &files, const QString &fileName)
{
    try {
        if (files.exists(fileName))
            DbfTable::DeleteTable(fileName, files);
    } catch (const EApolloError &) {
        // a leftover structure table harms nothing; the next AddDBFields writes over it
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// OpenClearedTable

void TKVTApolloTable::OpenClearedTable(const QString &strFromTableFileName, const QString &strToTableFileName,
                                       bool blnWithIndex)
{
    const bool wasExclusive = Exclusive();
    Close();
    // Closed and freed on every path by its owner, the unique_ptr.
    const auto source = std::make_unique<TKVTApolloTable>(nullptr);
    source->setFileSystem(FileSystem());
    source->setDatabaseName(kvtdb::extractFilePath(strFromTableFileName));
    source->setTableName(kvtdb::extractFileName(strFromTableFileName));
    source->Open();
    source->CopyStructure(strToTableFileName, false);
    setDatabaseName(kvtdb::extractFilePath(strToTableFileName));
    setTableName(kvtdb::extractFileName(strToTableFileName));
    setExclusive(true);
    Open();
    if (blnWithIndex) {
        for (const TIndexDef &def : source->IndexDefs())
            IndexTag(QString(), def.Name(), def.Expression().isEmpty() ? def.Name() : def.Expression(), 0,
                     def.Options().testFlag(TIndexOption::ixDescending), QString());
    }
    if (!wasExclusive) {
        Close();
        setExclusive(false);
        Open();
    }
    source->Close();
}

// ---------------------------------------------------------------------------------------------------
// AddDBFields

void TKVTApolloTable::AddDBFields(std::vector<std::unique_ptr<TFieldData>> aFields)
{
    std::vector<const TFieldData *> fields;
    for (const auto &field : aFields)
        fields.push_back(field.get());
    addFields(fields);
} // the objects handed over go here, also on failure

void TKVTApolloTable::AddDBFields(const QList<TFieldData *> &aFields)
{
    addFields(std::vector<const TFieldData *>(aFields.cbegin(), aFields.cend()));
}

void TKVTApolloTable::addFields(const std::vector<const TFieldData *> &fields)
{
    RequireOpen();
    kvt::dbf::FileSystem &files = FileSystem();
    const QString dir = DataPath();
    // The file the table really is (a TableName without extension names TABLE.dbf).
    const QString tableFile = dir + QFileInfo(FileName()).fileName();
    const QString backupBase = tableFile + QStringLiteral(".bak");
    QString backupFile = backupBase;
    for (int n = 1; files.exists(backupFile); ++n)
        backupFile = backupBase + QString::number(n);
    const QString structureFile = dir + QStringLiteral("tmpStruc.dbf");
    refuseSharedMemoFile(files, tableFile, backupFile);
    // Code page, password, memo block size and tags of the table; the structure table has none.
    const kvt::dbf::CreateOptions options = CreationOptions();

    try {
        CopyStructureExtended(structureFile);
        TKVTApolloTable structure(nullptr);
        structure.setFileSystem(files);
        structure.setDatabaseName(DatabaseName());
        structure.setTableName(structureFile);
        structure.Open();
        for (const TFieldData *field : fields) {
            structure.Append();
            structure.FieldByName(QStringLiteral("Field_name"))->setAsString(field->fieldname());
            structure.FieldByName(QStringLiteral("Field_type"))->setAsString(field->fieldtype());
            structure.FieldByName(QStringLiteral("Field_len"))->setAsInteger(field->fieldlen());
            structure.FieldByName(QStringLiteral("Field_dec"))->setAsInteger(field->fielddec());
            structure.Post();
        }
        structure.Close();
    } catch (...) {
        dropTable(files, structureFile);
        throw;
    }

    Close();
    if (!moveTable(files, tableFile, backupFile)) {
        dropTable(files, structureFile);
        throw Exception(QStringLiteral("Fehler: Zugriff auf Tabelle nicht gewährt"));
    }

    // From here on the data are in the backup: every failure puts the original back.
    const auto restoreOriginal = [&]() -> QString {
        try {
            Close();
        } catch (...) {
            // the table is closed either way
        }
        setExclusive(false);
        dropTable(files, structureFile);
        try {
            if (files.exists(tableFile))
                DbfTable::DeleteTable(tableFile, files);
            DbfTable::RenameTable(backupFile, tableFile, files);
        } catch (const EApolloError &e) {
            return QStringLiteral(
                       " Die Felder wurden nicht hinzugefügt. Die Daten der Tabelle liegen unverändert "
                       "in der Sicherung %1 (zurückbenennen nicht möglich: %2).")
                .arg(native(backupFile), e.Message());
        }
        try {
            Open();
        } catch (...) {
            // the caller learns where the table is; opening is up to it
        }
        return QStringLiteral(" Die Felder wurden nicht hinzugefügt; die Tabelle %1 ist unverändert.")
            .arg(native(tableFile));
    };
    try {
        CreateFrom(tableFile, structureFile, kvt::dbf::ttSXFOX, options);
        Open();
        AppendFrom(backupFile, kvt::dbf::ttSXFOX, QString());
        dropTable(files, structureFile);
        Close();
        setExclusive(true);
        Open();
        std::exception_ptr failure;
        try {
            Reindex();
            Pack();
        } catch (...) {
            failure = std::current_exception();
        }
        Close();
        setExclusive(false);
        Open();
        if (failure)
            std::rethrow_exception(failure);
    } catch (Exception &e) {
        e.setMessage(e.Message() + restoreOriginal());
        throw;
    } catch (...) {
        restoreOriginal();
        throw;
    }
}
