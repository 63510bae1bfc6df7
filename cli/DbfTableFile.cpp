/*
 * Checks a table file on disk and opens it for the dbf commands. inspectTableFile resolves the
 * name to an absolute path, takes the file size and parses the header. openTable and
 * openTableEngine both start from that result. Each first sets the process's table password from
 * the call and compares it with the header's check value, and only then opens. openTable returns
 * the library table, either read-only or exclusive, and refuses exclusive access while another
 * program holds the file. openTableEngine returns the bare engine, read-only and keyed with the
 * password.
 */
#include "cli/DbfTableFile.h"

#include "cli/Console.h"
#include "lib/KVTdatabase.h"
#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/DbfTable.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QFileInfo>

namespace kvt::cli {

namespace {

// Constant-initialised: the command table asks for the option while static objects are made.
constexpr QLatin1String kPasswordFile("passphrase-file");
constexpr const char *kPasswordVariable = "KVT_PASSWORD";
// The header with its field descriptors never runs past this (the header length is 16 bits).
constexpr qint64 kLongestHeader = 65535 + 32;

// The option wins over the environment variable. An empty KVT_PASSWORD counts as unset, and with
// neither, the process's table password stays as it was.
void applyTablePassword(const Invocation &call)
{
    if (call.isSet(kPasswordFile))
        setTablePassword(readSecretFile(call.value(kPasswordFile), QStringLiteral("Passwort-Datei")));
    else if (!qEnvironmentVariable(kPasswordVariable).isEmpty())
        setTablePassword(qEnvironmentVariable(kPasswordVariable));
}

// The header carries a check value of the key: a wrong password is told here, instead of as a
// failure of every record.
void requirePasswordFits(const TableFile &file)
{
    // Unencrypted tables have no check value to compare, so any password passes.
    if (file.header.encryptionFlag != kvt::dbf::kEncryptedFlag)
        return;
    // The check value is derived from the current TablePassword() and the header's salt, so
    // applyTablePassword must already have run.
    if (kvt::dbf::DbfCipher(TablePassword(), file.header.salt).checkValue() == file.header.passwordCheck)
        return;
    throw Exception(QStringLiteral("Die Tabelle \"%1\" ist verschlüsselt, und das Tabellenpasswort passt "
                                   "nicht. Das richtige Passwort mit \"--passphrase-file PFAD\" oder der "
                                   "Umgebungsvariablen KVT_PASSWORD angeben.")
                        .arg(file.fileName));
}

// Returned rather than thrown, so each caller throws it and the command ends with exitcode::InUse
// instead of a generic error.
CommandFailure tableInUse(const QString &fileName)
{
    return CommandFailure(QStringLiteral("Die Tabelle \"%1\" ist in einem anderen Programm geöffnet. Packen "
                                         "und Neuindizieren brauchen sie für sich allein; bitte dort "
                                         "schließen und erneut versuchen.")
                              .arg(fileName),
                          exitcode::InUse);
}

} // namespace

OptionSpec tablePasswordOption()
{
    return {kPasswordFile, 0, QStringLiteral("PFAD"),
            QStringLiteral("liest das Passwort einer verschlüsselten Tabelle aus der ersten Zeile von PFAD "
                           "(UTF-8; auch eine Pipe wie <(...)); ohne die Option gilt KVT_PASSWORD, sonst "
                           "das Tabellenpasswort der Suite")};
}

TableFile inspectTableFile(const QString &name)
{
    const QFileInfo info(name);
    if (!info.exists())
        throw Exception(QStringLiteral("Die Tabelle \"%1\" gibt es nicht.").arg(name));
    if (info.isDir())
        throw Exception(QStringLiteral("\"%1\" ist ein Ordner, keine Tabelle.").arg(name));
    TableFile file;
    file.fileName = info.absoluteFilePath();
    QFile in(file.fileName);
    if (!in.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Die Tabelle \"%1\" kann nicht gelesen werden: %2").arg(name, in.errorString()));
    file.size = in.size();
    // At most kLongestHeader bytes are read, and a shorter file yields fewer; the full size goes
    // along separately.
    file.header = kvt::dbf::parseHeader(in.read(kLongestHeader), file.size, file.fileName);
    return file;
}

std::unique_ptr<TKVTApolloTable> openTable(const Invocation &call, const TableFile &file, TableAccess access)
{
    applyTablePassword(call);
    requirePasswordFits(file);
    auto table = std::make_unique<TKVTApolloTable>();
    // kvt's own reading and reorganising is no change of the data: nothing to log.
    table->setLogMode(TLogMode::lmOff);
    const QFileInfo info(file.fileName);
    table->setDatabaseName(info.absolutePath());
    table->setTableName(info.fileName());
    // Read access skips the in-use check, because other programs may keep the table open.
    if (access == TableAccess::Read) {
        table->setReadOnly(true);
        table->Open();
        return table;
    }
    // Looked up before asking for exclusivity, so a busy table is reported with its own exit code.
    if (kvt::dbf::DbfTable::IsOpenElsewhere(file.fileName))
        throw tableInUse(file.fileName);
    table->setExclusive(true);
    try {
        table->Open();
    } catch (const EApolloError &) {
        // Opened by someone between the look and the open.
        if (kvt::dbf::DbfTable::IsOpenElsewhere(file.fileName))
            throw tableInUse(file.fileName);
        // Any other open failure is passed on unchanged.
        throw;
    }
    return table;
}

std::unique_ptr<kvt::dbf::DbfTable> openTableEngine(const Invocation &call, const TableFile &file)
{
    applyTablePassword(call);
    requirePasswordFits(file);
    const QFileInfo info(file.fileName);
    auto engine = std::make_unique<kvt::dbf::DbfTable>(info.absolutePath(), info.fileName());
    engine->setReadOnly(true);
    engine->Open();
    // The password is set only after Open and only when the engine reports the table as encrypted.
    if (engine->IsEncrypted())
        engine->SetPassword(TablePassword());
    return engine;
}

} // namespace kvt::cli
