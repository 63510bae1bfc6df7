// TKVTApolloTable: creation, the table password, the data-set hooks and the table operations that
// neither change the structure (KVTdatabaseApolloTableStructure.cpp) nor check dates or copy
// records (KVTdatabaseApolloTableDates.cpp, KVTdatabaseApolloTableCopy.cpp).

#include "lib/KVTdatabase.h"
#include "lib/KVTdatabaseApolloTableSupport.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QDir>
#include <QMutex>
#include <QScopeGuard>

// ---------------------------------------------------------------------------------------------------
// The table password

namespace {

// Guards the shared password setting, which each table reads as it opens and setTablePassword may
// replace from any thread.
QMutex gTablePasswordMutex;

// A function-local static gives one value for all callers, built on first use. Callers must hold
// gTablePasswordMutex around every read or write of it.
QString &tablePasswordSetting()
{
    // The key every encrypted table of the suite was written with.
    static QString value = QStringLiteral("XTNqrsKB");
    return value;
}

} // namespace

// Returns a copy taken under the lock, so a concurrent setTablePassword cannot change the text
// while it is being read.
QString TablePassword()
{
    QMutexLocker lock(&gTablePasswordMutex);
    return tablePasswordSetting();
}

// Replaces the password for tables opened afterwards. A table that is already open keeps the
// password it was given in InternalOpen.
void setTablePassword(const QString &password)
{
    // The check runs before the lock is taken, so an empty password throws and the current setting
    // stays as it was.
    if (password.isEmpty())
        throw EArgumentException(QStringLiteral("Das Tabellenkennwort darf nicht leer sein."));
    QMutexLocker lock(&gTablePasswordMutex);
    tablePasswordSetting() = password;
}

// ---------------------------------------------------------------------------------------------------
// TFieldData, getDBFFieldType

TFieldData::TFieldData(const QString &afldName, const QString &afldType, int afldLen, int afldDigits,
                       const QVariant &aDefValue)
    : FdefValue(aDefValue), Ffielddec(afldDigits), Ffieldlen(afldLen), Ffieldname(afldName),
      Ffieldtype(afldType)
{}

// Maps the field's data type to its dBASE type letter: texts give C, numbers N, logicals L, dates
// D and memos M. Any other type yields an empty string. FieldByName is called without a check, so
// the field must exist.
QString getDBFFieldType(const TDataSet *DataSet, const QString &FieldName)
{
    switch (DataSet->FieldByName(FieldName)->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
        return QStringLiteral("C");
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftShortint:
        return QStringLiteral("N");
    case TFieldType::ftBoolean:
        return QStringLiteral("L");
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        return QStringLiteral("D");
    case TFieldType::ftMemo:
        return QStringLiteral("M");
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------------
// Creation, opening and the data-set hooks

TKVTApolloTable::TKVTApolloTable(QObject *pOwner) : TApolloTable(pOwner)
{
    // Filtered logging is the default. A table in this mode that has no log manager is refused in
    // DoBeforeOpen.
    FLogMode = TLogMode::lmFiltered;
    if (GlobalLogManager)
        FLogManager = GlobalLogManager;
}

TKVTApolloTable::~TKVTApolloTable()
{
    CloseOnDestroy(); // while this layer can still clear the password
}

// The change logging adds its steps after the inherited behaviour.

void TKVTApolloTable::DoBeforeDelete()
{
    // The inherited step runs first, so it can still stop the deletion before any log job is
    // prepared.
    TApolloTable::DoBeforeDelete();
    // After the deletion the table stands on the next record: the deleted one is copied now.
    FDeleteLogJob.reset();
    if (FLogManager)
        FDeleteLogJob = FLogManager->makeDBFLogJob(TLogAction::laDelete, FLogMode, this);
}

void TKVTApolloTable::DoAfterDelete()
{
    TApolloTable::DoAfterDelete();
    // The job goes to the log manager only after the deletion succeeded. Without a job from
    // DoBeforeDelete, nothing is logged.
    if (FLogManager && FDeleteLogJob)
        FLogManager->addLogJob(std::move(FDeleteLogJob));
    FDeleteLogJob.reset();
}

void TKVTApolloTable::DoAfterEdit()
{
    // Stores the action that DoAfterPost will log. Without a log manager, the previous action
    // stays unchanged.
    TApolloTable::DoAfterEdit();
    if (FLogManager)
        FLogAction = TLogAction::laEdit;
}

void TKVTApolloTable::DoAfterInsert()
{
    TApolloTable::DoAfterInsert();
    if (FLogManager)
        FLogAction = TLogAction::laInsert;
}

void TKVTApolloTable::DoAfterPost()
{
    // Logs the action that DoAfterEdit or DoAfterInsert stored, using the current log mode.
    TApolloTable::DoAfterPost();
    // The table still stands on the posted record.
    if (FLogManager)
        FLogManager->setDBFLogJob(FLogAction, FLogMode, this);
}

void TKVTApolloTable::DoBeforeOpen()
{
    TApolloTable::DoBeforeOpen();
    // Only lmOff lets a table open without a log manager.
    if (!FLogManager && FLogMode != TLogMode::lmOff)
        throw Exception(QStringLiteral("KVTLogManger wurde nicht definiert!"));
}

void TKVTApolloTable::InternalOpen()
{
    TApolloTable::InternalOpen();
    // The password is set after the inherited open, because IsEncrypted needs the opened table.
    // TablePassword reads the shared setting under its lock.
    if (IsEncrypted(0))
        SetPassword(TablePassword());
}

void TKVTApolloTable::InternalClose()
{
    TApolloTable::InternalClose();
    // Clearing the password after the close leaves none on the closed component.
    if (!Password().isEmpty())
        SetPassword(QString());
}

// Opens a second table on the same file system, directory and table name. The caller owns the
// result, and moving the twin's record or order leaves this table's position untouched.
std::unique_ptr<TKVTApolloTable> TKVTApolloTable::openTwin(QObject *owner)
{
    auto twin = std::make_unique<TKVTApolloTable>(owner);
    twin->setFileSystem(FileSystem());
    twin->setDatabaseName(DatabaseName());
    twin->setTableName(TableName());
    twin->Open();
    return twin;
}

// ---------------------------------------------------------------------------------------------------
// Locks

bool TKVTApolloTable::LockAll()
{
    // Walks the records from First and locks each one. After the first failed lock the remaining
    // records are only passed over, every lock is released through UnlockAll and the result is
    // false. The starting record is restored either way.
    const int recNo = RecNo();
    First();
    bool result = true;
    while (!Eof()) {
        if (result)
            result = RLock(RecNo());
        Next();
    }
    if (!result)
        UnlockAll();
    Go(recNo);
    return result;
}

void TKVTApolloTable::UnlockAll()
{
    Unlock(0);
}

// ---------------------------------------------------------------------------------------------------
// New record ids

int TKVTApolloTable::getNewID(const QString &strIDFeld, const QString &strTagArea, int StartId)
{
    // The search runs on a twin, so this table's record and order stay as they were. The twin is
    // released when the unique_ptr goes out of scope.
    const auto twin = openTwin(parent());
    twin->SetOrder(twin->TagArea(strTagArea));
    twin->Last();
    // Example: if the last key in the tag's order is 41, the candidate is 42. With StartId 50 the
    // candidate becomes 50.
    int candidate = twin->FieldByName(strIDFeld)->AsInteger() + 1; // an empty table counts as 0
    if (StartId > candidate)
        candidate = StartId;
    // If a record already holds the candidate key, 0 is returned instead of an id, so callers must
    // treat 0 as "no id found".
    return twin->Seek(QString::number(candidate)) ? 0 : candidate;
}

int TKVTApolloTable::getNewIDwithoutIndex(const QString &strIDFeld, int StartId)
{
    const auto twin = openTwin(parent());
    // Starts at StartId plus the record count and steps up while any record holds the value.
    // Example: StartId 1 with 20 records tries 21, then 22 if 21 is taken. Locate searches without
    // the tag.
    int candidate = StartId + twin->QueryRecCount();
    while (twin->Locate(strIDFeld, candidate, TLocateOption::loCaseInsensitive))
        ++candidate;
    return candidate;
}

QString TKVTApolloTable::getNewStringID(const QString &strIDFeld, const QString &strTagArea, int StartId)
{
    Q_UNUSED(strIDFeld) // the tag alone decides
    const auto twin = openTwin(parent());
    twin->SetOrder(twin->TagArea(strTagArea));
    // Pads with zeros on the left and keeps the rightmost six characters: 42 gives "000042", and
    // 1234567 gives "234567".
    const auto keyOf = [](int id) { return (QStringLiteral("000000") + QString::number(id)).right(6); };
    QString key = keyOf(StartId);
    // Seeks in the tag's order until a key is free; StartId itself is advanced.
    while (twin->Seek(key))
        key = keyOf(++StartId);
    return key;
}

// ---------------------------------------------------------------------------------------------------
// Structure text

QString TKVTApolloTable::getTableStructureText(bool blnWithHeadlineInfo)
{
    RequireOpen();
    QStringList lines;
    // With the headline, the first line names the directory and the table, joined by a path
    // delimiter only when the directory does not already end in one. An empty line follows.
    if (blnWithHeadlineInfo) {
        const QString dir = DatabaseName();
        lines << QStringLiteral("Tabelle: ") + dir +
                     (dir.endsWith(kvtdb::kPathDelimiter) ? QString() : kvtdb::kPathDelimiter) + TableName();
        lines << QString();
    }
    const kvt::dbf::DbfTable &engine = Engine();
    // Engine fields are numbered from 1. Each line gives name, type letter, width and decimals
    // separated by tabs, and the lines are joined with CR LF.
    for (int n = 1; n <= engine.FieldCount(); ++n)
        lines << engine.FieldName(n) + u'\t' + engine.FieldType(n) + u'\t' +
                     QString::number(engine.FieldWidth(n)) + u'\t' + QString::number(engine.FieldDecimals(n));
    return kvt::joinLinesCrLf(lines);
}

void TKVTApolloTable::SaveTableStructureToFile(const QString &FileName, bool blnWithHeadlineInfo)
{
    // Builds the same text as getTableStructureText and writes it as the bytes toAnsi produces.
    kvt::writeFileBytes(FileName, kvt::toAnsi(getTableStructureText(blnWithHeadlineInfo)));
}

// ---------------------------------------------------------------------------------------------------
// Counts, directory, filters, value lists

int TKVTApolloTable::getAnzahlMemoFields()
{
    const kvt::dbf::DbfTable &engine = Engine();
    RequireOpen();
    // Counts the fields whose engine type letter is M.
    int count = 0;
    for (int n = 1; n <= engine.FieldCount(); ++n)
        if (engine.FieldType(n) == QLatin1String("M"))
            ++count;
    return count;
}

int TKVTApolloTable::getAnzahlDurchlaeufe(bool blnOnlyReindex)
{
    QStringList names;
    GetIndexNames(names);
    // Counts one pass per index. A full run adds one more pass, or two when there are memo fields.
    // Example: three indexes and a memo field give five passes; reindexing only gives three.
    int passes = int(names.size());
    if (!blnOnlyReindex)
        passes += getAnzahlMemoFields() > 0 ? 2 : 1;
    return passes;
}

QString TKVTApolloTable::getDatabaseDir()
{
    // Chooses in this order: a database name holding more than blanks, then the directory part of
    // the table name if it exists, then the current directory with a trailing delimiter.
    if (kvtdb::holdsMoreThanBlanks(DatabaseName()))
        return DatabaseName();
    const QString dir = kvtdb::extractFilePath(TableName());
    // An empty text would name the current directory too; it is caught by the length.
    if (dir.size() > 1 && QDir(dir).exists())
        return dir;
    return kvtdb::withTrailingDelimiter(QDir::currentPath());
}

QString TKVTApolloTable::GetKVTquery()
{
    // The live filter wins. The text stored by addPATNRList is returned only while DBFilter is
    // empty.
    const QString filter = DBFilter();
    if (filter.isEmpty() && !FStoredFilter.isEmpty())
        return FStoredFilter;
    return filter;
}

void TKVTApolloTable::addPATNRList(const TStringList &list, bool blnZeroRecordsIfListIsEmpty)
{
    Q_UNUSED(blnZeroRecordsIfListIsEmpty) // an empty list always leaves no record visible
    DisableControls();
    // The guard re-enables the controls even when a step below throws.
    const auto enable = qScopeGuard([this] { EnableControls(); });
    First();
    // Walks from First in the current order. A record's bit is set only when its NUMMER text is in
    // the list, so only listed records stay visible.
    const int filter = RYOFilterCreate();
    while (!Eof()) {
        RYOFilterSetBit(filter, RecNo(), list.IndexOf(GetString(QStringLiteral("NUMMER"))) >= 0);
        Next();
    }
    // The filter text is saved before the bit filter is activated, so GetKVTquery can return it
    // whenever DBFilter is empty.
    FStoredFilter = DBFilter();
    RYOFilterActivate(filter, 1);
    // Ends on the first record under the activated filter.
    First();
}

void TKVTApolloTable::setValueList(TStringList &list, const QString &strKeyEval, const QString &strValueEval)
{
    // Clears the list, then adds a key=value line for each record with a non-empty key. The value
    // is strValueEval evaluated and trimmed, so a key 17 and value " abc " give "17=abc".
    // runRestoring brings the table back to the starting record.
    const int recNo = RecNo();
    kvtdb::runRestoring(
        [&] {
            list.Clear();
            First();
            // The key field is looked up once, before the walk.
            const TField *key = FieldByName(strKeyEval);
            while (!Eof()) {
                const QString text = key->AsString();
                const QString value = kvtdb::trimBlanks(EvalString(strValueEval));
                if (!text.isEmpty())
                    list.Add(text + u'=' + value);
                Next();
            }
        },
        [&] { Go(recNo); });
}

// ---------------------------------------------------------------------------------------------------
// Field operations

void TKVTApolloTable::setLogFields()
{
    // Sets every Boolean field of the current record to false, whatever it held. ClearLogFields,
    // by contrast, replaces only null values.
    for (TField *field : Fields())
        if (field->DataType() == TFieldType::ftBoolean)
            field->setAsBoolean(false);
}

void TKVTApolloTable::ClearLogFields()
{
    // Each failure is thrown again as the platform Exception, with the method name added to its
    // message.
    try {
        for (TField *field : Fields())
            if (field->DataType() == TFieldType::ftBoolean && field->IsNull())
                field->setAsBoolean(false);
    } catch (const Exception &e) {
        throw Exception(e.Message() + QStringLiteral(" in kvtdb.ClearLogFields"));
    } catch (const std::exception &e) {
        throw Exception(QString::fromUtf8(e.what()) + QStringLiteral(" in kvtdb.ClearLogFields"));
    }
}

// Edits and posts every record with work applied, in natural order, then brings back the saved
// order and record.
template <typename Work> void TKVTApolloTable::walkAllRecords(Work work)
{
    const int recNo = RecNo();
    const int order = IndexOrd();
    if (order != 0)
        SetOrder(0); // an edit may move the record within the order: natural order visits each once
    kvtdb::runRestoring(
        [&] {
            First();
            while (!Eof()) {
                // Each record is put in edit state before work runs and posted before Next, so
                // work itself needs no Edit or Post.
                Edit();
                work();
                Post();
                Next();
            }
        },
        [&] {
            Cancel(); // a record that could not be posted stays as it was
            if (order != 0)
                SetOrder(order);
            Go(recNo);
        });
}

void TKVTApolloTable::ReplaceAll(const QString &strFieldName, const QVariant &pValue)
{
    // The field is looked up once, and every record gets the same value.
    TField *field = FieldByName(strFieldName);
    walkAllRecords([&] { field->setValue(pValue); });
}

void TKVTApolloTable::CopyField2FieldAll(const QString &strFieldNameSrc, const QString &strFieldNameDest)
{
    // Both fields are looked up once. Each record's source value is copied into its destination
    // within the same edit.
    const TField *source = FieldByName(strFieldNameSrc);
    TField *dest = FieldByName(strFieldNameDest);
    walkAllRecords([&] { dest->setValue(source->Value()); });
}
