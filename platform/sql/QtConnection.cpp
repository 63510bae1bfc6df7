#include "platform/sql/QtConnection.h"

#include "platform/rtl/StringList.h"
#include "platform/sql/UniProvider.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>

#include <atomic>
#include <mutex>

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
    bool done = false;
    bool cancelled = false;
    bool handedOver = false;
    std::exception_ptr error;
    QEventLoop *loop = nullptr; // the caller's wait, to be ended when done
};

BackgroundOpen::BackgroundOpen(const TUniProvider &provider, const TUniConnectionData &data,
                               const QString &name)
    : FState(std::make_unique<State>(provider, data, name))
{
    FWorker = std::thread([this] { run(); });
}

BackgroundOpen::~BackgroundOpen()
{
    if (FWorker.joinable())
        FWorker.join();
}

void BackgroundOpen::run()
{
    State &state = *FState;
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
    if (state.loop)
        QMetaObject::invokeMethod(state.loop, "quit", Qt::QueuedConnection);
}

bool BackgroundOpen::wait()
{
    State &state = *FState;
    if (!QCoreApplication::instance()) {
        FWorker.join();
    } else {
        QEventLoop loop;
        bool mustWait = false;
        {
            const std::lock_guard<std::mutex> lock(state.mutex);
            mustWait = !state.done && !state.cancelled;
            if (mustWait)
                state.loop = &loop;
        }
        if (mustWait)
            loop.exec();
    }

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
