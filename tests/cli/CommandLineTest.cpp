// The skeleton of kvt: help texts, version, wrong calls and their exit code.

#include "tests/cli/KvtProcess.h"

#include <gtest/gtest.h>

using kvt::test::KvtResult;
using kvt::test::runKvt;

namespace {

// The words are read as UTF-8, so literals such as "SCHLÜSSEL" keep their umlaut.
QStringList args(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *word : words)
        list.append(QString::fromUtf8(word));
    return list;
}

} // namespace

TEST(KvtCommandLine, HelpTextsGoToStandardOutputInGerman)
{
    struct Case
    {
        QStringList call;
        QStringList expected;
    };
    // Each call must exit with 0, write nothing to standard error, and contain every listed
    // fragment in standard output. Fragments may be partial lines. For example, "\n  2 " asserts
    // that a line of the exit-status list starts with two spaces and the code 2.
    const Case cases[] = {
        {args({"--help"}),
         args({"Aufruf: kvt BEFEHL [ARGUMENTE] [OPTIONEN]", "ini show DATEI", "ini encrypt DATEI",
               "ini decrypt DATEI", "ini get DATEI ABSCHNITT SCHLÜSSEL",
               "ini set DATEI ABSCHNITT SCHLÜSSEL [WERT]", "KVT_INI_DEFAULT_PASSPHRASE",
               "Exit-Status:", "der Schlüssel fehlt (kvt ini get)", "falscher Aufruf", "exe show PROGRAMM",
               "exe store PROGRAMM --from DATEI", "exe reset PROGRAMM", "connect ", "KVT_PASSWORD",
               "(kvt connect)"})},
        {args({"-h"}), args({"Aufruf: kvt BEFEHL"})},
        {args({"ini", "--help"}),
         args({"Aufruf: kvt ini BEFEHL", "show DATEI", "TVX.CON", "Hilfe zu einem Befehl"})},
        {args({"ini", "set", "--help"}),
         args({"Aufruf: kvt ini set DATEI ABSCHNITT SCHLÜSSEL [WERT] [OPTIONEN]", "--passphrase-file PFAD",
               "Standardeingabe", "-h, --help"})},
        {args({"ini", "encrypt", "x.ini", "-h"}), args({"-o, --output ZIEL", "Exit-Status:"})},
        {args({"ini", "get", "--help"}), args({"6", "der Schlüssel fehlt", "64"})},
        {args({"exe", "--help"}),
         args({"Aufruf: kvt exe BEFEHL", "show PROGRAMM", "store PROGRAMM --from DATEI", "reset PROGRAMM",
               "PROGRAMM_old.exe"})},
        {args({"exe", "store", "--help"}), args({"Aufruf: kvt exe store PROGRAMM --from DATEI [OPTIONEN]",
                                                 "--passphrase-file PFAD", "wie \"Speichern\" im Dialog"})},
        {args({"exe", "reset", "-h"}), args({"PORT 0", "\"SQL Server\""})},
        {args({"connect", "--help"}),
         args({"Aufruf: kvt connect [OPTIONEN]", "--from-exe PROGRAMM", "--from-file DATEI",
               "--password-file PFAD", "--write-check", "--json", "Bitte prüfen: ...",
               "Umgebung:", "KVT_PASSWORD", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 "})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call.join(u' ').toStdString());
        const KvtResult result = runKvt(c.call);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QString());
        for (const QString &text : c.expected)
            EXPECT_TRUE(result.out.contains(text)) << text.toStdString() << "\n" << result.out.toStdString();
        // Every line of each help text must fit in 80 characters.
        for (const QString &line : result.out.split(u'\n'))
            EXPECT_LE(line.size(), 80) << line.toStdString();
    }
}

TEST(KvtCommandLine, HelpAllHoldsTheHelpOfEveryCommand)
{
    const KvtResult result = runKvt(args({"--help-all"}));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // These are all nine commands whose own help must appear inside --help-all.
    const QStringList commands[] = {
        args({"ini", "show"}),  args({"ini", "encrypt"}), args({"ini", "decrypt"}),
        args({"ini", "get"}),   args({"ini", "set"}),     args({"exe", "show"}),
        args({"exe", "store"}), args({"exe", "reset"}),   args({"connect"})};
    for (const QStringList &command : commands) {
        const QStringList help = runKvt(command + args({"--help"})).out.split(u'\n');
        // The first line of a command's help, without "Aufruf: ", is its synopsis. For "Aufruf:
        // kvt ini show DATEI ..." that gives "kvt ini show DATEI ...". --help-all must hold it at
        // a line start followed by ":\n  ".
        const QString synopsis = help.first().mid(QStringLiteral("Aufruf: ").size());
        EXPECT_TRUE(result.out.contains(u'\n' + synopsis + QStringLiteral(":\n  ")))
            << synopsis.toStdString();
        // The first 40 characters of the help's third line must appear as well, so each command's
        // help needs at least three lines.
        EXPECT_TRUE(result.out.contains(help[2].left(40))) << help[2].toStdString();
    }
    for (const char *heading : {"\nBefehle:\n", "\nExit-Status:\n", "\nOptionen:\n", "\nUmgebung:\n"})
        EXPECT_TRUE(result.out.contains(QString::fromUtf8(heading))) << heading;
}

TEST(KvtCommandLine, VersionNamesTheProgramAndItsVersion)
{
    const KvtResult result = runKvt(args({"--version"}));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // KVT_PROJECT_VERSION is a string literal that the compiler joins to the text around it, so
    // the output must name exactly the version the build was given.
    EXPECT_EQ(result.out, QStringLiteral("kvt (Verbinto) " KVT_PROJECT_VERSION "\n"));
}

TEST(KvtCommandLine, WrongCallsExitWith64AndNameTheHelp)
{
    struct Case
    {
        QStringList call;
        QString message;
        QString help;
    };
    // Each wrong call must name its fault and point to the help of the deepest command that was
    // recognised. "frob show p" points to "kvt --help" because "frob" is unknown, while "ini frob"
    // points to "kvt ini --help". "-o" and "--output" count as the same option, and "33o6" holds a
    // letter o.
    const Case cases[] = {
        {{}, QStringLiteral("Es fehlt der Befehl."), QStringLiteral("kvt --help")},
        {args({"--frob"}), QStringLiteral("Unbekannte Option \"--frob\"."), QStringLiteral("kvt --help")},
        {args({"--version", "x"}), QStringLiteral("Nach \"--version\" ist \"x\" überzählig."),
         QStringLiteral("kvt --help")},
        {args({"frob", "show", "p"}), QStringLiteral("Unbekannter Befehl \"kvt frob\"."),
         QStringLiteral("kvt --help")},
        {args({"ini"}), QStringLiteral("Zu \"kvt ini\" fehlt der Befehl."), QStringLiteral("kvt ini --help")},
        {args({"ini", "frob"}), QStringLiteral("Unbekannter Befehl \"kvt ini frob\"."),
         QStringLiteral("kvt ini --help")},
        {args({"ini", "show"}), QStringLiteral("Zu \"kvt ini show\" fehlt das Argument DATEI."),
         QStringLiteral("kvt ini show --help")},
        {args({"ini", "get", "a.ini", "S"}), QStringLiteral("fehlt das Argument SCHLÜSSEL"),
         QStringLiteral("kvt ini get --help")},
        {args({"ini", "show", "a.ini", "b.ini"}), QStringLiteral("\"b.ini\" ist überzählig"),
         QStringLiteral("kvt ini show --help")},
        {args({"ini", "show", "a.ini", "--frob"}),
         QStringLiteral("Unbekannte Option \"--frob\" für \"kvt ini show\"."),
         QStringLiteral("kvt ini show --help")},
        {args({"ini", "show", "a.ini", "--passphrase-file"}),
         QStringLiteral("Zur Option \"--passphrase-file\" fehlt der Wert PFAD."),
         QStringLiteral("kvt ini show --help")},
        {args({"ini", "show", "a.ini", "--show-password=ja"}),
         QStringLiteral("Die Option \"--show-password\" nimmt keinen Wert."),
         QStringLiteral("kvt ini show --help")},
        {args({"ini", "encrypt", "a.ini", "-o", "x", "--output", "y"}),
         QStringLiteral("Die Option \"--output\" ist mehrfach angegeben."),
         QStringLiteral("kvt ini encrypt --help")},
        {args({"ini", "decrypt", "a.ini", "-o", ""}), QStringLiteral("\"--output\" nennt keine Datei"),
         QStringLiteral("kvt ini decrypt --help")},
        // An unknown option is named without a value written with it, which might be a secret.
        {args({"ini", "show", "a.ini", "--passphrase=geheim"}),
         QStringLiteral("Unbekannte Option \"--passphrase\" für \"kvt ini show\"."),
         QStringLiteral("kvt ini show --help")},
        {args({"exe", "store", "p"}),
         QStringLiteral("Zu \"kvt exe store\" fehlt die Option \"--from DATEI\"."),
         QStringLiteral("kvt exe store --help")},
        {args({"connect"}),
         QStringLiteral("Es fehlt der Server: \"--server\", \"--from-exe\" oder \"--from-file\" angeben."),
         QStringLiteral("kvt connect --help")},
        {args({"connect", "--server", "db", "--port", "33o6"}),
         QStringLiteral("Die Option \"--port\" verlangt eine Zahl von 0 bis 65535, nicht \"33o6\"."),
         QStringLiteral("kvt connect --help")},
        {args({"connect", "--server", "db", "--timeout", "0"}),
         QStringLiteral("Die Option \"--timeout\" verlangt eine Zahl von 1 bis 3600, nicht \"0\"."),
         QStringLiteral("kvt connect --help")},
        {args({"connect", "--from-exe", "p", "--from-file", "TVX.CON"}),
         QStringLiteral("\"--from-exe\" und \"--from-file\" schließen einander aus."),
         QStringLiteral("kvt connect --help")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call.join(u' ').toStdString());
        const KvtResult result = runKvt(c.call);
        ASSERT_TRUE(result.finished);
        // Exit code 64 holds for every wrong call, and standard output stays empty. All text goes
        // to standard error with a "kvt: " prefix, and the last line is "Hilfe: " plus the help
        // command.
        EXPECT_EQ(result.exitCode, 64);
        EXPECT_EQ(result.out, QString());
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("kvt: "))) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        EXPECT_TRUE(result.err.endsWith(QStringLiteral("\nHilfe: ") + c.help + u'\n'))
            << result.err.toStdString();
        // This is checked for every case, not only the one that writes "--passphrase=geheim", so
        // no call echoes a value given with an option.
        EXPECT_FALSE(result.err.contains(QStringLiteral("geheim")));
    }
}
