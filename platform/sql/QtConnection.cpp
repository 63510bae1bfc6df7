#include "platform/sql/QtConnection.h"

#include "platform/rtl/StringList.h"
#include "platform/sql/UniProvider.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvt::sql {

QString newQtConnectionName(const QString &prefix)
{
    static std::atomic<quint64> counter{0};
    return prefix + QLatin1Char('.') + QString::number(++counter);
}

void openQtConnection(const TUniProvider &provider, const TUniConnectionData &data, const QString &name)
{
    QSqlDatabase db = provider.addDatabase(data, name);
    if (db.open())
        return;
    const EUniError error = provider.makeError(db.lastError());
    db = QSqlDatabase(); // Qt removes a connection only when no handle to it is left
    QSqlDatabase::removeDatabase(name);
    throw error;
}

void removeQtConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// ---- BackgroundOpen ----------------------------------------------------------------------------

namespace {

// The threads that carry logins. A thread that is done waits for the next login: starting a thread
// (and the driver's set-up in it) for every connect would cost more than a local login itself. A
// login while every thread is busy (a login given up still waits for its server) gets a new
// thread. The threads end with the application object, or at the end of the program.
class LoginThreads
{
public:
    static LoginThreads &instance()
    {
        static LoginThreads threads;
        return threads;
    }

    void run(std::function<void()> task)
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (FStopped)
            FStopped = false; // a new application object after the last one ended
        FTasks.push_back(std::move(task));
        if (FIdle == 0)
            FThreads.emplace_back([this] { serve(); });
        else
            FWake.notify_one();
    }

    // Lets every thread finish its login and end.
    void stop()
    {
        std::vector<std::thread> threads;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FStopped = true;
            threads.swap(FThreads);
        }
        FWake.notify_all();
        for (std::thread &thread : threads)
            thread.join();
    }

    ~LoginThreads() { stop(); }

private:
    LoginThreads()
    {
        if (QCoreApplication::instance())
            qAddPostRoutine([] { LoginThreads::instance().stop(); });
    }

    void serve()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        for (;;) {
            ++FIdle;
            FWake.wait(lock, [this] { return FStopped || !FTasks.empty(); });
            --FIdle;
            if (FTasks.empty())
                return; // stopped
            std::function<void()> task = std::move(FTasks.front());
            FTasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FTasks;
    std::vector<std::thread> FThreads;
    int FIdle = 0;
    bool FStopped = false;
};

// How long the caller waits for a login without serving its events: a local login is done by
// then, and the dialog misses no frame of repainting.
constexpr std::chrono::milliseconds kQuietWait{15};

} // namespace

struct BackgroundOpen::State
{
    State(const TUniProvider &provider, const TUniConnectionData &connectionData, const QString &name)
        : provider(provider), data(connectionData), name(name), target(QThread::currentThread())
    {
        // The caller may change its options while the worker still reads them.
        if (connectionData.specificOptions)
            options.Assign(*connectionData.specificOptions);
        data.specificOptions = &options;
    }

    const TUniProvider &provider;
    TUniConnectionData data;
    TStringList options;
    const QString name;
    QThread *const target;

    std::mutex mutex; // guards everything below
    std::condition_variable changed;
    bool done = false;
    bool cancelled = false;
    bool handedOver = false;
    std::exception_ptr error;
    QEventLoop *loop = nullptr; // the caller's wait, to be ended when done
};

BackgroundOpen::BackgroundOpen(const TUniProvider &provider, const TUniConnectionData &data,
                               const QString &name)
    : FState(std::make_shared<State>(provider, data, name))
{
    LoginThreads::instance().run([state = FState] { login(*state); });
}

BackgroundOpen::~BackgroundOpen()
{
    std::unique_lock<std::mutex> lock(FState->mutex);
    FState->changed.wait(lock, [this] { return FState->done; });
}

void BackgroundOpen::login(State &state)
{
    QSqlDatabase db;
    bool opened = false;
    std::exception_ptr error;
    try {
        db = state.provider.addDatabase(state.data, state.name);
        opened = db.open();
        if (!opened)
            error = std::make_exception_ptr(state.provider.makeError(db.lastError()));
    } catch (...) {
        error = std::current_exception();
    }

    const std::lock_guard<std::mutex> lock(state.mutex);
    if (opened && !state.cancelled) {
        db.driver()->moveToThread(state.target);
        state.handedOver = true;
        db = QSqlDatabase();
    } else {
        if (db.isValid())
            db.close();
        db = QSqlDatabase(); // Qt removes a connection only when no handle to it is left
        if (QSqlDatabase::contains(state.name))
            QSqlDatabase::removeDatabase(state.name);
        state.error = error;
    }
    state.done = true;
    state.changed.notify_all();
    if (state.loop)
        QMetaObject::invokeMethod(state.loop, "quit", Qt::QueuedConnection);
}

bool BackgroundOpen::wait()
{
    State &state = *FState;
    QEventLoop loop;
    bool serveEvents = false;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.changed.wait_for(lock, kQuietWait, [&state] { return state.done || state.cancelled; });
        if (!QCoreApplication::instance())
            state.changed.wait(lock, [&state] { return state.done; }); // no events to serve
        serveEvents = !state.done && !state.cancelled;
        if (serveEvents)
            state.loop = &loop;
    }
    if (serveEvents)
        loop.exec();

    const std::lock_guard<std::mutex> lock(state.mutex);
    state.loop = nullptr;
    if (state.cancelled || !state.done) {
        // Given up (or the application quits). A login that succeeded meanwhile was handed over
        // and is this thread's to remove; otherwise the worker cleans up when the driver returns.
        state.cancelled = true;
        if (state.done && state.handedOver)
            removeQtConnection(state.name);
        return false;
    }
    if (state.error)
        std::rethrow_exception(state.error);
    return state.handedOver;
}

void BackgroundOpen::cancel()
{
    const std::lock_guard<std::mutex> lock(FState->mutex);
    FState->cancelled = true;
    if (FState->loop)
        FState->loop->quit();
}

bool BackgroundOpen::finished() const
{
    const std::lock_guard<std::mutex> lock(FState->mutex);
    return FState->done;
}

} // namespace kvt::sql
