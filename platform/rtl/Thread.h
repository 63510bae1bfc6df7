#pragma once

// TThread: a worker thread on std::thread, created suspended.
//
// - Start()/Resume() or setSuspended(false) starts Execute() once; a running thread cannot be
//   suspended again (EThread).
// - Terminate() only sets Terminated(); Execute() polls it.
// - WaitFor() joins and returns ReturnValue(). Called in the GUI thread it keeps serving Synchronize
//   calls while it waits, so a worker that synchronises does not deadlock against it.
// - Synchronize(f) runs f in the GUI thread and waits; in the GUI thread it runs f at once. An
//   exception thrown by f is raised again in the calling thread.
// - An exception escaping Execute() ends the thread; it is kept in FatalException().
// - The destructor of a thread never started returns at once. A started thread is terminated and
//   joined; a subclass whose Execute() uses its own members must call TerminateAndWait() in its own
//   destructor, before those members go.
// - OnTerminate runs in the GUI thread (through Synchronize) after Execute() has ended.
//
// The GUI thread is the thread of the QCoreApplication, or the thread that first used this unit
// when there is none.

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

using TThreadMethod = std::function<void()>;

class TThread
{
public:
    TThread();
    virtual ~TThread();

    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Start();
    void Resume() { Start(); }
    bool Suspended() const;
    void setSuspended(bool value);

    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    bool Finished() const { return FFinished.load(); }
    int WaitFor();
    void TerminateAndWait();

    int ReturnValue() const { return FReturnValue.load(); }
    std::exception_ptr FatalException() const;

    const std::function<void(TThread *sender)> &OnTerminate() const { return FOnTerminate; }
    void setOnTerminate(std::function<void(TThread *sender)> handler) { FOnTerminate = std::move(handler); }

    static void Synchronize(const TThreadMethod &method);
    static bool isMainThread();

protected:
    virtual void Execute() = 0;
    void setReturnValue(int value) { FReturnValue.store(value); }

private:
    void run();

    mutable std::mutex FMutex;
    std::thread FThread;
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<int> FReturnValue{0};
    std::exception_ptr FFatalException;
    std::function<void(TThread *sender)> FOnTerminate;
};

// Runs the Synchronize calls that workers have queued, in the calling (GUI) thread. Waits up to
// timeoutMs for one to arrive when none is pending. Returns true when at least one ran.
bool CheckSynchronize(int timeoutMs = 0);

// GUI-thread wait for a worker: returns when done() is true, serving Synchronize calls meanwhile
// (Qt events are not processed). timeoutMs < 0 waits without limit; returns done()'s last result.
bool waitServingSynchronize(const std::function<bool()> &done, int timeoutMs = -1);
