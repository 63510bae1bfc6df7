// kvtLog: table entries, the log user, log jobs and log messages (the queue threads are in
// kvtLogQueue.cpp).

#include "lib/kvtLog.h"

#include "lib/KVTdatabase.h"
#include "lib/kvtSysUtils.h"
#include "platform/data/ClientDataSet.h"
#include "platform/dbf/TableFiles.h"
#include "platform/os/SystemNames.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QBuffer>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstring>

namespace {

// Windows gives the computer name into a buffer of 16 characters (15 and the terminating zero).
constexpr qsizetype kComputerNameChars = 15;
// ... and the user name into one of 257 (UNLEN and the zero); a longer name is a failed call.
constexpr qsizetype kUserNameChars = 256;

QString lowerAsciiLetters(const QString &text)
{
    QString result = text;
    for (QChar &ch : result)
        if (ch >= u'A' && ch <= u'Z')
            ch = QChar(ch.unicode() + (u'a' - u'A'));
    return result;
}

int dataFieldCount(const TDataSet &dataSet)
{
    int count = 0;
    for (const TField *field : dataSet.Fields())
        if (field->FieldKind() == TFieldKind::fkData)
            ++count;
    return count;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Table entries

QString TLogTable::nameText() const
{
    return kvt::fromAnsi(QByteArray(reinterpret_cast<const char *>(Name) + 1, Name[0]));
}

TLogTable makeLogTable(const QString &pStr, bool pChanged)
{
    TLogTable entry;
    std::memset(&entry, 0, sizeof entry);
    // Cut by characters first so that a multi-byte code page is not cut inside a character where
    // it can be helped; the block holds 255 bytes in any case.
    const QByteArray name = kvt::toAnsi(lowerAsciiLetters(pStr).left(255)).left(255);
    entry.Name[0] = quint8(name.size());
    std::memcpy(entry.Name + 1, name.constData(), size_t(name.size()));
    entry.Changed = pChanged ? 1 : 0;
    return entry;
}

// ---------------------------------------------------------------------------------------------------
// Log user

TLogUserSource TLogUserSource::system()
{
    return {kvt::os::computerName, kvt::os::userName};
}

TLogUser::TLogUser(const TLogUserSource &source) : FTVXLogDateTime(Now())
{
    try {
        const std::optional<QString> name = source.computerName ? source.computerName() : std::nullopt;
        FPCName = name ? name->left(kComputerNameChars) : QString();
    } catch (...) {
        FPCName.clear(); // a workstation without a name is still logged
    }
    try {
        const std::optional<QString> name = source.userName ? source.userName() : std::nullopt;
        FUserOSName = name && name->size() <= kUserNameChars ? *name : QStringLiteral("Unknown");
    } catch (...) {
        FUserOSName = QStringLiteral("Fehler beim Auslesen");
    }
}

#define KVT_LOG_USER_PROPERTY(Type, ParamType, Name, Setter, Field)                                          \
    Type TLogUser::Name() const                                                                              \
    {                                                                                                        \
        std::lock_guard lock(FLock);                                                                         \
        return Field;                                                                                        \
    }                                                                                                        \
    void TLogUser::Setter(ParamType value)                                                                   \
    {                                                                                                        \
        std::lock_guard lock(FLock);                                                                         \
        Field = value;                                                                                       \
    }

KVT_LOG_USER_PROPERTY(int, int, UserID, setUserID, FUserID)
KVT_LOG_USER_PROPERTY(quint32, quint32, MNr, setMNr, FMNr)
KVT_LOG_USER_PROPERTY(TDateTime, TDateTime, TVXLogDateTime, setTVXLogDateTime, FTVXLogDateTime)
KVT_LOG_USER_PROPERTY(QString, const QString &, PCName, setPCName, FPCName)
KVT_LOG_USER_PROPERTY(QString, const QString &, TVXVersion, setTVXVersion, FTVXVersion)
KVT_LOG_USER_PROPERTY(QString, const QString &, OSUserName, setOSUserName, FUserOSName)
#undef KVT_LOG_USER_PROPERTY

TLogUser::Values TLogUser::values() const
{
    std::lock_guard lock(FLock);
    return {FUserID, FMNr, FPCName, FTVXLogDateTime, FTVXVersion, FUserOSName};
}

// ---------------------------------------------------------------------------------------------------
// Log job

TLogJob::TLogJob() : FLogData(std::make_unique<TClientDataSet>()), FLogDateTime(Now()) {}

TLogJob::~TLogJob() = default;

void TLogJob::setTmpDir(const QString &value)
{
    // An empty directory stays empty: a delimiter alone would put the temporary tables into the
    // file system's root.
    FLogTmpDir = value.isEmpty() || value.endsWith(u'/') ? value : value + u'/';
}

void TLogJob::setData(TDataSet *pData, TLogAction pLogAction)
{
    if (!pData)
        throw Exception(QStringLiteral("DataSet ungültig!"));
    FLogAction = pLogAction;
    auto *table = dynamic_cast<TApolloTable *>(pData);
    if (table && dataFieldCount(*pData) != table->EngineFieldCount())
        copyRecordViaTmpTable(table);
    else
        copyRecord(pData);
}

void TLogJob::setUserReference(TLogUser *pLogUser)
{
    if (pLogUser)
        FLogUser = pLogUser;
}

void TLogJob::addTable(const QString &pStr, bool pChanged)
{
    FLogTables.push_back(makeLogTable(pStr, pChanged));
}

TLogTable TLogJob::getLogTable(quint32 pIndex) const
{
    if (pIndex < FLogTables.size())
        return FLogTables[pIndex];
    TLogTable none;
    std::memset(&none, 0, sizeof none);
    return none;
}

void TLogJob::copyRecord(TDataSet *source)
{
    const bool disable = !source->ControlsDisabled();
    if (disable)
        source->DisableControls();
    const auto enable = qScopeGuard([&] {
        if (!disable)
            return;
        try {
            source->EnableControls();
        } catch (...) {
            // The controls redraw at their next change; the copy's own outcome is what counts.
        }
    });

    std::vector<const TField *> fields;
    for (const TField *field : source->Fields())
        if (field->FieldKind() == TFieldKind::fkData)
            fields.push_back(field);

    // A new job fills the empty table it was made with; copying again starts from a new one.
    if (FLogData->Active() || FLogData->FieldDefs().Count() > 0)
        FLogData = std::make_unique<TClientDataSet>();
    TClientDataSet &data = *FLogData;
    TFieldDefs &defs = data.FieldDefs();
    defs.BeginUpdate();
    {
        const auto endUpdate = qScopeGuard([&] { defs.EndUpdate(); });
        for (const TField *field : fields)
            defs.Add(field->FieldName(), field->DataType(), field->Size(), false)
                ->setPrecision(field->Precision());
    }
    data.CreateDataSet();
    QVariantList values;
    values.reserve(qsizetype(fields.size()));
    for (const TField *field : fields)
        values << field->Value();
    data.AppendRecord(values);
    // The worker that posts the job reads and frees the copy: it belongs to no thread.
    data.moveToThread(nullptr);
}

void TLogJob::copyRecordViaTmpTable(TApolloTable *source)
{
    if (FLogTmpDir.isEmpty())
        throw Exception(QStringLiteral(
            "Kein Verzeichnis für temporäre Tabellen angegeben (TmpDir ist leer): der Datensatz "
            "kann nicht kopiert werden."));
    const QString fileName = FLogTmpDir + NewGUIDString() + QStringLiteral(".dbf");
    kvt::dbf::FileSystem &files = source->FileSystem();
    std::unique_ptr<TKVTApolloTable> copy;
    // The component goes first, then the file with its memo and index files, also after a failure.
    const auto removeCopy = qScopeGuard([&] {
        try {
            copy.reset();
            if (files.exists(fileName))
                kvt::dbf::deleteTableFiles(files, fileName);
        } catch (...) {
            // A leftover temporary file is harmless; the job's outcome is what counts.
        }
    });
    // One record needs no index: the copy gets the structure without tags.
    source->CopyStructure(fileName, false);
    copy = std::make_unique<TKVTApolloTable>(nullptr);
    copy->setLogMode(TLogMode::lmOff); // its own appends are no changes to log
    copy->setFileSystem(files);
    copy->setDatabaseName(FLogTmpDir);
    copy->setTableName(QFileInfo(fileName).fileName());
    copy->Open();
    if (auto *library = dynamic_cast<TKVTApolloTable *>(source)) {
        copy->AppendFullRecord(library);
    } else {
        // A plain engine table: the same byte-for-byte append AppendFullRecord makes.
        const QByteArray record = source->ApolloGetRecord();
        copy->Append();
        copy->Post();
        copy->Edit();
        copy->PutRecord(record, *source);
        copy->Post();
    }
    copyRecord(copy.get());
}

QString TLogJob::getDataAsString() const
{
    try {
        QBuffer stream;
        stream.open(QIODevice::WriteOnly);
        FLogData->SaveToStream(stream, TDataPacketFormat::dfBinary);
        return kvt::bytesToRawText(stream.data());
    } catch (...) {
        return QString();
    }
}

QString TLogJob::getLogTabesDataAsString() const
{
    try {
        QByteArray bytes;
        bytes.reserve(qsizetype(FLogTables.size() * sizeof(TLogTable)));
        for (const TLogTable &entry : FLogTables)
            bytes.append(reinterpret_cast<const char *>(&entry), sizeof entry);
        return kvt::bytesToRawText(bytes);
    } catch (...) {
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------------
// Log message

TLogMessage::TLogMessage(TLogJob *pLogJob, quint8 pType) : FDateTime(Now()), FType(pType), FLogJob(pLogJob) {}
