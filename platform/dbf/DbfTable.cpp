// DbfTable: identity, opening and closing, creation, the table's files, encryption and field
// information.

#include "platform/dbf/DbfTable.h"

#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/MemoFile.h"
#include "platform/dbf/TableFiles.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace kvt::dbf {

// FStore is bound to the same file system as FFiles, so the table's own files and the record store
// always go through one FileSystem.
DbfTable::DbfTable(FileSystem &files) : FFiles(&files), FStore(files) {}

DbfTable::DbfTable(const QString &databaseName, const QString &tableName, FileSystem &files)
    : FFiles(&files), FDatabaseName(databaseName), FTableName(tableName), FStore(files)
{}

DbfTable::~DbfTable()
{
    // Close runs Flush, so a table destroyed while open still writes its pending records, header
    // and index.
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; Close() was the place to see the error.
    }
}

QString DbfTable::tableError(const QString &what) const
{
    // The text must hold "%1", which receives the table's path in native separators. Callers with
    // a second placeholder pass "%1" back in, e.g. requireExclusive: "%1 braucht … Tabelle %2."
    // .arg(op, "%1") yields "… Tabelle %1.", which is filled here.
    return what.arg(QDir::toNativeSeparators(FileName()));
}

void DbfTable::setDatabaseName(const QString &name)
{
    // requireClosed throws while the table is open, so name and mode settings change only between
    // Close and Open.
    requireClosed();
    FDatabaseName = name;
}

void DbfTable::setTableName(const QString &name)
{
    requireClosed();
    FTableName = name;
}

void DbfTable::setExclusive(bool exclusive)
{
    requireClosed();
    FExclusive = exclusive;
}

void DbfTable::setReadOnly(bool readOnly)
{
    requireClosed();
    FReadOnly = readOnly;
}

QString DbfTable::FileName() const
{
    // Example: table "KUNDEN" in database "/data" gives "/data/KUNDEN.dbf". "KUNDEN.DBF.bak" keeps
    // its suffix "bak". An absolute table name or a blank database name is returned without a
    // directory.
    QString name = FTableName;
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".dbf");
    if (FDatabaseName.trimmed().isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    return QDir(FDatabaseName).filePath(name);
}

QString DbfTable::DataPath() const
{
    // The directory is made absolute and always ends in a separator, so callers can append a file
    // name directly.
    QString dir = QFileInfo(FileName()).absolutePath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return QDir::toNativeSeparators(dir);
}

void DbfTable::requireActive() const
{
    if (!FActive)
        throw EApolloError(QStringLiteral("Die Tabelle ist nicht geöffnet."));
}

void DbfTable::requireClosed() const
{
    if (FActive)
        throw EApolloError(tableError(
            QStringLiteral("Tabelle %1 ist geöffnet; die Einstellung kann jetzt nicht geändert werden.")));
}

void DbfTable::requireWritable() const
{
    requireActive();
    // ReadOnly is also true when Open could not get the file writable, so this check covers both
    // cases.
    if (ReadOnly())
        throw EApolloError(tableError(QStringLiteral("Tabelle %1 ist schreibgeschützt geöffnet.")));
    // A writable encrypted table without a valid key still refuses writes here.
    requireKey();
}

void DbfTable::requireExclusive(const QString &operation) const
{
    requireActive();
    if (!FExclusive)
        throw EApolloError(tableError(QStringLiteral("%1 braucht exklusiven Zugriff auf Tabelle %2.")
                                          .arg(operation, QStringLiteral("%1"))));
}

void DbfTable::requireKey() const
{
    // The store is not readable when the table is enciphered and holds no valid key; the message
    // depends on whether a password was given at all.
    if (!FStore.readable())
        throw EApolloError(tableError(
            FPassword.isEmpty()
                ? QStringLiteral("Tabelle %1 ist verschlüsselt; ohne Kennwort kann sie nicht gelesen werden.")
                : QStringLiteral("Das Kennwort für die verschlüsselte Tabelle %1 ist falsch.")));
}

// ---------------------------------------------------------------- opening

std::unique_ptr<FileAccess> DbfTable::openLocked(const QString &path, bool writable)
{
    // A pack or rename may put a new file under the name between our open and our lock: the lock
    // must be on the file the name leads to.
    for (int attempt = 0;; ++attempt) {
        // Each attempt opens afresh; a file from an earlier attempt is released when the loop
        // repeats.
        auto file = FFiles->openExisting(path, writable);
        // A refused lock throws at once without retrying; only a changed file under the name leads
        // to another attempt.
        if (!TableLocks::lockOpen(*file, FExclusive))
            throw EApolloError(tableError(
                FExclusive
                    ? QStringLiteral("Tabelle %1 ist von einem anderen Benutzer geöffnet; "
                                     "exklusiver Zugriff ist nicht möglich.")
                    : QStringLiteral("Tabelle %1 wird von einem anderen Benutzer exklusiv verwendet.")));
        // After the fourth open (attempt 3) the file is returned even if the name still leads
        // elsewhere, so the loop always ends.
        if (file->isStill(path) || attempt == 3)
            return file;
    }
}

void DbfTable::Open()
{
    if (FActive)
        return;
    const QString path = FileName();
    if (FTableName.trimmed().isEmpty())
        throw EApolloError(QStringLiteral("Kein Tabellenname angegeben."));
    if (!FFiles->exists(path))
        throw EApolloError(tableError(QStringLiteral("Tabelle %1 existiert nicht.")));
    // Any throw before dismiss() leaves the table inactive with its store, tags and locks
    // released.
    auto closeOnFailure = qScopeGuard([this] {
        FActive = false;
        closeFiles();
    });
    // Runs before the file is opened and locked, so the file that gets locked is the finished or
    // restored table, not one left mid-pack.
    recoverInterruptedPack(*FFiles, path);
    // A file the file system reports as not writable opens read-only; ReadOnly() then reports it
    // through file().writable().
    const bool writable = !FReadOnly && FFiles->isWritable(path);
    FStore.attach(openLocked(path, writable), FExclusive);
    // The key must be in place before loadIndex, because an enciphered index cannot be read
    // without it.
    if (!FPassword.isEmpty())
        FStore.setPassword(FPassword);
    resetState();
    // FActive is set before loadIndex and GoTop; if either throws, the guard clears it again.
    FActive = true;
    loadIndex();
    GoTop();
    closeOnFailure.dismiss();
}

void DbfTable::resetState()
{
    FLocks.forget();
    FOrder = 0;
    FRecNo = 0;
    // With Eof and Bof both true and FRecNo 0, the cursor is on no record until GoTop positions
    // it.
    FEof = FBof = true;
    FTagPos = -1;
    FLoaded = false;
    FDirty = false;
}

void DbfTable::closeFiles()
{
    // FActive is not changed here; Open's guard and Close set it themselves.
    FStore.detach();
    FTags.clear();
    FTagExpressions.clear();
    FLocks.forget();
}

void DbfTable::Flush()
{
    requireActive();
    // Order matters: the current record is written first, then the header with its count, then the
    // index, so the index matches the committed records.
    Commit();
    FStore.flushHeader();
    saveIndex();
}

void DbfTable::Close()
{
    if (!FActive)
        return;
    // The table is closed even when Flush fails; the first error is rethrown only after the files
    // are released.
    std::exception_ptr failure;
    try {
        Flush();
    } catch (...) {
        failure = std::current_exception();
    }
    FActive = false;
    closeFiles();
    // Filters are cleared only by Close, not by closeFiles, so a failed Open keeps the filters set
    // before it.
    FFilters.reset();
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- creation and files

void DbfTable::CreateTable(const QString &fileName, std::vector<FieldDef> fields,
                           const CreateOptions &options, FileSystem &files)
{
    prepareNewFields(fields);
    // Code page 0 means 1252. Any page must be supported and have a header mark, or the table
    // could not record it.
    const int codePage = options.codePage == 0 ? 1252 : options.codePage;
    if (!kvt::isCodePageSupported(codePage) || markOfCodePage(codePage) == 0)
        throw EApolloError(
            QStringLiteral("Codepage %1 kann nicht in einer Tabelle vermerkt werden.").arg(codePage));
    if (options.memoBlockSize < 1 || options.memoBlockSize > 65535)
        throw EApolloError(QStringLiteral("Ungültige Memo-Blockgröße %1.").arg(options.memoBlockSize));
    // Never pull a table away from under another opener.
    if (files.exists(fileName)) {
        const auto existing = files.openExisting(fileName, true);
        if (!existing->tryLock(kOpenLock, 1, true))
            throw EApolloError(QStringLiteral("Tabelle %1 ist geöffnet und kann nicht neu angelegt werden.")
                                   .arg(QDir::toNativeSeparators(fileName)));
    }
    DbfHeader h;
    const bool memo = hasMemoFields(fields);
    // 0xF5 marks a table with memo fields and 0x03 one without.
    h.version = memo ? 0xF5 : 0x03;
    h.lastUpdate = QDate::currentDate();
    h.fields = std::move(fields);
    // The record length is the end of the last field. Example: a last field at offset 31 with
    // width 10 gives 41.
    h.recordLength = quint16(h.fields.back().offset + h.fields.back().width);
    h.codePageMark = markOfCodePage(codePage);
    if (!options.password.isEmpty()) {
        h.encryptionFlag = kEncryptedFlag;
        h.salt = DbfCipher::newSalt();
        // The header stores the salt and a check value derived from password and salt, so a later
        // opener can tell a wrong password.
        h.passwordCheck = DbfCipher(options.password, h.salt).checkValue();
    }
    QByteArray bytes = buildHeader(h);
    // The header is followed directly by the end-of-file mark, so the new table holds no records.
    bytes.append(kEndOfFile);
    // Table and memo file are replaced one after the other. An old table must never meet a new,
    // empty memo file (its memos would be cut off), while the new, empty table may meet the old
    // memo file, to whose blocks it does not refer: an existing memo file is replaced after the
    // table, a missing one is made before it.
    const QString memoFile = memoFileFor(files, fileName, MemoKind::Fpt);
    // Example: with memo fields and no FPT yet, the memo file is made first; with an old FPT
    // present, it is replaced only after the table.
    const bool memoFirst = memo && !files.exists(memoFile);
    if (memoFirst)
        MemoFile::createFpt(files, memoFile, options.memoBlockSize);
    files.writeAll(fileName, bytes);
    if (memo && !memoFirst)
        MemoFile::createFpt(files, memoFile, options.memoBlockSize);
    files.remove(indexFileNameFor(fileName)); // an index of an earlier table of that name
    if (options.tags.empty())
        return;
    const QFileInfo fi(fileName);
    // Tags are built through an ordinary exclusive open. The password is set after Open so that
    // the key is in place before IndexTag reads records, and Close writes the index file.
    DbfTable table(fi.path(), fi.fileName(), files);
    table.setExclusive(true);
    table.Open();
    table.SetPassword(options.password);
    for (const IndexDef &tag : options.tags)
        table.IndexTag(QString(), tag.name, tag.expression, int(tag.options), tag.descending);
    table.Close();
}

void DbfTable::RenameTable(const QString &from, const QString &to, FileSystem &files)
{
    renameTableFiles(files, from, to);
}

void DbfTable::DeleteTable(const QString &fileName, FileSystem &files)
{
    deleteTableFiles(files, fileName);
}

bool DbfTable::IsOpenElsewhere(const QString &fileName, FileSystem &files)
{
    return tableOpenElsewhere(files, fileName);
}

CreateOptions DbfTable::CreationOptions() const
{
    requireActive();
    CreateOptions options;
    options.codePage = CodePage();
    if (IsEncrypted()) {
        // The password is handed out only after requireKey has confirmed it opens the table.
        requireKey();
        options.password = FPassword;
    }
    // The block size is taken only from an FPT memo file; otherwise the default of 64 stays.
    if (const MemoFile *memo = FStore.memo(); memo && memo->kind() == MemoKind::Fpt)
        options.memoBlockSize = memo->blockSize();
    options.tags = IndexDefs();
    return options;
}

// ---------------------------------------------------------------- encryption

bool DbfTable::IsEncrypted(int) const
{
    return FStore.encrypted();
}

void DbfTable::SetPassword(const QString &password)
{
    // The password is kept even while the table is closed, so the next Open applies it.
    FPassword = password;
    if (!FStore.isOpen())
        return;
    if (!FStore.setPassword(password))
        return; // no key: reading reports the wrong or missing password
    // The current record is read again, deciphered with the new key.
    FLoaded = false;
    if (FActive && FTags.empty())
        loadIndex(); // an enciphered index can only be read with the key
}

// ---------------------------------------------------------------- structure

const FieldDef &DbfTable::field(int fieldNo) const
{
    // Asked for every value read or written: the errors are built out of the way.
    const std::vector<FieldDef> &fields = FStore.fields();
    // Field numbers are 1-based; a closed table and an out-of-range number both go to badField.
    if (!FActive || fieldNo < 1 || fieldNo > int(fields.size())) [[unlikely]]
        badField(fieldNo);
    return fields[std::size_t(fieldNo - 1)];
}

void DbfTable::badField(int fieldNo) const
{
    // A closed table reports "not open" rather than a bad field number.
    requireActive();
    throw EApolloError(QStringLiteral("Feldnummer %1 gibt es nicht (die Tabelle hat %2 Felder).")
                           .arg(fieldNo)
                           .arg(FieldCount()));
}

int DbfTable::fieldIndex(const QString &name) const
{
    requireActive();
    // Names are matched trimmed and in upper case; the store returns a 0-based index or a negative
    // one for no match.
    const int index = FStore.fieldIndex(name.trimmed().toUpper());
    if (index < 0)
        throw EApolloError(tableError(
            QStringLiteral("Feld „%1“ gibt es in Tabelle %2 nicht.").arg(name, QStringLiteral("%1"))));
    return index + 1;
}

QString DbfTable::FieldName(int fieldNo) const
{
    return field(fieldNo).name;
}

int DbfTable::FieldPos(const QString &name) const
{
    // A closed table or an unknown name gives 0 (-1 + 1) instead of an exception.
    return FActive ? FStore.fieldIndex(name.trimmed().toUpper()) + 1 : 0;
}

QString DbfTable::FieldType(const QString &name) const
{
    return FieldType(fieldIndex(name));
}

QString DbfTable::FieldType(int fieldNo) const
{
    return QString(QChar::fromLatin1(field(fieldNo).type));
}

int DbfTable::FieldWidth(const QString &name) const
{
    return FieldWidth(fieldIndex(name));
}

int DbfTable::FieldWidth(int fieldNo) const
{
    return field(fieldNo).width;
}

int DbfTable::FieldDecimals(const QString &name) const
{
    return FieldDecimals(fieldIndex(name));
}

int DbfTable::FieldDecimals(int fieldNo) const
{
    return field(fieldNo).decimals;
}

} // namespace kvt::dbf
