#pragma once

// The Qt SQL connection behind a connection object: named uniquely per object, opened through its
// provider and removed again on every path, so that no failed or closed connection lingers in Qt's
// connection registry.

#include <QString>

#include <memory>

class TUniProvider;
struct TUniConnectionData;

namespace kvt::sql {

// A connection name not used before in this process: "<prefix>.<n>".
QString newQtConnectionName(const QString &prefix);

// Adds the connection named name through provider and opens it. When it does not open, the
// connection is removed again and the provider's EUniError raised.
void openQtConnection(const TUniProvider &provider, const TUniConnectionData &data, const QString &name);

// Closes and removes the connection named name; nothing happens when there is none.
void removeQtConnection(const QString &name);

// Opens a connection in a worker thread while the calling thread keeps serving its events.
//
// A driver's login blocks its thread up to the login time-out and cannot be interrupted. The
// worker carries that wait, so that the calling thread (the GUI) repaints and can give up at once.
// A Qt SQL connection may be used only by the thread it belongs to: when the login succeeds, the
// worker hands the open connection to the calling thread (its driver object moves there, the
// hand-over that later Qt versions offer as QSqlDatabase::moveToThread) and never touches it again;
// only then does the calling thread use it. When the caller has given up first, the worker closes
// and removes the connection itself, in its own thread, once the driver returns; the name stays
// taken until then.
class BackgroundOpen
{
public:
    // Starts the login; data is copied (options included).
    BackgroundOpen(const TUniProvider &provider, const TUniConnectionData &data, const QString &name);
    // Waits for the login's thread to be done with it: at most until the driver's login returns.
    ~BackgroundOpen();
    BackgroundOpen(const BackgroundOpen &) = delete;
    BackgroundOpen &operator=(const BackgroundOpen &) = delete;

    // Serves the calling thread's events until the login has ended or cancel() was called (a login
    // that ends within a few milliseconds is just waited for). True: the connection named name is
    // open and belongs to the calling thread. False: given up (also when the event loop was told
    // to quit). Raises the provider's error when the login failed. Without an application object
    // there are no events to serve: it just waits.
    bool wait();
    // Stops waiting; for an event handler that wait() runs.
    void cancel();
    // True once the login's thread is done with it, so that destroying this object does not wait.
    bool finished() const;

private:
    struct State;
    static void login(State &state);

    std::shared_ptr<State> FState; // shared with the login's thread
};

} // namespace kvt::sql
