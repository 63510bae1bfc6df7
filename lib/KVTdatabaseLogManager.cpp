// KVTdatabase: the log manager TKVTLogManager and GlobalLogManager.

#include "lib/KVTdatabase.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/sql/UniQuery.h"

#include <QFileInfo>
#include <QScopeGuard>

// The program's one log manager; it is null before InitializeKVTdatabase and again after
// FinalizeKVTdatabase, so code that may run outside that span has to check it.
TKVTLogManager *GlobalLogManager = nullptr;

void InitializeKVTdatabase()
{
    // A second initialisation keeps the manager that is already there instead of replacing it.
    if (!GlobalLogManager)
        GlobalLogManager = new TKVTLogManager();
}

void FinalizeKVTdatabase()
{
    delete GlobalLogManager;
    // Reset after the delete so a second finalisation deletes nothing and a later initialisation
    // makes a fresh manager.
    GlobalLogManager = nullptr;
}

namespace {

// Directories are compared as text, so the log list lines and the looked-up directory must both
// end in this one character.
const QString kPathDelimiter = QStringLiteral("/");

} // namespace

TKVTLogManager::TKVTLogManager() : FLogList(std::make_unique<TStringList>())
{
    // Every change to the list runs LogListChange, which lower-cases the lines and ends each in a
    // delimiter; isLogWanted depends on that form.
    FLogList->setOnChange([this](QObject *sender) { LogListChange(sender); });
    FLogUser = std::make_unique<TLogUser>();
    // Logging starts switched off: no job is made until FLogActive is set.
    FLogActive = false;
    FPostLogQueue = std::make_unique<TPostLogQueue>(nullptr);
}

TKVTLogManager::~TKVTLogManager()
{
    // The queue's jobs refer to the log user: the queue goes first.
    FPostLogQueue.reset();
    FLogList.reset();
    FLogUser.reset();
}

void TKVTLogManager::setQueueConnection(TUniConnection *Value)
{
    FQueueDB = Value;
    // Kept here for the patient lookup of setLogInfo and also handed to the queue.
    FPostLogQueue->setQueueDB(Value);
}

void TKVTLogManager::setLogList(const TStringList *value)
{
    // The given list stays its owner's; its lines are copied (and normalised) into ours.
    if (!value || value == FLogList.get())
        return;
    // Assign changes FLogList, so LogListChange runs and normalises the copied lines.
    FLogList->Assign(*value);
}

void TKVTLogManager::setTmpDir(const QString &Value)
{
    // Stored with a trailing delimiter so a job can put a file name right after it; an empty value
    // stays empty.
    FLogTmpDir = IncludeBackslash(Value);
}

QString TKVTLogManager::IncludeBackslash(const QString &Value)
{
    // An empty directory stays empty: a delimiter alone would name the file system's root.
    return Value.isEmpty() || Value.endsWith(kPathDelimiter) ? Value : Value + kPathDelimiter;
}

void TKVTLogManager::LogListChange(QObject *)
{
    // The changes below must not call this handler again.
    const TNotifyEvent handler = FLogList->OnChange();
    FLogList->setOnChange(nullptr);
    // The guard puts the handler back also when a change below throws.
    const auto reinstall = qScopeGuard([&] { FLogList->setOnChange(handler); });
    // Example: a line "D:/Data/KVT" becomes "d:/data/kvt" here and "d:/data/kvt/" in the loop.
    FLogList->setText(FLogList->Text().toLower());
    for (int i = 0; i < FLogList->Count(); ++i) {
        const QString &line = FLogList->Strings(i);
        // An empty line has no directory to end; it stays empty and matches no table.
        if (!line.isEmpty() && !line.endsWith(kPathDelimiter))
            FLogList->setStrings(i, line + kPathDelimiter);
    }
}

bool TKVTLogManager::isLogWanted(TLogMode pLogMode, TDataSet *pData) const
{
    // The order of the tests matters: inactive logging or lmOff never logs, lmAll always does;
    // only the remaining modes look at the kind of data set.
    if (!FLogActive || pLogMode == TLogMode::lmOff)
        return false;
    if (pLogMode == TLogMode::lmAll)
        return true;
    if (auto *table = dynamic_cast<TApolloTable *>(pData)) {
        auto *library = dynamic_cast<TKVTApolloTable *>(table);
        const QString dir =
            IncludeBackslash(library ? library->getDatabaseDir() : table->DataPath()).toLower();
        return FLogList->IndexOf(dir) >= 0;
    }
    // Any other data set is logged only when it is a TUniQuery.
    return dynamic_cast<TUniQuery *>(pData) != nullptr;
}

std::unique_ptr<TLogJob> TKVTLogManager::makeDBFLogJob(TLogAction pLogAction, TLogMode pLogMode,
                                                       TDataSet *pData)
{
    auto *table = dynamic_cast<TApolloTable *>(pData);
    // Only Apollo tables get a job here; queries take the path through setSQLLogJob.
    if (!table || !isLogWanted(pLogMode, pData))
        return nullptr;
    try {
        auto job = std::make_unique<TLogJob>();
        job->setTmpDir(FLogTmpDir);
        job->setData(pData, pLogAction);
        job->setUserReference(FLogUser.get());
        const QString name = table->TableName();
        // The suffix is compared without case: "patient" becomes "patient.dbf", while
        // "PATIENT.DBF" stays as it is.
        const bool dbf = QFileInfo(name).suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0;
        job->addTable(dbf ? name : name + QStringLiteral(".dbf"), true);
        return job;
    } catch (...) {
        return nullptr; // no row for this change; the change itself goes on
    }
}

void TKVTLogManager::addLogJob(std::unique_ptr<TLogJob> pLogJob)
{
    try {
        // The queue takes the job over; the manager keeps nothing of it.
        FPostLogQueue->add(std::move(pLogJob));
    } catch (...) {
        // The job is freed with the failed call; the change goes on without its row.
    }
}

void TKVTLogManager::setDBFLogJob(TLogAction pLogAction, TLogMode pLogMode, TDataSet *pData)
{
    // A null job means nothing is wanted or building it failed; either way the queue sees nothing.
    if (std::unique_ptr<TLogJob> job = makeDBFLogJob(pLogAction, pLogMode, pData))
        addLogJob(std::move(job));
}

void TKVTLogManager::setSQLLogJob(TLogAction pLogAction, TLogMode pLogMode, TDataSet *pData,
                                  const TLogTables &pLogTables)
{
    if (!isLogWanted(pLogMode, pData))
        return;
    try {
        auto job = std::make_unique<TLogJob>();
        job->setData(pData, pLogAction);
        job->setUserReference(FLogUser.get());
        for (const TLogTable &entry : pLogTables)
            job->addTable(entry.nameText(), entry.Changed != 0);
        addLogJob(std::move(job));
    } catch (...) {
        // no row for this change; the change itself goes on
    }
}

// --- information entries

std::unique_ptr<TClientDataSet> TKVTLogManager::createLogInfoData()
{
    // The in-memory row of one information entry; addLogInfoJob files every such row under
    // memLogInfo.dbf.
    auto data = std::make_unique<TClientDataSet>();
    data->FieldDefs().Add(QStringLiteral("logInfoID"), TFieldType::ftInteger, 0, false);
    data->FieldDefs().Add(QStringLiteral("logInfoText1"), TFieldType::ftString, 200, false);
    data->FieldDefs().Add(QStringLiteral("logInfoText2"), TFieldType::ftString, 200, false);
    data->FieldDefs().Add(QStringLiteral("logInfoPatID"), TFieldType::ftInteger, 0, false);
    data->CreateDataSet();
    return data;
}

void TKVTLogManager::addLogInfoJob(TDataSet *pData, TLogAction pLogAction)
{
    auto job = std::make_unique<TLogJob>();
    job->setData(pData, pLogAction);
    job->setUserReference(FLogUser.get());
    job->addTable(QStringLiteral("memLogInfo.dbf"), true);
    addLogJob(std::move(job));
}

void TKVTLogManager::setLogInfo(TLogInfoID pLogInfoID, TLogAction pLogAction)
{
    // -1 stands for no patient: the full overload writes logInfoPatID only for ids above 0.
    setLogInfo(pLogInfoID, -1, QString(), pLogAction);
}

void TKVTLogManager::setLogInfo(TLogInfoID pLogInfoID, const QString &pInfoStr, TLogAction pLogAction)
{
    setLogInfo(pLogInfoID, -1, pInfoStr, pLogAction);
}

void TKVTLogManager::setLogInfo(TLogInfoID pLogInfoID, int pPatID, const QString &pInfoStr,
                                TLogAction pLogAction)
{
    // Debug entries need both switches, FLogActive and FLogDebugActive; all other actions need
    // only the first.
    if (!FLogActive || (pLogAction == TLogAction::laDebug && !FLogDebugActive))
        return;
    try {
        // The data set lives until the end of the try block, after addLogInfoJob has handed its
        // job to the queue.
        const std::unique_ptr<TClientDataSet> data = createLogInfoData();
        data->Append();
        data->FieldByName(QStringLiteral("logInfoID"))->setAsInteger(int(pLogInfoID));
        data->FieldByName(QStringLiteral("logInfoText1"))->setAsString(getLogInfoText(pLogInfoID));
        data->FieldByName(QStringLiteral("logInfoText2"))->setAsString(pInfoStr);
        // Zero or a negative id leaves the field empty, e.g. the -1 of the short overloads or the
        // 0 of a patient not found.
        if (pPatID > 0)
            data->FieldByName(QStringLiteral("logInfoPatID"))->setAsInteger(pPatID);
        data->Post();
        addLogInfoJob(data.get(), pLogAction);
    } catch (...) {
        // An entry that cannot be made is not made; logging never disturbs its caller.
    }
}

void TKVTLogManager::setLogInfo(TLogInfoID pLogInfoID, const QString &pPatNr, const QString &pInfoStr,
                                TLogAction pLogAction, int pMNr)
{
    // Unlike its siblings this overload throws to its caller when the queue database is missing or
    // not connected.
    if (!FLogActive)
        return;
    TUniConnection *connection = FQueueDB.data();
    if (!connection)
        throw Exception(QStringLiteral("Keine Datenbank gesetzt!"));
    if (!connection->Connected())
        throw Exception(QStringLiteral("Keine Verbindung zur Datenbank!"));
    // -1 means the log user's own mnr.
    const qint64 mnr = pMNr == -1 ? qint64(FLogUser->MNr()) : qint64(pMNr);
    int patientId = 0;
    {
        // The patient number is the caller's text: bound, never spliced into the statement.
        TUniQuery query;
        query.setConnection(connection);
        query.SQL().setText(QStringLiteral("SELECT id FROM msppp WHERE patnr=:patnr AND mnr=:mnr"));
        query.ParamByName(QStringLiteral("patnr"))->setAsString(pPatNr);
        query.ParamByName(QStringLiteral("mnr"))->setValue(mnr);
        query.Execute();
        // Without a matching row patientId stays 0, so the entry is made without a patient.
        if (query.Active() && !query.IsEmpty())
            patientId = query.FieldByName(QStringLiteral("id"))->AsInteger();
    }
    // Goes through the overload that checks the debug switch, so a laDebug entry still needs it.
    setLogInfo(pLogInfoID, patientId, pInfoStr, pLogAction);
}
