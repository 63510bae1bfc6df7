#pragma once

// Unit kvtLog: the records of the change logging and the thread that posts them.
//
// - TLogTable / TLogTables: the tables or columns a log job concerns, 257 bytes per entry.
// - TLogUser: who made the changes, on which workstation, with which program version.
// - TLogJob: one change: its kind, its time, a one-record copy of the changed data, its tables.
// - TLogMessage / TLogNotifyEvent: what a log queue reports to its owner.
// - TLogQueue / TPostLogQueue: a worker thread that follows one application connection with a
//   private connection of its own and writes each queued job as one row of "m0LogQueue".
//
// Threads: users, jobs and messages are made in the thread that changes the data (normally the GUI
// thread). A queued job belongs to the queue and is read, posted and freed by the worker. The
// worker alone opens, uses and closes the private connection (a Qt SQL connection belongs to the
// thread that opened it): the thread that connects or disconnects the followed connection hands
// the worker the new connection data and waits for the result, serving Synchronize calls
// meanwhile. Events always run in the GUI thread.

#include "lib/Konst.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Thread.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TApolloTable;
class TClientDataSet;
class TDataSet;
class TUniConnection;
class TUniQuery;

// ---------------------------------------------------------------------------------------------------
// Table entries

// One table or column of a log job, exactly as the log table's column "tables" carries it.
#pragma pack(push, 1)
struct TLogTable
{
    // Length-prefixed 8-bit text: byte 0 the length (0 to 255), then the characters in the ANSI code
    // page; the bytes after the text are zero.
    quint8 Name[256];
    // 1 when the table or column was changed, 0 when not.
    quint8 Changed;

    // The name as text (from the ANSI code page).
    QString nameText() const;
};
#pragma pack(pop)
static_assert(sizeof(TLogTable) == 257, "a table entry is 257 bytes in the log table");

// In the order the entries were added.
using TLogTables = std::vector<TLogTable>;

// An entry: pStr with only the letters A to Z lowered, in the ANSI code page, cut to 255 bytes.
TLogTable makeLogTable(const QString &pStr, bool pChanged);

// ---------------------------------------------------------------------------------------------------
// Log user

// Where a log user takes the computer and the user name from; tests hand in their own.
struct TLogUserSource
{
    std::function<std::optional<QString>()> computerName;
    std::function<std::optional<QString>()> userName;

    // This system (platform/os/SystemNames.h).
    static TLogUserSource system();
};

// The user and workstation data of every log row. The values are read when a job is posted, in the
// worker thread, while the application may set them: every access is serialised.
class TLogUser
{
public:
    // Log-in time now; computer name (at most 15 characters, empty when the system cannot tell) and
    // user name ("Unknown" when the system cannot tell, "Fehler beim Auslesen" when asking fails)
    // from source.
    explicit TLogUser(const TLogUserSource &source = TLogUserSource::system());

    TLogUser(const TLogUser &) = delete;
    TLogUser &operator=(const TLogUser &) = delete;

    int UserID() const;
    void setUserID(int value);
    quint32 MNr() const;
    void setMNr(quint32 value);
    QString PCName() const;
    void setPCName(const QString &value);
    TDateTime TVXLogDateTime() const;
    void setTVXLogDateTime(TDateTime value);
    QString TVXVersion() const;
    void setTVXVersion(const QString &value);
    QString OSUserName() const;
    void setOSUserName(const QString &value);

    // All values at one moment, for the row of a job.
    struct Values
    {
        int UserID = 0;
        quint32 MNr = 0;
        QString PCName;
        TDateTime TVXLogDateTime = 0;
        QString TVXVersion;
        QString OSUserName;
    };
    Values values() const;

private:
    mutable std::mutex FLock;
    int FUserID = 0;
    quint32 FMNr = 0;
    QString FPCName;
    TDateTime FTVXLogDateTime = 0;
    QString FTVXVersion;
    QString FUserOSName;
};

// ---------------------------------------------------------------------------------------------------
// Log job

// One logged change. Filled completely before it is queued and not changed afterwards.
class TLogJob
{
public:
    TLogJob();
    ~TLogJob();

    TLogJob(const TLogJob &) = delete;
    TLogJob &operator=(const TLogJob &) = delete;

    TLogAction LogAction() const { return FLogAction; }
    // The copy of the changed record: the source's data fields and exactly one record.
    TClientDataSet *Data() const { return FLogData.get(); }
    TDateTime LogDateTime() const { return FLogDateTime; }
    // With a trailing path delimiter; an empty text stays empty (no temporary table can then be
    // made).
    const QString &TmpDir() const { return FLogTmpDir; }
    void setTmpDir(const QString &value);
    TLogUser *LogUser() const { return FLogUser; }

    // Copies the current record of pData (raises "DataSet ungültig!" for none). A DBF table that
    // shows other fields than its file holds is copied through a temporary table in TmpDir, which
    // is removed again on every path. Failures propagate; the source's controls are enabled again.
    void setData(TDataSet *pData, TLogAction pLogAction);
    // nullptr keeps the present user.
    void setUserReference(TLogUser *pLogUser);
    void addTable(const QString &pStr, bool pChanged);
    int getLogTableCount() const { return int(FLogTables.size()); }
    // A copy of the entry; an index beyond the last gives an empty entry.
    TLogTable getLogTable(quint32 pIndex) const;

    // The data packet of Data() and the 257-byte entries, each byte one character (U+0000 to
    // U+00FF, kvt::bytesToRawText), as the log table holds them. Empty text on any failure.
    QString getDataAsString() const;
    QString getLogTabesDataAsString() const;

private:
    void copyRecord(TDataSet *source);
    void copyRecordViaTmpTable(TApolloTable *source);

    TLogAction FLogAction = TLogAction::laNone;
    std::unique_ptr<TClientDataSet> FLogData;
    TDateTime FLogDateTime;
    TLogTables FLogTables;
    QString FLogTmpDir;
    TLogUser *FLogUser = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Log messages

// A message a log queue raises to its owner; it belongs to the raiser and lives during the event.
class TLogMessage
{
public:
    // pType: 1 information, 2 warning, 3 error (as the queue passes them).
    TLogMessage(TLogJob *pLogJob, quint8 pType);

    TDateTime DateTime() const { return FDateTime; }
    const QString &Msg() const { return FMsg; }
    void setMsg(const QString &value) { FMsg = value; }
    TLogJob *LogJob() const { return FLogJob; }
    // The kind as the raiser passed it (the suite's own handlers go by the event instead).
    quint8 Type() const { return FType; }

private:
    TDateTime FDateTime;
    quint8 FType;
    QString FMsg;
    TLogJob *FLogJob;
};

using TLogNotifyEvent = std::function<void(TLogMessage *pLogMessage)>;

// ---------------------------------------------------------------------------------------------------
// Log queue threads

// A thread, created suspended, with a private connection that follows one application connection:
// when that connects, the private one connects with the same provider, user, password, server,
// database and port; before it disconnects, the private one disconnects too. It reports
// information, warnings and errors through three events that run in the GUI thread.
//
// The worker's loop is the subclass's Execute; it serves the connection changes asked for
// (serveConnectionRequest) besides its own work.
class TLogQueue : public TThread
{
public:
    // Gives the followed connection its own handlers back, ends the worker (which closes the private
    // connection in its thread), then frees the private query and connection.
    ~TLogQueue() override;

    bool Run() const { return FRun.load(); }
    void setRun(bool value) { SetRun(value); }
    void TriggerRun() { setRun(!Run()); }

    // The private connection. Its state changes only in the worker, while the thread that asked
    // for the change waits; read it between such changes.
    TUniConnection *QueueDB() const { return FQueueDB.get(); }
    void setQueueDB(TUniConnection *value) { SetQueueDB(value); }
    // The application connection followed, nullptr when none (or when it was destroyed).
    TUniConnection *FollowedConnection() const { return FFollowed.data(); }

    TLogNotifyEvent OnNotify() const;
    void setOnNotify(TLogNotifyEvent handler);
    TLogNotifyEvent OnWarning() const;
    void setOnWarning(TLogNotifyEvent handler);
    TLogNotifyEvent OnError() const;
    void setOnError(TLogNotifyEvent handler);

    // Callable from any thread; the event runs in the GUI thread and the caller waits for it.
    // Info prefixes "Info: ", Warning "Warnung: ", Error "Fehler: " (and marks the queue as having
    // reported an error for good).
    virtual void Notify(const QString &pMsg, TLogJob *pLogJob, quint8 pType);
    virtual void Info(const QString &pMsg, quint8 pType);
    virtual void Warning(const QString &pMsg, TLogJob *pLogJob, quint8 pType);
    virtual void Error(const QString &pMsg, TLogJob *pLogJob, quint8 pType);

    // The handlers installed on the followed connection. Both run in the thread that connects or
    // disconnects it. A failure of the private connect raises here, after the followed connection
    // itself has connected.
    virtual void QueueDBBeforeDisconnect(QObject *Sender);
    virtual void QueueDBAfterConnect(QObject *Sender);
    // Follows Value (nullptr: nothing happens). Hooking the connection already followed changes
    // nothing; another connection replaces it, and the replaced one gets its own handlers back.
    virtual void SetQueueDB(TUniConnection *Value);

protected:
    // The private connection and query, not connected. A subclass hooks the application connection
    // (SetQueueDB) in its own constructor: hooking a connected one starts the worker, whose Execute
    // must be the subclass's by then.
    TLogQueue();

    // --- for the worker loop of a subclass (worker thread only)
    // Runs a pending change of the private connection, if one was asked for. True when one ran.
    bool serveConnectionRequest();
    bool connectionRequestPending() const;
    // Sleeps up to timeoutMs or until woken (a request, termination, new work).
    void idleWait(int timeoutMs);
    void wake();
    // The worker's first step: the private query and connection come into its thread.
    void adoptPrivateConnection();
    // Closes the private query and connection and lets go of them; the worker's last step.
    void closePrivateConnection() noexcept;
    TUniQuery *QueueSQL() const { return FQueueSQL.get(); }
    // A connect of the private connection was served (the worker may post again).
    virtual void privateConnectionChanged(bool /*connected*/) {}

    // --- for the waiting side (any thread; the GUI thread serves Synchronize calls meanwhile)
    // Returns when done() or when the worker has ended; done()'s last result.
    bool waitFor(const std::function<bool()> &done) const;
    // The worker ran and has ended.
    bool workerEnded() const { return !Suspended() && Finished(); }
    // The private connection is connected (as the worker last left it).
    bool privateConnected() const { return FPrivateConnected.load(); }
    // Disconnects the private connection through the worker and waits for it.
    void disconnectPrivate();
    // Ends the worker; a subclass whose Execute uses its own members calls it in its destructor,
    // after releaseFollowedConnection.
    void endWorker();
    // Gives the followed connection its own handlers back (where ours are still installed) and
    // follows none.
    void releaseFollowedConnection();

private:
    struct ConnectionData
    {
        QString ProviderName, Username, Password, Server, Database;
        int Port = -1;
    };
    struct ConnectionRequest
    {
        bool connect = false;
        std::optional<ConnectionData> data; // none: keep the data the private connection has
        bool done = false;
        std::exception_ptr error;
    };
    enum class EventKind : quint8
    {
        Notify,
        Warning,
        Error,
    };

    void SetRun(bool value);
    void raiseEvent(TLogMessage *pLogMessage, EventKind kind);
    void runInWorker(ConnectionRequest &request);
    void hook(TUniConnection *connection);

    // The followed connection's own handlers, kept while it is followed.
    TNotifyEvent FOnBeforeDisconnect;
    TNotifyEvent FOnAfterConnect;
    std::unique_ptr<TUniConnection> FQueueDB;
    std::unique_ptr<TUniQuery> FQueueSQL;
    mutable std::mutex FEventLock;
    TLogNotifyEvent FOnNotify;
    TLogNotifyEvent FOnWarning;
    TLogNotifyEvent FOnError;
    std::atomic<bool> FRun{false};
    std::atomic<bool> FError{false};

    QPointer<TUniConnection> FFollowed;
    mutable std::mutex FRequestLock;
    mutable std::condition_variable FRequestChanged;
    ConnectionRequest *FRequest = nullptr; // guarded by FRequestLock
    bool FWakeUp = false;                  // guarded by FRequestLock
    std::atomic<bool> FPrivateConnected{false};
    std::atomic<bool> FWorkerInEvent{false}; // the worker waits for an event handler in the GUI thread
};

// A log queue with a first-in-first-out queue of jobs, written one row each into "m0LogQueue" over
// the private connection, in the order they were added. A job leaves the queue only after its row
// was posted.
//
// A row that cannot be posted (no table, a refused row, a lost connection) is reported once through
// OnError with the driver's message; the job stays at the head and nothing later is posted past it
// until the followed connection connects again, when posting resumes from the head. A connection
// lost during a post leaves open whether the server wrote the row: before the head is posted again,
// a row with its action, data, tables and log time (to the millisecond) is looked for, and when
// there is one the job counts as posted. Two jobs alike in all of these, made within the same
// millisecond, would be taken for one in that case.
class TPostLogQueue final : public TLogQueue
{
public:
    // Hooks pQueueDB (nothing for nullptr); the worker waits, suspended, for the first job, connect
    // or Run switch.
    explicit TPostLogQueue(TUniConnection *pQueueDB);
    // Ends the worker (a pass it is in posts every queued job while the private connection stays
    // connected), then frees the jobs not posted.
    ~TPostLogQueue() override;

    // Appends the job (the queue owns it from now on) and starts the worker if it has not run yet.
    void add(std::unique_ptr<TLogJob> pLogJob);
    // Jobs not yet posted.
    int Count() const;

    // Waits until every job added so far is posted, then disconnects the private connection. When
    // the worker cannot post (a refused row, no private connection, the worker ended) the wait ends
    // at once and the jobs left are reported through OnError; they stay queued.
    void QueueDBBeforeDisconnect(QObject *Sender) override;

protected:
    void Execute() override;
    void privateConnectionChanged(bool connected) override;

private:
    void PostLogJobs();
    void postOne(TLogJob &job);
    // Whether the job's row is in "m0LogQueue" already (worker thread).
    bool isPosted(const TLogJob &job);
    TLogJob *head() const;
    void removeHead();
    // The worker can post what is queued: running, connected, not stopped by a failure.
    bool canPost() const;

    mutable std::mutex FQueueLock;
    std::deque<std::unique_ptr<TLogJob>> FQueue; // guarded by FQueueLock
    std::atomic<bool> FPostingStopped{false};    // a row was refused; cleared by the next connect
    bool FHeadMayBePosted = false;               // the head's post failed (worker thread only)
};
