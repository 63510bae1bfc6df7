/*
 * Starts a program with QProcess, writes the given input to it, closes standard input and waits up
 * to a minute, then returns its exit code and its UTF-8 decoded output. runKvt runs the built
 * executable directly. runKvtInBash runs a bash -c script and sets KVT in the environment. Both go
 * through run(). When the tests run as root and the options ask for it, run() moves the child to
 * user and group 65534 before it executes.
 */
#include "tests/cli/KvtProcess.h"

#include <QProcess>

#include <grp.h>
#include <unistd.h>

namespace kvt::test {

namespace {

constexpr int kNobody = 65534;
// Exit code the child uses when it cannot drop its groups, group or user; run() looks for it
// afterwards and adds a note to the error text.
constexpr int kDropFailed = 125;

KvtResult run(const QString &program, const QStringList &args, const KvtOptions &options)
{
    QProcess process;
    process.setProcessEnvironment(options.environment);
    if (!options.standardOutputFile.isEmpty())
        process.setStandardOutputFile(options.standardOutputFile);
    // The drop is only tried under effective uid 0. setgroups and setgid come before setuid,
    // because once setuid has run the child can no longer change them.
    if (options.asUnprivilegedUser && geteuid() == 0)
        process.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(kDropFailed);
        });
    process.start(program, args);
    KvtResult result;
    if (!process.waitForStarted())
        return result;
    process.write(options.input);
    process.closeWriteChannel();
    // Only a guard against a hang (a FIFO read for ever); no test measures time.
    result.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished)
        process.kill();
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (result.exitCode == kDropFailed && options.asUnprivilegedUser)
        result.err += QStringLiteral("\n[test] the child could not become nobody");
    return result;
}

} // namespace

QProcessEnvironment KvtOptions::kvtEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KVT_INI_DEFAULT_PASSPHRASE"));
    return environment;
}

QString kvtExecutable()
{
    return QStringLiteral(KVT_EXECUTABLE);
}

KvtResult runKvt(const QStringList &args, const KvtOptions &options)
{
    return run(kvtExecutable(), args, options);
}

KvtResult runKvtInBash(const QString &script, const KvtOptions &options)
{
    KvtOptions withKvt = options;
    withKvt.environment.insert(QStringLiteral("KVT"), kvtExecutable());
    return run(QStringLiteral("bash"), {QStringLiteral("-c"), script}, withKvt);
}

} // namespace kvt::test
