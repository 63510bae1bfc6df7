#pragma once

// Unit KVTdatabase: the library's data-set components and the change logging they report to.
//
// Sections of this unit:
// - shared types of the change logging (TLogMode)
// - the query component TKVTUniQuery
// - the DBF table component TKVTApolloTable with TFieldData, DataBaseProvider, getDBFFieldType
//   and the table password (sources KVTdatabaseApolloTable*.cpp)
// - the log manager TKVTLogManager and GlobalLogManager (source KVTdatabaseLogManager.cpp)

#include "lib/Konst.h"
#include "lib/kvtLog.h"
#include "platform/data/FieldTypes.h"
#include "platform/dbf/ApolloTable.h"
#include "platform/sql/UniQuery.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TStringList;

// ---------------------------------------------------------------------------------------------------
// Change logging: shared types

// How a data set is logged.
enum class TLogMode : quint8
{
    lmOff = 0,      // never
    lmFiltered = 1, // as the log manager decides (the default of the components)
    lmAll = 2,      // always
};

class TKVTLogManager;

// ---------------------------------------------------------------------------------------------------
// Query component

// A query that locks records pessimistically while they are edited, hands its changes to the
// change logging, can take calculated fields at run time and finds the expression behind a column
// alias.
class TKVTUniQuery : public TUniQuery
{
public:
    explicit TKVTUniQuery(QObject *pOwner = nullptr);

    TLogMode LogMode() const { return FLogMode; }
    void setLogMode(TLogMode value) { FLogMode = value; }
    TKVTLogManager *LogManager() const { return FLogManager; }
    void setLogManager(TKVTLogManager *value) { FLogManager = value; }
    // Carried for callers; the component itself never reads it.
    bool RetryEditOnTimeOut() const { return fRetryEditOnTimeOut; }
    void setRetryEditOnTimeOut(bool value) { fRetryEditOnTimeOut = value; }

    // A field object for every field definition of the statement (used while closed).
    void setDynUniFelder();
    // One calculated field of the class the query uses for ft (Boolean, Integer, String and
    // WideString fields; strings take intSize). Raises Exception for any other class.
    void setNewCalcField(const QString &strName, TFieldType ft, int intSize);
    // The expression behind the column alias pAlias in the select list of pQuery, in lower case;
    // empty when none is found. Uses nothing of the component.
    QString getAliasExpression(const QString &pQuery, const QString &pAlias) const;
    // (Re)locks the current record for editing. Reports every failure by a warning box and false.
    bool KVTLock(bool pMeldung);

protected:
    // Each calls the base first. The change logging: edit and insert note the kind of change; a
    // post and a deletion (before the record goes) hand the record and its columns (origin, and
    // whether the value changed) to the log manager. Opening refuses a logged query without a log
    // manager ("KVTLogManger wurde nicht definiert!"); with one it asks for unique records.
    void DoAfterEdit() override;
    void DoAfterInsert() override;
    void DoAfterPost() override;
    void DoBeforeClose() override;
    void DoBeforeDelete() override;
    void DoBeforeOpen() override;
    void DoBeforePost() override;

private:
    void buildLogTables();

    TLogAction FLogAction = TLogAction::laNone;
    TLogTables FLogTables;
    TLogMode FLogMode = TLogMode::lmFiltered;
    TKVTLogManager *FLogManager = nullptr;
    bool fRetryEditOnTimeOut = false;
};

// ---------------------------------------------------------------------------------------------------
// DBF table component
//
// Paths: folders and files use this system's path delimiter "/" wherever the suite's texts show a
// backslash (the structure heading "Tabelle: <DatabaseName>/<TableName>", directory texts with a
// trailing delimiter); every other rule stays as it is.

// The table password: the one key of every encrypted table of the suite. Its initial value is the
// one the suite's tables are enciphered with; a site may change it for the process with
// setTablePassword (an empty text is refused). Tables opened afterwards use the new value.
QString TablePassword();
void setTablePassword(const QString &password);

// The kind of database a record is copied into.
enum class DataBaseProvider : quint8
{
    dbpNone = 0,
    dbpDBase = 1,
    dbpSqlServer = 2, // dates SQL Server's datetime cannot hold are left out
};

// One field to be added to a table (AddDBFields). The default value is carried, never used.
class TFieldData
{
public:
    TFieldData(const QString &afldName, const QString &afldType, int afldLen, int afldDigits,
               const QVariant &aDefValue = QVariant());

    const QVariant &defValue() const { return FdefValue; }
    void setDefValue(const QVariant &value) { FdefValue = value; }
    int fielddec() const { return Ffielddec; }
    void setFielddec(int value) { Ffielddec = value; }
    int fieldlen() const { return Ffieldlen; }
    void setFieldlen(int value) { Ffieldlen = value; }
    const QString &fieldname() const { return Ffieldname; }
    void setFieldname(const QString &value) { Ffieldname = value; }
    const QString &fieldtype() const { return Ffieldtype; }
    void setFieldtype(const QString &value) { Ffieldtype = value; }

private:
    QVariant FdefValue;
    int Ffielddec;
    int Ffieldlen;
    QString Ffieldname;
    QString Ffieldtype;
};

// The DBF type letter of a field of any data set by its data type ("C", "N", "L", "D", "M"), empty
// for other types. Raises EDatabaseError when the data set has no such field.
QString getDBFFieldType(const TDataSet *DataSet, const QString &FieldName);

// Progress of a table export: records done of total.
using TExportProgressEvent = std::function<void(int done, int total)>;

// The library's DBF table: opens the suite's encrypted tables with the table password, hands its
// changes to the change logging and offers the table-wide operations of the suite's programs.
// Every operation works on the open table; engine errors (EApolloError) and data-set errors
// (EDatabaseError) propagate.
class TKVTApolloTable : public TApolloTable
{
public:
    explicit TKVTApolloTable(QObject *pOwner = nullptr);
    ~TKVTApolloTable() override;

    TLogMode LogMode() const { return FLogMode; }
    void setLogMode(TLogMode value) { FLogMode = value; }
    TKVTLogManager *LogManager() const { return FLogManager; }
    void setLogManager(TKVTLogManager *value) { FLogManager = value; }

    // --- locks
    // Tries to lock every record in the current order; once one lock fails no further one is
    // tried, and all of this table's record locks are released. The current record stays.
    bool LockAll();
    void UnlockAll();

    // --- structure operations
    // Makes strToTableFileName an empty table of strFromTableFileName's structure (with the
    // source's index tags when blnWithIndex) and opens this component on it, with the Exclusive
    // setting it had before.
    void OpenClearedTable(const QString &strFromTableFileName, const QString &strToTableFileName,
                          bool blnWithIndex);
    // Adds fields to the open table: the table file moves to TABLE.bak (TABLE.bak1, .bak2 ... when
    // taken), a new table with the added fields takes its name and the records are appended from
    // the backup, which stays on disk. The table is open afterwards with Exclusive false.
    // - Before the move: a table open elsewhere raises "Fehler: Zugriff auf Tabelle nicht gewährt"
    //   and stays closed and unchanged. A table with memos refuses when the backup's memo file name
    //   already belongs to an older backup (all TABLE.bakN share it), so no older backup loses its
    //   memos.
    // - After the move, any failure puts the original back under its name (a new file in its way is
    //   deleted first), reopens it and raises the failure's text followed by where the data are.
    // The array overload owns its TFieldData objects; the list overload only reads them.
    void AddDBFields(std::vector<std::unique_ptr<TFieldData>> aFields);
    void AddDBFields(const QList<TFieldData *> &aFields);

    // --- new record ids, each searched on a second instance of the table; nothing is locked
    // Last id in tag strTagArea + 1, or StartId when greater; 0 when that key exists already.
    int getNewID(const QString &strIDFeld, const QString &strTagArea, int StartId);
    // StartId + number of records, counted up until no record holds it in strIDFeld.
    int getNewIDwithoutIndex(const QString &strIDFeld, int StartId);
    // The last six digits of StartId, counted up until the tag strTagArea has no such key;
    // strIDFeld is not consulted.
    QString getNewStringID(const QString &strIDFeld, const QString &strTagArea, int StartId);

    // --- structure text: per field "NAME<TAB>letter<TAB>width<TAB>decimals", each line ended by
    // CR LF; with heading first "Tabelle: <DatabaseName>/<TableName>" and an empty line.
    QString getTableStructureText(bool blnWithHeadlineInfo);
    // The same lines into FileName in the ANSI code page (written aside, then renamed).
    void SaveTableStructureToFile(const QString &FileName, bool blnWithHeadlineInfo);

    // --- counts, directory, filters, value lists
    int getAnzahlMemoFields();
    // Passes of a reorganisation: one per index; unless blnOnlyReindex one for the data and one
    // more when the table has memo fields.
    int getAnzahlDurchlaeufe(bool blnOnlyReindex);
    // DatabaseName, else the directory of TableName when it exists, else the current directory
    // (with a trailing delimiter).
    QString getDatabaseDir();
    // The engine's filter expression; when empty, the text stored by addPATNRList.
    QString GetKVTquery();
    // Shows only the records whose field NUMMER (padded to its width) is a line of list, through a
    // bit filter made in one pass. An empty list leaves no record visible: blnZeroRecordsIfListIsEmpty
    // is accepted and not consulted (whether it should show all records instead is an open point).
    void addPATNRList(const TStringList &list, bool blnZeroRecordsIfListIsEmpty);
    // Fills list with "key=value" per record: key the text of field strKeyEval (records with an
    // empty key left out), value the xBase expression strValueEval, blanks trimmed. The current
    // record stays.
    void setValueList(TStringList &list, const QString &strKeyEval, const QString &strValueEval);

    // --- field operations
    // Every logical field of the current record := false (ClearLogFields: only the empty ones).
    // Neither posts.
    void setLogFields();
    void ClearLogFields();
    // Field := value (or := the other field) in every record, walked in natural order; the index
    // order and the current record are restored, also on failure.
    void ReplaceAll(const QString &strFieldName, const QVariant &pValue);
    void CopyField2FieldAll(const QString &strFieldNameSrc, const QString &strFieldNameDest);

    // --- date checks (the limit: 01.01.1753 00:00, the first day of SQL Server's datetime)
    // Date and date-time fields of the current record before the limit: each adds
    // "Inkompatibles Datum im Feld <name> mit dem Wert <text>." to slLog (when given) and, with
    // blnMitMeldung, shows it in a warning box. True when there is none.
    bool CheckForValidDateTimeFields(bool blnMitMeldung, TStringList *slLog);
    // Upper-case names of the D fields and of the N fields with 9 decimals and a width of 16 or
    // more.
    void FindAllDateFields(TStringList &FieldList);
    // Every record's date fields (FindAllDateFields) read as dates from their text: each before
    // the limit adds "<table>, Recno: <n>, Feld: <NAME>, Wert: <text>" to slFehler (when given).
    // True when there is none; the current record stays. A closed table raises EApolloError.
    bool CheckSQLDateTimeCompability(TStringList *slFehler);

    // --- record copies (fields matched by name after replacing strFromText by strToText, without
    // regard to case); the other data set must already be in edit or insert state, nothing posts
    void CopyRecnoFromDataSet(TDataSet *sourceDataset, const QString &strFromText, const QString &strToText);
    // Fields whose types do not pair show their destination name in a message box (logicals become
    // 1/0); with dbpSqlServer, dates before the limit are left out and noted in log. A failure
    // adds "Exception in <TableName>REC <n>:<text>" to log and is raised again.
    void CopyRecnoToDataSet(TDataSet *destDataSet, const QString &strFromText, const QString &strToText,
                            DataBaseProvider destDB, TStringList *log);
    // Appends apoFrom's current record byte for byte (with its memos): a blank record is appended
    // and posted, then edited, overwritten and posted again. Both tables have the same layout.
    void AppendFullRecord(TKVTApolloTable *apoFrom);

    // --- exports (KVTdatabaseApolloTableExport.cpp): every record in the current order and filter,
    // text in the ANSI code page, each line ended by CR LF. A file is written aside and takes its
    // name only when complete, so a failed export leaves no half file and an existing file as it
    // was. The current record stays, also on failure; failures raise, success returns true.
    // Durability: each file is written into an unnamed temporary file in the target's folder,
    // synced to disk, linked under a temporary name and renamed over the target, so the process
    // killed at any moment leaves each target file whole, old or new, never a mix or cut short.
    // Killed between linking and renaming, the complete new file is left beside the target under
    // the target's name followed by a dot and six characters (where the file system has no unnamed
    // files, that name holds the file while it is written, so it may be cut short); such a file
    // can be deleted. The SPSS export can be killed between its two files: the new command file
    // then stands beside the old data file.
    // Separated text: values joined by chSeparator, unquoted; chSeparator inside a value becomes "_"
    // ("|" when it is "_"), line breaks become "|" ("," when the separator is "|"), compared
    // without regard to case. Logical fields give strBoolTrue or strBoolFalse.
    bool SaveAsCSV(const QString &strFileName, QChar chSeparator, bool blnMitFeldNamen,
                   const QString &strBoolTrue, const QString &strBoolFalse);
    // The SPSS command file strFileName (GET DATA of fixed columns) and beside it the data file of
    // the same name with the extension .txt. The command file is written first and stays when the
    // data file fails; a command file named .txt is refused, as the data file would replace it.
    bool SaveAsSPSS(const QString &strFileName);
    // SQL scripts that insert every record into the table strAlias (with blnCreateNew: create it
    // first): plain SQL (char columns, dates MM/DD/YYYY, logicals 't'/'f'), SQL Server and MySQL
    // (typed columns, dates YYYY-MM-DD). Quotes inside values are doubled (in the MySQL dialect,
    // where the backslash escapes, backslashes too, and CR and LF become \r and \n), so no value
    // can end its literal.
    bool SaveAsSQL(const QString &strFileName, const QString &strAlias, bool blnCreateNew);
    bool SaveAsMSsql(const QString &strFileName, const QString &strAlias, bool blnCreateNew);
    bool SaveAsMYsql(const QString &strFileName, const QString &strAlias, bool blnCreateNew);
    // Called while an export walks the records (records done, total) and once at its end with both
    // equal. The total is the number of records in the file; a filter may hide some of them.
    const TExportProgressEvent &OnExportProgress() const { return FOnExportProgress; }
    void setOnExportProgress(TExportProgressEvent handler) { FOnExportProgress = std::move(handler); }

protected:
    // Each calls the base first. The change logging: edit and insert note the kind of change; a
    // post hands the posted record to the log manager, a deletion the record it deleted (copied
    // before it goes, queued once it is gone). Opening refuses a logged table without a log
    // manager ("KVTLogManger wurde nicht definiert!").
    void DoAfterDelete() override;
    void DoAfterEdit() override;
    void DoAfterInsert() override;
    void DoAfterPost() override;
    void DoBeforeDelete() override;
    void DoBeforeOpen() override;
    // The engine's opening and closing, then the table password: set for an encrypted table,
    // cleared after closing.
    void InternalOpen() override;
    void InternalClose() override;

private:
    // A second instance of this table's file (same folder, name and file system).
    std::unique_ptr<TKVTApolloTable> openTwin(QObject *owner);
    void addFields(const std::vector<const TFieldData *> &fields);
    template <typename Work> void walkAllRecords(Work work);

    TLogAction FLogAction = TLogAction::laNone;
    TKVTLogManager *FLogManager = nullptr;
    TLogMode FLogMode = TLogMode::lmFiltered;
    std::unique_ptr<TLogJob> FDeleteLogJob; // the record being deleted, made before it goes
    QString FStoredFilter;                  // written by addPATNRList, read by GetKVTquery
    TExportProgressEvent FOnExportProgress;
};

// ---------------------------------------------------------------------------------------------------
// Log manager

// The one entry point of the change logging. The components hand it every change; it decides
// whether to log it (Active, the component's LogMode, LogList for DBF tables), builds the job in
// the caller's thread and queues it for the post-log queue, whose worker writes it to
// "m0LogQueue" over its own connection following QueueConnection. Building or queueing a job never
// disturbs the change it logs: any failure there is swallowed and no row is made.
class TKVTLogManager
{
public:
    // Logging off, no connection followed, the queue's worker suspended.
    TKVTLogManager();
    // Frees the post-log queue (its worker stops; jobs not yet posted are discarded), the
    // directory list and the log user. The application connection stays.
    ~TKVTLogManager();

    TKVTLogManager(const TKVTLogManager &) = delete;
    TKVTLogManager &operator=(const TKVTLogManager &) = delete;

    bool Active() const { return FLogActive; }
    void setActive(bool value) { FLogActive = value; }
    // Information entries of kind laDebug are made only while on.
    bool Debug() const { return FLogDebugActive; }
    void setDebug(bool value) { FLogDebugActive = value; }
    // The application connection the post-log queue follows and patient numbers are looked up on.
    // nullptr keeps the queue on the connection it follows.
    TUniConnection *QueueConnection() const { return FQueueDB.data(); }
    void setQueueConnection(TUniConnection *Value);
    // Directories of DBF tables logged in filtered mode, one per line; every change of the list is
    // normalised to lower case with a trailing delimiter (empty lines stay empty and match nothing).
    // The manager owns its list; setLogList copies the given lines into it.
    TStringList *LogList() const { return FLogList.get(); }
    void setLogList(const TStringList *value);
    // With a trailing path delimiter; an empty text stays empty (then no job that needs a temporary
    // table can be made).
    const QString &TmpDir() const { return FLogTmpDir; }
    void setTmpDir(const QString &Value);
    TLogUser *LogUser() const { return FLogUser.get(); }
    // The queue that posts the jobs, for its events (OnError reports rows that cannot be written).
    TPostLogQueue *PostLogQueue() const { return FPostLogQueue.get(); }

    // A change of a DBF table (pData positioned on the changed record); nothing for other data sets.
    void setDBFLogJob(TLogAction pLogAction, TLogMode pLogMode, TDataSet *pData);
    // A change of a query with its columns (name and whether it changed).
    void setSQLLogJob(TLogAction pLogAction, TLogMode pLogMode, TDataSet *pData,
                      const TLogTables &pLogTables);

    // Information entries: a record of "logInfoID", "logInfoText1" (the area's text), "logInfoText2"
    // (pInfoStr) and "logInfoPatID" (only when pPatID > 0), logged as the table "memloginfo.dbf".
    // Nothing happens while not Active, and for laDebug while not Debug.
    void setLogInfo(TLogInfoID pLogInfoID, TLogAction pLogAction);
    void setLogInfo(TLogInfoID pLogInfoID, const QString &pInfoStr, TLogAction pLogAction);
    void setLogInfo(TLogInfoID pLogInfoID, int pPatID, const QString &pInfoStr, TLogAction pLogAction);
    // Looks up the id of patient pPatNr with number pMNr (-1: the log user's MNr) in "msppp" on
    // QueueConnection, in the caller's thread, with both values bound as parameters; 0 when there is
    // none. Raises "Keine Datenbank gesetzt!" without QueueConnection, "Keine Verbindung zur
    // Datenbank!" while it is not connected, and the look-up's own failures.
    void setLogInfo(TLogInfoID pLogInfoID, const QString &pPatNr, const QString &pInfoStr,
                    TLogAction pLogAction, int pMNr);

private:
    friend class TKVTApolloTable; // makes a deletion's job before the record goes

    void LogListChange(QObject *Sender);
    static QString IncludeBackslash(const QString &Value);
    bool isLogWanted(TLogMode pLogMode, TDataSet *pData) const;
    // The job of a DBF change, or nullptr when none is to be logged or it cannot be made.
    std::unique_ptr<TLogJob> makeDBFLogJob(TLogAction pLogAction, TLogMode pLogMode, TDataSet *pData);
    void addLogJob(std::unique_ptr<TLogJob> pLogJob);
    void addLogInfoJob(TDataSet *pData, TLogAction pLogAction);
    static std::unique_ptr<TClientDataSet> createLogInfoData();

    bool FLogActive = false;
    bool FLogDebugActive = false;
    QPointer<TUniConnection> FQueueDB;
    std::unique_ptr<TStringList> FLogList;
    QString FLogTmpDir;
    std::unique_ptr<TLogUser> FLogUser;
    std::unique_ptr<TPostLogQueue> FPostLogQueue;
};

// The one log manager of the process, or nullptr. Components created while it exists take it.
extern TKVTLogManager *GlobalLogManager;

// The unit's initialisation and finalisation: the program creates GlobalLogManager before anything
// else and frees it last (a test program that uses the components does the same). The manager is
// freed only here, never by static destruction: its worker thread and connection must end while
// the rest of the process still stands.
void InitializeKVTdatabase();
void FinalizeKVTdatabase();
