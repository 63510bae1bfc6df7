#pragma once

// Runs the built kvt executable and collects what it printed and how it ended.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kvt::test {

struct KvtResult
{
    bool finished = false; // false: it hung or could not start
    int exitCode = -1;
    QString out;
    QString err;
};

struct KvtOptions
{
    QByteArray input; // written to standard input, which is then closed
    QProcessEnvironment environment = kvtEnvironment();
    QString standardOutputFile;      // instead of collecting standard output
    bool asUnprivilegedUser = false; // when the tests run as root: as "nobody", whom permissions bind

    // The test's environment without a default pass phrase of its own, so that kvt uses the built-in one.
    static QProcessEnvironment kvtEnvironment();
};

KvtResult runKvt(const QStringList &args, const KvtOptions &options = {});

// The same, through bash -c SCRIPT, with "$KVT" naming the executable (for process substitution).
KvtResult runKvtInBash(const QString &script, const KvtOptions &options = {});

QString kvtExecutable();

} // namespace kvt::test
