// What "cmake --install" delivers with kvt: the program beside verbinto, its man page and its bash
// completion.

#include "tests/cli/KvtProcess.h"
#include "tests/support/RequiredTool.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kvt::test::KvtResult;
using kvt::test::runKvt;

namespace {

// A missing or unreadable file gives an empty string, so the comparisons below fail instead of the
// test stopping here.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the completion offers for a command line whose last word is being typed.
QStringList complete(const QString &script, const QStringList &words)
{
    // Single quotes keep an empty last word as an element of COMP_WORDS: "kvt exe " gives kvt, exe
    // and an empty word.
    QStringList quoted;
    for (const QString &word : words)
        quoted.append(u'\'' + word + u'\'');
    QProcess bash;
    // Sets COMP_WORDS and COMP_CWORD the way bash does for programmable completion, calls _kvt
    // directly and prints COMPREPLY one entry per line; for "kvt exe " COMP_CWORD is 2.
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _kvt; "
                                                     "printf '%s\\n' \"${COMPREPLY[@]}\"")
                                          .arg(script, quoted.join(u' '))
                                          .arg(words.size() - 1)});
    // A failure is returned as one marker entry, so the EXPECT_EQ in the test shows bash's error
    // instead of a silent mismatch.
    if (!bash.waitForFinished(60000) || bash.exitCode() != 0)
        return {QStringLiteral("<bash failed: %1>").arg(QString::fromUtf8(bash.readAllStandardError()))};
    // SkipEmptyParts turns an empty COMPREPLY into an empty list, which matches the cases that
    // expect {}.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(KvtPackaging, BashCompletionOffersCommandsAndTheirOptions)
{
    // The completion script under test is the one the executable prints, saved to a temporary file
    // for complete() to source.
    const KvtResult made = runKvt({QStringLiteral("--bash-completion")});
    ASSERT_TRUE(made.finished);
    ASSERT_EQ(made.exitCode, 0);
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("kvt"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(made.out.toUtf8());
    file.close();

    struct Case
    {
        QString line; // the words typed so far; the last one is being completed
        QStringList offered;
    };
    const Case cases[] = {
        {QStringLiteral("kvt i"), {QStringLiteral("ini")}},
        {QStringLiteral("kvt e"), {QStringLiteral("exe")}},
        {QStringLiteral("kvt co"), {QStringLiteral("connect")}},
        {QStringLiteral("kvt exe "), QStringLiteral("show store reset").split(u' ')},
        {QStringLiteral("kvt exe store verbinto --f"), {QStringLiteral("--from")}},
        {QStringLiteral("kvt connect --from-"),
         {QStringLiteral("--from-exe"), QStringLiteral("--from-file")}},
        {QStringLiteral("kvt connect --server db --w"), {QStringLiteral("--write-check")}},
        {QStringLiteral("kvt connect --from-exe "), {}},
        {QStringLiteral("kvt --help-"), {QStringLiteral("--help-all")}},
        {QStringLiteral("kvt d"), {QStringLiteral("dbf")}},
        {QStringLiteral("kvt dbf "),
         QStringLiteral("info dump verify check-dates pack reindex export").split(u' ')},
        {QStringLiteral("kvt dbf export T.DBF --fo"), {QStringLiteral("--format")}},
        {QStringLiteral("kvt log "), {QStringLiteral("show")}},
        {QStringLiteral("kvt log show --li"), {QStringLiteral("--limit")}},
        {QStringLiteral("kvt ini "), QStringLiteral("show encrypt decrypt get set").split(u' ')},
        {QStringLiteral("kvt ini s"), {QStringLiteral("show"), QStringLiteral("set")}},
        {QStringLiteral("kvt ini show TVX.CON --"),
         {QStringLiteral("--passphrase-file"), QStringLiteral("--show-password"), QStringLiteral("--help")}},
        {QStringLiteral("kvt ini encrypt -o out.ini in.ini --p"), {QStringLiteral("--passphrase-file")}},
        // File names: bash's own completion takes over.
        {QStringLiteral("kvt ini encrypt in.ini -o "), {}},
        {QStringLiteral("kvt ini get "), {}},
        {QStringLiteral("kvt ini get --passphrase-file p show "), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Splitting on each single space keeps the trailing empty word, which makes "kvt dbf " ask
        // for the next word rather than complete "dbf".
        QStringList words = c.line.split(u' ');
        EXPECT_EQ(complete(script, words), c.offered);
    }
}

TEST(KvtPackaging, InstallPutsKvtBesideVerbintoWithManPageAndCompletion)
{
    KVT_REQUIRE_TOOL(KVT_HAVE_HELP2MAN, "help2man", "help2man");
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // Installs the current build into a new temporary prefix, so no earlier install can satisfy
    // the checks; merged channels let a failure print cmake's whole output.
    install.start(QStringLiteral(KVT_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(KVT_BUILD_DIR), QStringLiteral("--prefix"),
                   prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QString bin = prefix.filePath(QStringLiteral("bin/"));
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("kvt")).isExecutable());
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("verbinto")).isExecutable());
    // The installed completion file must equal, as text, what the built executable prints for
    // --bash-completion now.
    EXPECT_EQ(readAll(prefix.filePath(QStringLiteral("share/bash-completion/completions/kvt"))),
              runKvt({QStringLiteral("--bash-completion")}).out);

    // The man page is the help text: every command and the exit codes, umlauts intact.
    const QString manPage = readAll(prefix.filePath(QStringLiteral("share/man/man1/kvt.1")));
    // Each literal is decoded with fromUtf8, so "SCHLÜSSEL" matches only if the page was written
    // as UTF-8 too.
    for (const char *text : {".TH KVT \"1\"", "kvt ini show", "kvt ini set", "Standardeingabe", "SCHLÜSSEL",
                             "KVT_INI_DEFAULT_PASSPHRASE", ".SS \"Exit-Status:\"", "4.19", "kvt dbf verify",
                             "kvt dbf export", "kvt log show"})
        EXPECT_TRUE(manPage.contains(QString::fromUtf8(text))) << text;

    QProcess installed;
    // Runs the installed copy, not the one in the build tree, to show that it starts from the
    // prefix and prints its version line.
    installed.start(bin + QStringLiteral("kvt"), {QStringLiteral("--version")});
    ASSERT_TRUE(installed.waitForFinished(60000));
    EXPECT_EQ(installed.exitCode(), 0);
    EXPECT_TRUE(installed.readAllStandardOutput().startsWith("kvt (Verbinto) "));
}
