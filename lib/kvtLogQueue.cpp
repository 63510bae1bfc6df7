// kvtLog: the log queue threads TLogQueue and TPostLogQueue.

#include "lib/kvtLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/UniConnection.h"
#include "platform/sql/UniQuery.h"

#include <QScopeGuard>
#include <QThread>

#include <chrono>
#include <cmath>

namespace {

// The handler a queue installs on the followed connection. A named type, so that the queue can tell
// its own handler from the connection's own ones (std::function::target).
struct TLogQueueHandler
{
    TLogQueue *queue;
    bool afterConnect;

    void operator()(QObject *sender) const
    {
        if (afterConnect)
            queue->QueueDBAfterConnect(sender);
        else
            queue->QueueDBBeforeDisconnect(sender);
    }
};

bool isHandlerOf(const TNotifyEvent &handler, const TLogQueue *queue)
{
    const TLogQueueHandler *own = handler.target<TLogQueueHandler>();
    return own && own->queue == queue;
}

QString messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

const QString kPostStatement = QStringLiteral("SELECT * FROM m0LogQueue");

} // namespace

// ---------------------------------------------------------------------------------------------------
// TLogQueue

TLogQueue::TLogQueue()
    : FQueueDB(std::make_unique<TUniConnection>()), FQueueSQL(std::make_unique<TUniQuery>())
{
    FQueueDB->setLoginPrompt(false);
    FQueueSQL->setConnection(FQueueDB.get());
    // The worker uses both: it takes them into its thread when it starts (the fields the query
    // makes are its children and must be made in the query's thread) and lets go of them when it
    // ends. Until then, and afterwards, they belong to no thread.
    FQueueSQL->moveToThread(nullptr);
    FQueueDB->moveToThread(nullptr);
}

TLogQueue::~TLogQueue()
{
    releaseFollowedConnection();
    endWorker();
    FQueueSQL.reset();
    FQueueDB.reset();
}

void TLogQueue::endWorker()
{
    if (Suspended())
        return; // a thread that never ran has nothing to end
    Terminate();
    wake();
    WaitFor();
}

// The handlers are read by the worker and set by the GUI thread.
#define KVT_LOG_QUEUE_EVENT(Name, Setter, Field)                                                             \
    TLogNotifyEvent TLogQueue::Name() const                                                                  \
    {                                                                                                        \
        std::lock_guard lock(FEventLock);                                                                    \
        return Field;                                                                                        \
    }                                                                                                        \
    void TLogQueue::Setter(TLogNotifyEvent handler)                                                          \
    {                                                                                                        \
        std::lock_guard lock(FEventLock);                                                                    \
        Field = std::move(handler);                                                                          \
    }

KVT_LOG_QUEUE_EVENT(OnNotify, setOnNotify, FOnNotify)
KVT_LOG_QUEUE_EVENT(OnWarning, setOnWarning, FOnWarning)
KVT_LOG_QUEUE_EVENT(OnError, setOnError, FOnError)
#undef KVT_LOG_QUEUE_EVENT

// --- messages

void TLogQueue::Notify(const QString &pMsg, TLogJob *pLogJob, quint8 pType)
{
    TLogMessage message(pLogJob, pType);
    message.setMsg(pMsg);
    raiseEvent(&message, EventKind::Notify);
}

void TLogQueue::Info(const QString &pMsg, quint8 pType)
{
    Notify(QStringLiteral("Info: ") + pMsg, nullptr, pType);
}

void TLogQueue::Warning(const QString &pMsg, TLogJob *pLogJob, quint8 pType)
{
    TLogMessage message(pLogJob, pType);
    message.setMsg(QStringLiteral("Warnung: ") + pMsg);
    raiseEvent(&message, EventKind::Warning);
}

void TLogQueue::Error(const QString &pMsg, TLogJob *pLogJob, quint8 pType)
{
    TLogMessage message(pLogJob, pType);
    message.setMsg(QStringLiteral("Fehler: ") + pMsg);
    FError.store(true);
    raiseEvent(&message, EventKind::Error);
}

void TLogQueue::raiseEvent(TLogMessage *pLogMessage, EventKind kind)
{
    TLogNotifyEvent event;
    {
        std::lock_guard lock(FEventLock);
        event = kind == EventKind::Notify ? FOnNotify : kind == EventKind::Warning ? FOnWarning : FOnError;
    }
    if (!event || !pLogMessage)
        return;
    const bool fromWorker = !TThread::isMainThread();
    try {
        if (fromWorker)
            FWorkerInEvent.store(true);
        const auto clear = qScopeGuard([&] {
            if (fromWorker)
                FWorkerInEvent.store(false);
        });
        TThread::Synchronize([&] { event(pLogMessage); });
    } catch (...) {
        // Reporting a failing error handler through that handler again would never end.
        if (kind == EventKind::Error)
            return;
        Error(QStringLiteral(" raiseEvent-->") + messageOf(std::current_exception()), nullptr, 3);
    }
}

// --- the run switch

void TLogQueue::SetRun(bool value)
{
    if (value == FRun.load())
        return;
    FRun.store(value);
    if (FError.load()) {
        Warning(QStringLiteral("Es sind Fehler aufgetreten! Fortfahren nicht möglich."), nullptr, 2);
        return;
    }
    if (Suspended())
        Start();
    Info(value ? QStringLiteral("Modul wurde gestartet...") : QStringLiteral("Modul wurde pausiert..."), 1);
}

// --- following the application connection

void TLogQueue::SetQueueDB(TUniConnection *Value)
{
    if (!Value || Value == FFollowed.data())
        return;
    TUniConnection *replaced = FFollowed.data();
    releaseFollowedConnection();
    // The private connection follows the new one: while that is not connected, the jobs queued
    // for the old one are written, then the private connection closes.
    if (replaced && privateConnected() && !Value->Connected())
        QueueDBBeforeDisconnect(replaced);
    hook(Value);
    if (Value->Connected())
        QueueDBAfterConnect(Value);
}

void TLogQueue::hook(TUniConnection *connection)
{
    // The queue's own handlers are never kept as the connection's, so the queue never calls itself.
    FOnBeforeDisconnect =
        isHandlerOf(connection->BeforeDisconnect(), this) ? TNotifyEvent() : connection->BeforeDisconnect();
    FOnAfterConnect =
        isHandlerOf(connection->AfterConnect(), this) ? TNotifyEvent() : connection->AfterConnect();
    connection->setBeforeDisconnect(TLogQueueHandler{this, false});
    connection->setAfterConnect(TLogQueueHandler{this, true});
    FFollowed = connection;
}

void TLogQueue::releaseFollowedConnection()
{
    if (TUniConnection *connection = FFollowed.data()) {
        // A handler the application installed after ours stays.
        if (isHandlerOf(connection->BeforeDisconnect(), this))
            connection->setBeforeDisconnect(FOnBeforeDisconnect);
        if (isHandlerOf(connection->AfterConnect(), this))
            connection->setAfterConnect(FOnAfterConnect);
    }
    FFollowed = nullptr;
    FOnBeforeDisconnect = nullptr;
    FOnAfterConnect = nullptr;
}

void TLogQueue::QueueDBAfterConnect(QObject *Sender)
{
    if (FOnAfterConnect)
        FOnAfterConnect(Sender);
    ConnectionRequest request;
    request.connect = true;
    if (auto *connection = dynamic_cast<TUniConnection *>(Sender))
        request.data =
            ConnectionData{connection->ProviderName(), connection->Username(), connection->Password(),
                           connection->Server(),       connection->Database(), connection->Port()};
    runInWorker(request);
}

void TLogQueue::QueueDBBeforeDisconnect(QObject *Sender)
{
    if (FOnBeforeDisconnect)
        FOnBeforeDisconnect(Sender);
    disconnectPrivate();
}

void TLogQueue::disconnectPrivate()
{
    // A worker that never ran never connected; one that ended closed the connection on its way out.
    if (Suspended() || workerEnded())
        return;
    ConnectionRequest request;
    request.connect = false;
    runInWorker(request);
}

void TLogQueue::runInWorker(ConnectionRequest &request)
{
    if (FWorkerInEvent.load() && TThread::isMainThread())
        throw EInvalidOperation(QStringLiteral("Die Protokollverbindung kann nicht in einem Ereignis der "
                                               "Protokoll-Warteschlange umgestellt werden."));
    {
        std::lock_guard lock(FRequestLock);
        if (FRequest)
            throw EInvalidOperation(QStringLiteral("Die Protokollverbindung wird bereits umgestellt."));
        FRequest = &request;
        FWakeUp = true;
    }
    FRequestChanged.notify_all();
    Start(); // the worker owns the private connection: it has to run to open it
    waitFor([&] {
        std::lock_guard lock(FRequestLock);
        return request.done;
    });
    {
        std::lock_guard lock(FRequestLock);
        if (FRequest == &request)
            FRequest = nullptr;
        if (!request.done)
            throw EThread(QStringLiteral("Der Protokoll-Thread läuft nicht mehr; die Protokollverbindung "
                                         "kann nicht umgestellt werden."));
    }
    if (request.error)
        std::rethrow_exception(request.error);
}

bool TLogQueue::waitFor(const std::function<bool()> &done) const
{
    using namespace std::chrono_literals;
    const bool mainThread = TThread::isMainThread();
    while (!done()) {
        if (workerEnded())
            return done();
        if (mainThread) {
            // Serves the worker's events meanwhile, or the two would wait for each other.
            CheckSynchronize(5);
        } else {
            std::unique_lock lock(FRequestLock);
            FRequestChanged.wait_for(lock, 20ms);
        }
    }
    return true;
}

// --- the worker's side

bool TLogQueue::connectionRequestPending() const
{
    std::lock_guard lock(FRequestLock);
    return FRequest != nullptr && !FRequest->done;
}

bool TLogQueue::serveConnectionRequest()
{
    ConnectionRequest *request = nullptr;
    {
        std::lock_guard lock(FRequestLock);
        if (FRequest && !FRequest->done)
            request = FRequest;
    }
    if (!request)
        return false;
    try {
        FQueueDB->Disconnect(); // closes the private query too
        FPrivateConnected.store(false);
        if (request->connect) {
            if (const std::optional<ConnectionData> &data = request->data) {
                FQueueDB->setProviderName(data->ProviderName);
                FQueueDB->setUsername(data->Username);
                FQueueDB->setPassword(data->Password);
                FQueueDB->setServer(data->Server);
                FQueueDB->setDatabase(data->Database);
                FQueueDB->setPort(data->Port);
            }
            FQueueDB->Connect();
        }
    } catch (...) {
        request->error = std::current_exception();
    }
    FPrivateConnected.store(FQueueDB->Connected());
    if (request->connect && FQueueDB->Connected())
        privateConnectionChanged(true);
    else if (!FQueueDB->Connected())
        privateConnectionChanged(false);
    {
        std::lock_guard lock(FRequestLock);
        request->done = true;
        FRequest = nullptr;
    }
    FRequestChanged.notify_all();
    return true;
}

void TLogQueue::idleWait(int timeoutMs)
{
    std::unique_lock lock(FRequestLock);
    FRequestChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return FWakeUp || (FRequest && !FRequest->done) || Terminated(); });
    FWakeUp = false;
}

void TLogQueue::wake()
{
    {
        std::lock_guard lock(FRequestLock);
        FWakeUp = true;
    }
    FRequestChanged.notify_all();
}

void TLogQueue::adoptPrivateConnection()
{
    FQueueDB->moveToThread(QThread::currentThread());
    FQueueSQL->moveToThread(QThread::currentThread());
}

void TLogQueue::closePrivateConnection() noexcept
{
    try {
        FQueueSQL->Close();
    } catch (...) {
        // The connection below goes anyway.
    }
    try {
        FQueueDB->Disconnect();
    } catch (...) {
        // Nothing is left to report to: the queue is ending.
    }
    FPrivateConnected.store(false);
    FQueueSQL->moveToThread(nullptr);
    FQueueDB->moveToThread(nullptr);
}

// ---------------------------------------------------------------------------------------------------
// TPostLogQueue

TPostLogQueue::TPostLogQueue(TUniConnection *pQueueDB)
{
    SetQueueDB(pQueueDB);
}

TPostLogQueue::~TPostLogQueue()
{
    releaseFollowedConnection();
    endWorker();
    std::lock_guard lock(FQueueLock);
    FQueue.clear(); // jobs not posted are discarded
}

void TPostLogQueue::add(std::unique_ptr<TLogJob> pLogJob)
{
    if (!pLogJob)
        return;
    {
        std::lock_guard lock(FQueueLock);
        FQueue.push_back(std::move(pLogJob));
    }
    if (Suspended())
        Start();
    wake();
}

int TPostLogQueue::Count() const
{
    std::lock_guard lock(FQueueLock);
    return int(FQueue.size());
}

TLogJob *TPostLogQueue::head() const
{
    std::lock_guard lock(FQueueLock);
    return FQueue.empty() ? nullptr : FQueue.front().get();
}

void TPostLogQueue::removeHead()
{
    std::unique_ptr<TLogJob> posted;
    {
        std::lock_guard lock(FQueueLock);
        posted = std::move(FQueue.front());
        FQueue.pop_front();
    }
    // freed outside the lock
}

bool TPostLogQueue::canPost() const
{
    return !Suspended() && !workerEnded() && privateConnected() && !FPostingStopped.load();
}

void TPostLogQueue::privateConnectionChanged(bool connected)
{
    if (connected)
        FPostingStopped.store(false); // resume from the head
}

void TPostLogQueue::QueueDBBeforeDisconnect(QObject *Sender)
{
    // Every job added before the disconnect is written over the still-connected private
    // connection; a worker that cannot write does not keep the disconnect waiting.
    waitFor([this] { return Count() == 0 || !canPost(); });
    if (const int left = Count(); left > 0)
        Error(QStringLiteral("%1 Protokolleinträge konnten vor dem Trennen der Verbindung nicht geschrieben "
                             "werden; sie bleiben in der Warteschlange.")
                  .arg(left),
              nullptr, 3);
    TLogQueue::QueueDBBeforeDisconnect(Sender);
}

void TPostLogQueue::Execute()
{
    adoptPrivateConnection();
    while (!Terminated()) {
        serveConnectionRequest();
        if (QueueDB()->Connected() && !FPostingStopped.load() && head())
            PostLogJobs();
        else
            idleWait(100);
    }
    closePrivateConnection();
}

void TPostLogQueue::PostLogJobs()
{
    // A change of the private connection waits until the job being posted is written.
    while (QueueDB()->Connected() && !FPostingStopped.load() && !connectionRequestPending()) {
        TLogJob *job = head();
        if (!job)
            return;
        try {
            if (FHeadMayBePosted && isPosted(*job)) {
                FHeadMayBePosted = false;
                removeHead();
                continue;
            }
            FHeadMayBePosted = false;
            postOne(*job);
        } catch (...) {
            // The row may have reached the server before the failure (a connection lost while the
            // server wrote it): the next attempt looks for it first, so it is not written twice.
            FHeadMayBePosted = true;
            const QString message = messageOf(std::current_exception());
            TUniQuery &query = *QueueSQL();
            try {
                if (query.State() == TDataSetState::dsInsert)
                    query.Cancel();
                query.Close(); // the next attempt opens it anew
            } catch (...) {
                // The next connect starts from a fresh query anyway.
            }
            // The job stays at the head; nothing later is posted past it until the next connect.
            FPostingStopped.store(true);
            Error(message, job, 3);
            return;
        }
        removeHead();
    }
}

bool TPostLogQueue::isPosted(const TLogJob &job)
{
    // The row of a job: same action, data and tables, and its log time to the millisecond (the
    // statement narrows the search to the second around it). A log table that keeps the time only
    // to the second finds none and gets the row again, as before.
    TUniQuery query;
    query.setConnection(QueueDB());
    query.SQL().setText(QStringLiteral("SELECT data, tables, logDateTime FROM m0LogQueue WHERE logAction = "
                                       ":action AND logDateTime BETWEEN :fromTime AND :toTime"));
    const QDateTime at = dateTimeToQDateTime(job.LogDateTime());
    query.ParamByName(QStringLiteral("action"))->setAsInteger(int(job.LogAction()));
    query.ParamByName(QStringLiteral("fromTime"))->setValue(at.addSecs(-1));
    query.ParamByName(QStringLiteral("toTime"))->setValue(at.addSecs(1));
    query.Execute();
    constexpr double kMillisecond = 1.0 / 86400000.0;
    const QString data = job.getDataAsString();
    const QString tables = job.getLogTabesDataAsString();
    for (query.First(); !query.Eof(); query.Next()) {
        if (std::abs(query.FieldByName(QStringLiteral("logDateTime"))->AsDateTime() - job.LogDateTime()) <
                kMillisecond &&
            query.FieldByName(QStringLiteral("data"))->AsString() == data &&
            query.FieldByName(QStringLiteral("tables"))->AsString() == tables)
            return true;
    }
    return false;
}

void TPostLogQueue::postOne(TLogJob &job)
{
    TUniQuery &query = *QueueSQL();
    if (!query.Active()) {
        query.SQL().setText(kPostStatement);
        query.Execute();
    }
    // The user's values at posting time: the application may change them while jobs wait.
    const TLogUser::Values user = job.LogUser() ? job.LogUser()->values() : TLogUser::Values();
    query.Append();
    query.FieldByName(QStringLiteral("data"))->setAsString(job.getDataAsString());
    query.FieldByName(QStringLiteral("tables"))->setAsString(job.getLogTabesDataAsString());
    query.FieldByName(QStringLiteral("logTVXUserId"))->setAsInteger(user.UserID);
    query.FieldByName(QStringLiteral("logDateTime"))->setAsDateTime(job.LogDateTime());
    query.FieldByName(QStringLiteral("logTVXLogInDateTime"))->setAsDateTime(user.TVXLogDateTime);
    query.FieldByName(QStringLiteral("logMNr"))->setAsLargeInt(user.MNr);
    query.FieldByName(QStringLiteral("logPcName"))->setAsString(user.PCName);
    query.FieldByName(QStringLiteral("logOsUserName"))->setAsString(user.OSUserName);
    query.FieldByName(QStringLiteral("logTVXVersion"))->setAsString(user.TVXVersion);
    query.FieldByName(QStringLiteral("logAction"))->setAsInteger(int(job.LogAction()));
    query.Post();
}
