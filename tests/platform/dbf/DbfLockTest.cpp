#include "DbfTestSupport.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

// Runs `work` in a child process that reports one byte through a pipe, then waits for a byte
// from the parent before it exits (so that its locks live while the parent looks).
class ChildProcess
{
public:
    template <typename Work> explicit ChildProcess(Work work)
    {
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            char result = 'e';
            try {
                result = work() ? 'y' : 'n';
            } catch (...) {
            }
            (void)!::write(toParent[1], &result, 1);
            char go = 0;
            (void)!::read(toChild[0], &go, 1);
            ::_exit(0);
        }
    }
    char result()
    {
        char c = 0;
        (void)!::read(toParent[0], &c, 1);
        return c;
    }
    ~ChildProcess()
    {
        const char go = 'g';
        (void)!::write(toChild[1], &go, 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            ::close(fd);
    }

private:
    int toParent[2] = {-1, -1};
    int toChild[2] = {-1, -1};
    pid_t pid = -1;
};

} // namespace

TEST(DbfLock, RecordLocksExcludeOtherTableObjects)
{
    TableFolder folder;
    folder.createPeople();
    auto a = folder.open(QStringLiteral("kunden.dbf"));
    auto b = folder.open(QStringLiteral("kunden.dbf"));
    for (int i = 1; i <= 3; ++i)
        addPerson(*a, QStringLiteral("P%1").arg(i), i, 0, true, QDate());
    EXPECT_TRUE(a->RLock(2));
    EXPECT_TRUE(a->RLock(2)); // again by the holder
    EXPECT_FALSE(b->RLock(2));
    EXPECT_TRUE(b->RLock(3));
    EXPECT_FALSE(a->RLock(3));
    EXPECT_FALSE(a->RLock(99));
    a->Unlock(0);
    EXPECT_FALSE(a->IsLocked(2));
    EXPECT_TRUE(b->RLock(2));
    b->Close(); // closing releases everything
    EXPECT_TRUE(a->RLock(3));
}

TEST(DbfLock, RecordAndExclusiveLocksHoldAcrossProcesses)
{
    TableFolder folder;
    folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        for (int i = 1; i <= 3; ++i)
            addPerson(*t, QStringLiteral("P%1").arg(i), i, 0, true, QDate());
    }
    const QString dir = folder.dir.path();
    {
        ChildProcess child([dir] {
            auto t = std::make_unique<DbfTable>(dir, QStringLiteral("kunden.dbf"));
            t->Open();
            const bool ok = t->RLock(1);
            t.release(); // keep the table and its locks open until the process ends
            return ok;
        });
        ASSERT_EQ(child.result(), 'y');
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        EXPECT_FALSE(t->RLock(1));
        EXPECT_TRUE(t->RLock(2));
        DbfTable exclusive(dir, QStringLiteral("kunden.dbf"));
        exclusive.setExclusive(true);
        EXPECT_THROW(exclusive.Open(), EApolloError);
    }
    auto mine = folder.open(QStringLiteral("kunden.dbf"), true);
    ChildProcess child([dir] {
        DbfTable t(dir, QStringLiteral("kunden.dbf"));
        t.Open(); // must be refused: the parent holds the table exclusively
        return true;
    });
    EXPECT_EQ(child.result(), 'e');
}
