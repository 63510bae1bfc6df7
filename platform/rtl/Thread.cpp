/*
 * Runs TThread workers on std::thread and routes Synchronize calls to the GUI thread through one
 * process-wide queue. A worker pushes a SyncRequest from its stack, signals the queue and blocks
 * until CheckSynchronize, running in the GUI thread, takes the whole batch, runs each method and
 * marks it done. WaitFor in the GUI thread loops through waitServingSynchronize so queued requests
 * keep running, and run() wakes that loop through wakeCount once the worker has finished.
 */
#include "platform/rtl/Thread.h"

#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>

namespace {

// Lives on the worker's stack in Synchronize; the queue holds only its address, which stays valid
// because the worker does not return before done is set.
struct SyncRequest
{
    const TThreadMethod *method = nullptr;
    std::exception_ptr error;
    bool done = false;
};

struct SyncQueue
{
    std::mutex mutex;
    std::condition_variable queued; // the GUI thread waits here for requests or a finished worker
    std::condition_variable served; // workers wait here for their request to be run
    std::deque<SyncRequest *> requests;
    // Bumped by wakeMainThread; CheckSynchronize compares it with a snapshot to tell a finished
    // worker from a spurious wake-up.
    unsigned wakeCount = 0;
};

// A function-local static, so the queue exists whenever any thread first uses it, whatever the
// order of static initialisation.
SyncQueue &syncQueue()
{
    static SyncQueue queue;
    return queue;
}

// Without a QCoreApplication, the GUI thread is the one that loaded this unit (static
// initialisation runs in the main thread).
const std::thread::id gFirstThread = std::this_thread::get_id();

// Called by a worker after it has set FFinished, so a GUI thread blocked in CheckSynchronize
// returns before its time-out and rechecks done().
void wakeMainThread()
{
    SyncQueue &q = syncQueue();
    {
        std::lock_guard lock(q.mutex);
        ++q.wakeCount;
    }
    q.queued.notify_all();
}

} // namespace

bool TThread::isMainThread()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == gFirstThread;
}

void TThread::Synchronize(const TThreadMethod &method)
{
    // Queueing here would deadlock, as the GUI thread itself is the one that serves the queue.
    if (isMainThread()) {
        method();
        return;
    }
    SyncQueue &q = syncQueue();
    SyncRequest request;
    request.method = &method;
    {
        std::lock_guard lock(q.mutex);
        q.requests.push_back(&request);
    }
    q.queued.notify_all();
    // A GUI thread that runs its event loop serves the request from there.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
    {
        std::unique_lock lock(q.mutex);
        // The predicate covers spurious wake-ups; done is only set under this mutex, so no notify
        // is lost.
        q.served.wait(lock, [&] { return request.done; });
    }
    if (request.error)
        std::rethrow_exception(request.error);
}

bool CheckSynchronize(int timeoutMs)
{
    // Other threads never run queued requests; they get false.
    if (!TThread::isMainThread())
        return false;
    SyncQueue &q = syncQueue();
    std::deque<SyncRequest *> batch;
    {
        std::unique_lock lock(q.mutex);
        // Waits only when nothing is pending and timeoutMs is positive; with 0 it just drains what
        // is queued.
        if (q.requests.empty() && timeoutMs > 0) {
            const unsigned wakeCount = q.wakeCount;
            q.queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return !q.requests.empty() || q.wakeCount != wakeCount; });
        }
        // Takes every pending request and releases the lock before running them, so workers can
        // queue more meanwhile; those wait for the next call.
        batch.swap(q.requests);
    }
    for (SyncRequest *request : batch) {
        try {
            (*request->method)();
        } catch (...) {
            // Stored, not thrown, so the rest of the batch still runs and the waiting worker
            // rethrows it.
            request->error = std::current_exception();
        }
        {
            std::lock_guard lock(q.mutex);
            request->done = true;
        }
        q.served.notify_all();
    }
    return !batch.empty();
}

bool waitServingSynchronize(const std::function<bool()> &done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!done()) {
        // Slices of at most 50 ms; with timeoutMs 120 the slices are about 50, 50 and 20, after
        // which left <= 0 returns done().
        int slice = 50;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return done();
            slice = int(std::min<qint64>(left, slice));
        }
        CheckSynchronize(slice);
    }
    return true;
}

TThread::TThread() = default;

TThread::~TThread()
{
    if (FStarted)
        TerminateAndWait();
}

void TThread::TerminateAndWait()
{
    Terminate();
    WaitFor();
}

void TThread::Start()
{
    std::lock_guard lock(FMutex);
    // A second Start, on a running or finished thread, does nothing.
    if (FStarted)
        return;
    FStarted = true;
    FThread = std::thread([this] { run(); });
}

bool TThread::Suspended() const
{
    std::lock_guard lock(FMutex);
    return !FStarted;
}

// setSuspended(true) only raises for a running thread; on an unstarted or finished one it changes
// nothing.
void TThread::setSuspended(bool value)
{
    if (!value) {
        Start();
        return;
    }
    std::lock_guard lock(FMutex);
    if (FStarted && !FFinished.load())
        throw EThread(QStringLiteral("Ein laufender Thread kann nicht angehalten werden"));
}

int TThread::WaitFor()
{
    {
        std::lock_guard lock(FMutex);
        if (!FStarted)
            return FReturnValue.load();
        // Joining its own thread is rejected before any wait starts.
        if (FThread.get_id() == std::this_thread::get_id())
            throw EThread(QStringLiteral("Ein Thread kann nicht auf sich selbst warten"));
    }
    // The worker may be blocked in Synchronize, its OnTerminate included; a plain join from the
    // GUI thread would never return, so requests are served until FFinished. Other threads go
    // straight to join.
    if (isMainThread())
        waitServingSynchronize([this] { return FFinished.load(); });
    std::lock_guard lock(FMutex);
    // The joinable check lets WaitFor run again, or the destructor after WaitFor, without a second
    // join.
    if (FThread.joinable())
        FThread.join();
    return FReturnValue.load();
}

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard lock(FMutex);
    return FFatalException;
}

void TThread::run()
{
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(FMutex);
        FFatalException = std::current_exception();
    }
    if (FOnTerminate) {
        try {
            // From a GUI thread waiting in WaitFor, this request is served by
            // waitServingSynchronize.
            Synchronize([this] { FOnTerminate(this); });
        } catch (...) {
            // The handler's failure must not take the process down from a worker thread.
        }
    }
    // Set only after OnTerminate has returned, so WaitFor's wait also covers the handler.
    FFinished.store(true);
    wakeMainThread();
}
