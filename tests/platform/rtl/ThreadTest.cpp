/*
 * Checks TThread: the suspended start, termination, return values, escaping exceptions and
 * Synchronize, which runs a worker's call in the GUI thread. FunctionThread turns a lambda into
 * Execute, so each test writes its thread body inline. Several tests rely on the GUI thread
 * serving Synchronize calls while it waits. It does so through WaitFor, waitServingSynchronize or
 * the Qt event loop.
 */
#include "platform/rtl/Thread.h"

#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

class FunctionThread : public TThread
{
public:
    explicit FunctionThread(std::function<void(FunctionThread &)> body) : FBody(std::move(body)) {}
    // Waiting here ends the thread before FBody, and the locals it captures by reference, are
    // destroyed.
    ~FunctionThread() override { TerminateAndWait(); }

    using TThread::setReturnValue;

protected:
    // Hands the thread itself to the body, so the body can poll Terminated or set a return value.
    void Execute() override { FBody(*this); }

private:
    std::function<void(FunctionThread &)> FBody;
};

TEST(Thread, IsCreatedSuspendedAndRunsOnceStarted)
{
    std::atomic<int> runs{0};
    FunctionThread thread([&](FunctionThread &self) {
        ++runs;
        self.setReturnValue(42);
    });
    EXPECT_TRUE(thread.Suspended());
    // The pause gives a wrongly started thread time to run. That runs is still 0 shows the thread
    // waits for setSuspended(false).
    QThread::msleep(20);
    EXPECT_EQ(runs.load(), 0);
    thread.setSuspended(false);
    // WaitFor returns the value the body set.
    EXPECT_EQ(thread.WaitFor(), 42);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(thread.Finished());
    EXPECT_FALSE(thread.Suspended());
}

TEST(Thread, DestroyingANeverStartedThreadReturnsAtOnce)
{
    QElapsedTimer timer;
    timer.start();
    {
        // The body would sleep ten seconds. Destruction in under one second shows that a
        // never-started body does not run.
        FunctionThread thread([](FunctionThread &) { QThread::sleep(10); });
    }
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(Thread, TerminateIsSeenByExecute)
{
    FunctionThread thread([](FunctionThread &self) {
        while (!self.Terminated())
            QThread::msleep(1);
    });
    thread.Start();
    QThread::msleep(10);
    EXPECT_FALSE(thread.Finished());
    // A running thread cannot be suspended and throws EThread.
    EXPECT_THROW(thread.setSuspended(true), EThread); // a running thread cannot be suspended
    // Terminate sets the flag the body polls. WaitFor then returns once the loop has ended.
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Terminated());
}

TEST(Thread, SynchronizeRunsInTheGuiThreadWhileItWaitsWithoutDeadlock)
{
    Qt::HANDLE guiThread = QThread::currentThreadId();
    std::vector<Qt::HANDLE> ranIn;
    FunctionThread thread([&](FunctionThread &) {
        for (int i = 0; i < 50; ++i)
            TThread::Synchronize([&] { ranIn.push_back(QThread::currentThreadId()); });
    });
    thread.Start();
    // Without this serving, the worker would stay blocked in its first Synchronize call.
    thread.WaitFor(); // serves the worker's calls while it waits
    ASSERT_EQ(ranIn.size(), 50u);
    for (Qt::HANDLE h : ranIn)
        EXPECT_EQ(h, guiThread);
}

TEST(Thread, SeveralWorkersSynchronizingWhileTheGuiThreadWaits)
{
    constexpr int kWorkers = 4, kCalls = 200;
    // This needs no atomic, because Synchronize runs every increment in the GUI thread.
    int total = 0; // touched only in the GUI thread
    std::vector<std::unique_ptr<FunctionThread>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(std::make_unique<FunctionThread>([&](FunctionThread &) {
            for (int i = 0; i < kCalls; ++i)
                TThread::Synchronize([&] { ++total; });
        }));
        workers.back()->Start();
    }
    for (auto &worker : workers)
        worker->WaitFor();
    EXPECT_EQ(total, kWorkers * kCalls);
}

TEST(Thread, WaitHelperServesSynchronizeUntilDone)
{
    std::atomic<bool> done{false};
    int served = 0;
    FunctionThread thread([&](FunctionThread &) {
        TThread::Synchronize([&] { ++served; });
        done = true;
    });
    thread.Start();
    // Serves calls until the predicate holds and then returns true. It returns false once the time
    // in milliseconds runs out, as the second call shows after 20.
    EXPECT_TRUE(waitServingSynchronize([&] { return done.load(); }, 5000));
    EXPECT_EQ(served, 1);
    EXPECT_FALSE(waitServingSynchronize([] { return false; }, 20));
}

TEST(Thread, SynchronizeRaisesTheCallsExceptionInTheWorker)
{
    QString caught;
    FunctionThread thread([&](FunctionThread &) {
        try {
            // The exception thrown in the GUI thread is carried back and thrown again from the
            // worker's Synchronize call.
            TThread::Synchronize([] { throw EDatabaseError("im GUI-Thread"); });
        } catch (const EDatabaseError &e) {
            caught = e.Message();
        }
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(caught, "im GUI-Thread");
}

TEST(Thread, SynchronizeInTheGuiThreadRunsAtOnce)
{
    bool ran = false;
    // Called from the GUI thread itself, the call runs directly.
    TThread::Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Thread, TheEventLoopServesSynchronizeToo)
{
    bool served = false;
    FunctionThread thread([&](FunctionThread &) { TThread::Synchronize([&] { served = true; }); });
    thread.Start();
    QElapsedTimer timer;
    timer.start();
    while (!served && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(served);
}

TEST(Thread, AnEscapingExceptionEndsTheThreadAndIsKept)
{
    bool terminated = false;
    FunctionThread thread([](FunctionThread &) { throw EConvertError("kaputt"); });
    // OnTerminate still runs when Execute ends by an exception.
    thread.setOnTerminate([&](TThread *) { terminated = true; });
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(terminated);
    // The escaped exception is kept as an exception_ptr and can be rethrown with its type.
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), EConvertError);
}

} // namespace
