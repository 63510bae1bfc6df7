#include "platform/dbf/DbfTable.h"

#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/MemoFile.h"
#include "platform/dbf/TableFiles.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <utility>

namespace kvt::dbf {
namespace {

constexpr qint64 kReadAheadBytes = 256 * 1024;
constexpr qint64 kPendingBytes = 1024 * 1024;

XType exprTypeOf(char type)
{
    switch (type) {
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y':
        return XType::Numeric;
    case 'D':
    case 'T':
        return XType::Date;
    case 'L':
        return XType::Logical;
    default:
        return XType::Character;
    }
}

} // namespace

DbfTable::DbfTable() = default;

DbfTable::DbfTable(const QString &databaseName, const QString &tableName)
    : FDatabaseName(databaseName), FTableName(tableName)
{}

DbfTable::~DbfTable()
{
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; Close() was the place to see the error.
    }
}

QString DbfTable::tableError(const QString &what) const
{
    return what.arg(QDir::toNativeSeparators(FileName()));
}

void DbfTable::setDatabaseName(const QString &name)
{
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
    QString name = FTableName;
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".dbf");
    if (FDatabaseName.trimmed().isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    return QDir(FDatabaseName).filePath(name);
}

QString DbfTable::DataPath() const
{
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
    if (ReadOnly())
        throw EApolloError(tableError(QStringLiteral("Tabelle %1 ist schreibgeschützt geöffnet.")));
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
    if (IsEncrypted() && !FCipher)
        throw EApolloError(tableError(
            FPassword.isEmpty()
                ? QStringLiteral("Tabelle %1 ist verschlüsselt; ohne Kennwort kann sie nicht gelesen werden.")
                : QStringLiteral("Das Kennwort für die verschlüsselte Tabelle %1 ist falsch.")));
}

// ---------------------------------------------------------------- opening

void DbfTable::lockOpen()
{
    if (!FFile.tryLock(kOpenLock, 1, FExclusive))
        throw EApolloError(tableError(
            FExclusive ? QStringLiteral("Tabelle %1 ist von einem anderen Benutzer geöffnet; "
                                        "exklusiver Zugriff ist nicht möglich.")
                       : QStringLiteral("Tabelle %1 wird von einem anderen Benutzer exklusiv verwendet.")));
}

void DbfTable::Open()
{
    if (FActive)
        return;
    const QString path = FileName();
    if (FTableName.trimmed().isEmpty())
        throw EApolloError(QStringLiteral("Kein Tabellenname angegeben."));
    if (!QFileInfo::exists(path))
        throw EApolloError(tableError(QStringLiteral("Tabelle %1 existiert nicht.")));
    recoverInterruptedPack(path);
    try {
        openFiles();
    } catch (...) {
        closeFiles();
        throw;
    }
    FActive = true;
    try {
        loadIndex();
        GoTop();
    } catch (...) {
        FActive = false;
        closeFiles();
        throw;
    }
}

void DbfTable::openFiles()
{
    const QString path = FileName();
    const bool writable = !FReadOnly && QFileInfo(path).isWritable();
    // A pack or rename may put a new file under the name between our open and our lock: the lock
    // must be on the file the name leads to.
    for (int attempt = 0;; ++attempt) {
        FFile = FileHandle::openExisting(path, writable);
        lockOpen();
        if (FFile.isStill(path) || attempt == 3)
            break;
    }
    const qint64 size = FFile.size();
    QByteArray head(qMin<qint64>(size, 65536), Qt::Uninitialized);
    FFile.readAt(0, head.data(), head.size());
    FHeader = parseHeader(head, size, QDir::toNativeSeparators(path));
    // A header that promises more records than the file holds: the whole records count, a
    // truncated last record does not.
    const qint64 available = (size - FHeader.headerLength) / FHeader.recordLength;
    FDiskCount = quint32(qMin<qint64>(FHeader.recordCount, available));
    FRecCount = FDiskCount;
    FCodePage = codePageOfMark(FHeader.codePageMark);
    FFieldIndex.clear();
    for (int i = int(FHeader.fields.size()) - 1; i >= 0; --i)
        FFieldIndex.insert(FHeader.fields[std::size_t(i)].name.toUpper(), i);
    FMemo.reset();
    FMemoError.clear();
    const MemoKind memoKind = memoKindOf(FHeader);
    if (memoKind != MemoKind::None) {
        const QString memoPath = memoFileFor(path, memoKind);
        try {
            FMemo = MemoFile::open(memoPath, memoKind, FFile.writable());
        } catch (const EApolloError &e) {
            FMemoError = e.Message(); // reported when a memo is used
        }
    }
    buildMemoAccess();
    FCipher.reset();
    if (!FPassword.isEmpty() && IsEncrypted())
        SetPassword(FPassword);
    FPending.clear();
    FCache.clear();
    FCacheCount = 0;
    FHeaderDirty = false;
    FWritten = false;
    FLocks.clear();
    FOrder = 0;
    FRecNo = 0;
    FEof = FBof = true;
    FLoaded = false;
    FDirty = false;
    FKnownStamp = FFile.stamp();
}

void DbfTable::closeFiles()
{
    FMemo.reset();
    FFile.close();
    FTags.clear();
    FTagExpressions.clear();
    FLocks.clear();
    FPending.clear();
    FCache.clear();
    FCacheCount = 0;
}

void DbfTable::Flush()
{
    requireActive();
    Commit();
    flushPending();
    if (FHeaderDirty && FFile.writable())
        writeHeaderCount();
    saveIndex();
}

void DbfTable::Close()
{
    if (!FActive)
        return;
    std::exception_ptr failure;
    try {
        Flush();
    } catch (...) {
        failure = std::current_exception();
    }
    FActive = false;
    closeFiles();
    FBitFilters.clear();
    FActiveFilter = 0;
    FFilter = Expression();
    FFilterText.clear();
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- creation

void DbfTable::CreateTable(const QString &fileName, std::vector<FieldDef> fields,
                           const CreateOptions &options)
{
    prepareNewFields(fields);
    const int codePage = options.codePage == 0 ? 1252 : options.codePage;
    if (!kvt::isCodePageSupported(codePage) || markOfCodePage(codePage) == 0)
        throw EApolloError(
            QStringLiteral("Codepage %1 kann nicht in einer Tabelle vermerkt werden.").arg(codePage));
    if (options.memoBlockSize < 1 || options.memoBlockSize > 65535)
        throw EApolloError(QStringLiteral("Ungültige Memo-Blockgröße %1.").arg(options.memoBlockSize));
    // Never pull a table away from under another opener.
    if (QFileInfo::exists(fileName)) {
        FileHandle existing = FileHandle::openExisting(fileName, true);
        if (!existing.tryLock(kOpenLock, 1, true))
            throw EApolloError(QStringLiteral("Tabelle %1 ist geöffnet und kann nicht neu angelegt werden.")
                                   .arg(QDir::toNativeSeparators(fileName)));
    }
    DbfHeader h;
    const bool memo = hasMemoFields(fields);
    h.version = memo ? 0xF5 : 0x03;
    h.lastUpdate = QDate::currentDate();
    h.fields = std::move(fields);
    h.recordLength = quint16(h.fields.back().offset + h.fields.back().width);
    h.codePageMark = markOfCodePage(codePage);
    if (!options.password.isEmpty()) {
        h.encryptionFlag = kEncryptedFlag;
        h.salt = DbfCipher::newSalt();
        h.passwordCheck = DbfCipher(options.password, h.salt).checkValue();
    }
    QByteArray bytes = buildHeader(h);
    bytes.append(kEndOfFile);
    if (memo)
        MemoFile::createFpt(memoFileFor(fileName, MemoKind::Fpt), options.memoBlockSize);
    kvt::writeFileBytes(fileName, bytes);
    QFile::remove(indexFileNameFor(fileName)); // an index of an earlier table of that name
    if (options.tags.empty())
        return;
    const QFileInfo fi(fileName);
    DbfTable table(fi.absolutePath(), fi.fileName());
    table.setExclusive(true);
    table.Open();
    table.SetPassword(options.password);
    for (const IndexDef &tag : options.tags)
        table.IndexTag(QString(), tag.name, tag.expression, int(tag.options), tag.descending);
    table.Close();
}

void DbfTable::RenameTable(const QString &from, const QString &to)
{
    renameTableFiles(from, to);
}

void DbfTable::DeleteTable(const QString &fileName)
{
    deleteTableFiles(fileName);
}

bool DbfTable::IsOpenElsewhere(const QString &fileName)
{
    return tableOpenElsewhere(fileName);
}

CreateOptions DbfTable::CreationOptions() const
{
    requireActive();
    CreateOptions options;
    options.codePage = FCodePage;
    if (IsEncrypted()) {
        requireKey();
        options.password = FPassword;
    }
    if (FMemo && FMemo->kind() == MemoKind::Fpt)
        options.memoBlockSize = FMemo->blockSize();
    options.tags = IndexDefs();
    return options;
}

// ---------------------------------------------------------------- encryption

bool DbfTable::IsEncrypted(int) const
{
    return FFile.isOpen() && FHeader.encryptionFlag == kEncryptedFlag;
}

void DbfTable::SetPassword(const QString &password)
{
    FPassword = password;
    FCipher.reset();
    if (password.isEmpty() || !IsEncrypted())
        return;
    auto cipher = std::make_unique<DbfCipher>(password, FHeader.salt);
    if (cipher->checkValue() != FHeader.passwordCheck)
        return; // reading reports the wrong password
    FCipher = std::move(cipher);
    FLoaded = false;
    if (FActive && FTags.empty())
        loadIndex(); // an enciphered index can only be read with the key
}

// ---------------------------------------------------------------- structure

const FieldDef &DbfTable::field(int fieldNo) const
{
    requireActive();
    if (fieldNo < 1 || fieldNo > FieldCount())
        throw EApolloError(QStringLiteral("Feldnummer %1 gibt es nicht (die Tabelle hat %2 Felder).")
                               .arg(fieldNo)
                               .arg(FieldCount()));
    return FHeader.fields[std::size_t(fieldNo - 1)];
}

int DbfTable::fieldIndex(const QString &name) const
{
    requireActive();
    const auto it = FFieldIndex.constFind(name.trimmed().toUpper());
    if (it == FFieldIndex.constEnd())
        throw EApolloError(tableError(
            QStringLiteral("Feld „%1“ gibt es in Tabelle %2 nicht.").arg(name, QStringLiteral("%1"))));
    return it.value() + 1;
}

QString DbfTable::FieldName(int fieldNo) const
{
    return field(fieldNo).name;
}

int DbfTable::FieldPos(const QString &name) const
{
    return FFieldIndex.value(name.trimmed().toUpper(), -1) + 1;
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

// ---------------------------------------------------------------- raw records

qint64 DbfTable::recordOffset(quint32 recNo) const
{
    return qint64(FHeader.headerLength) + qint64(recNo - 1) * FHeader.recordLength;
}

const char *DbfTable::rawRecord(quint32 recNo)
{
    const int len = FHeader.recordLength;
    if (recNo > FDiskCount)
        return FPending.constData() + qint64(recNo - FDiskCount - 1) * len;
    if (!FExclusive) {
        FScratch.resize(len);
        FFile.readAt(recordOffset(recNo), FScratch.data(), len);
        return FScratch.constData();
    }
    if (recNo < FCacheFirst || recNo >= FCacheFirst + FCacheCount) {
        const qint64 want =
            qMin<qint64>(qMax<qint64>(1, kReadAheadBytes / len), qint64(FDiskCount) - recNo + 1);
        FCache.resize(want * len);
        const qint64 got = FFile.readSome(recordOffset(recNo), FCache.data(), want * len) / len;
        if (got < 1)
            throw EApolloError(tableError(QStringLiteral("Satz %1 von Tabelle %2 kann nicht gelesen werden.")
                                              .arg(recNo)
                                              .arg(QStringLiteral("%1"))));
        FCacheFirst = recNo;
        FCacheCount = quint32(got);
    }
    return FCache.constData() + qint64(recNo - FCacheFirst) * len;
}

bool DbfTable::rawDeleted(quint32 recNo)
{
    return rawRecord(recNo)[0] == '*';
}

void DbfTable::applyRecordCipher(quint32 recNo, QByteArray &record) const
{
    if (FCipher) // the deletion mark stays readable
        FCipher->apply(DbfCipher::Domain::Record, recNo, record.data() + 1, record.size() - 1);
}

QByteArray DbfTable::plainRecord(quint32 recNo)
{
    requireKey();
    QByteArray record(rawRecord(recNo), FHeader.recordLength);
    applyRecordCipher(recNo, record);
    return record;
}

void DbfTable::loadBlank()
{
    FRecord = QByteArray(FHeader.recordLength, ' ');
    for (const FieldDef &f : FHeader.fields)
        blankField(f, FRecord.data() + f.offset);
}

void DbfTable::ensureLoaded()
{
    if (FLoaded)
        return;
    if (FEof) {
        loadBlank();
    } else {
        FRecord = plainRecord(FRecNo);
    }
    FOriginal = FRecord;
    FLoaded = true;
}

void DbfTable::noteOwnWrite()
{
    FWritten = true;
    if (!FExclusive)
        FKnownStamp = FFile.stamp();
}

void DbfTable::writeRecord(quint32 recNo, const QByteArray &plain)
{
    QByteArray data = plain;
    applyRecordCipher(recNo, data);
    const int len = FHeader.recordLength;
    if (recNo > FDiskCount) {
        std::memcpy(FPending.data() + qint64(recNo - FDiskCount - 1) * len, data.constData(),
                    std::size_t(len));
    } else {
        FFile.writeAt(recordOffset(recNo), data.constData(), len);
        if (recNo >= FCacheFirst && recNo < FCacheFirst + FCacheCount)
            std::memcpy(FCache.data() + qint64(recNo - FCacheFirst) * len, data.constData(),
                        std::size_t(len));
    }
    FHeaderDirty = true;
    noteOwnWrite();
}

void DbfTable::appendRecord(const QByteArray &plain)
{
    if (FRecCount == 0xFFFFFFFFu)
        throw EApolloError(tableError(QStringLiteral("Tabelle %1 ist voll.")));
    const int len = FHeader.recordLength;
    QByteArray data = plain;
    if (FExclusive) {
        const quint32 recNo = FRecCount + 1;
        applyRecordCipher(recNo, data);
        FPending.append(data);
        FRecCount = recNo;
        FHeaderDirty = true;
        FWritten = true;
        if (FPending.size() >= kPendingBytes)
            flushPending();
        return;
    }
    // Shared: other openers append too; the count in the header is read and moved under a lock.
    FFile.lockWait(kAppendLock, 1, true);
    try {
        char countBytes[4];
        FFile.readAt(4, countBytes, 4);
        const qint64 available = (FFile.size() - FHeader.headerLength) / len;
        const quint32 recNo = quint32(qMin<qint64>(qFromLittleEndian<quint32>(countBytes), available)) + 1;
        applyRecordCipher(recNo, data);
        data.append(kEndOfFile);
        FFile.writeAt(recordOffset(recNo), data.constData(), data.size());
        FFile.writeAt(1, buildCountBytes(recNo, QDate::currentDate()).constData(), 7);
        FDiskCount = FRecCount = recNo;
    } catch (...) {
        FFile.unlock(kAppendLock, 1);
        throw;
    }
    FFile.unlock(kAppendLock, 1);
    noteOwnWrite();
}

void DbfTable::flushPending()
{
    if (FPending.isEmpty())
        return;
    QByteArray data = FPending;
    data.append(kEndOfFile);
    FFile.writeAt(recordOffset(FDiskCount + 1), data.constData(), data.size());
    FDiskCount = FRecCount;
    FPending.clear();
    writeHeaderCount();
}

void DbfTable::writeHeaderCount()
{
    const QByteArray bytes = buildCountBytes(FDiskCount, QDate::currentDate());
    // Shared openers own the count together: only the date is ours to write.
    FFile.writeAt(1, bytes.constData(), FExclusive ? 7 : 3);
    FHeaderDirty = false;
    noteOwnWrite();
}

void DbfTable::refreshShared()
{
    if (FExclusive || !FActive)
        return;
    const FileHandle::Stamp now = FFile.stamp();
    if (now == FKnownStamp)
        return;
    char countBytes[4];
    FFile.readAt(4, countBytes, 4);
    const qint64 available = (now.size - FHeader.headerLength) / FHeader.recordLength;
    FDiskCount = FRecCount = quint32(qBound<qint64>(0, qFromLittleEndian<quint32>(countBytes), available));
    FKnownStamp = now;
    if (!FTags.empty())
        loadIndex(); // someone else changed the table: our keys may be out of date
    FTagPos = -1;
}

QByteArray DbfTable::ApolloGetRecord()
{
    requireActive();
    ensureLoaded();
    return FRecord;
}

void DbfTable::PutRecord(const QByteArray &record)
{
    requireWritable();
    if (FEof)
        throw EApolloError(QStringLiteral("Kein aktueller Satz zum Überschreiben."));
    if (record.size() != FHeader.recordLength)
        throw EApolloError(QStringLiteral("Satzpuffer hat %1 Bytes, die Tabelle erwartet %2.")
                               .arg(record.size())
                               .arg(FHeader.recordLength));
    ensureLoaded();
    FRecord = record;
    FDirty = true;
}

void DbfTable::PutRecord(const QByteArray &record, DbfTable &source)
{
    if (&source == this) {
        PutRecord(record);
        return;
    }
    source.requireActive();
    requireWritable();
    if (FEof)
        throw EApolloError(QStringLiteral("Kein aktueller Satz zum Überschreiben."));
    ensureLoaded();
    if (record.size() != FHeader.recordLength || source.RecSize() != FHeader.recordLength)
        throw EApolloError(QStringLiteral("Satzpuffer hat %1 Bytes, die Tabelle erwartet %2.")
                               .arg(record.size())
                               .arg(FHeader.recordLength));
    QByteArray copy = record;
    // Memo references point into the source's memo file: the memos themselves come along.
    for (std::size_t i = 0; i < FHeader.fields.size(); ++i) {
        const FieldDef &f = FHeader.fields[i];
        if (!isMemoType(f))
            continue;
        const FieldDef *s = i < source.FHeader.fields.size() ? &source.FHeader.fields[i] : nullptr;
        if (!s || s->offset != f.offset || !isMemoType(*s))
            throw EApolloError(QStringLiteral("Satz kann nicht übernommen werden: Feld %1 ist in der "
                                              "Quelltabelle kein Memofeld an derselben Stelle.")
                                   .arg(f.name));
        const quint64 block =
            memoBlockOf(*s, record.constData() + s->offset, source.FMemoAccess.binaryReference);
        if (block > std::numeric_limits<quint32>::max())
            throw EApolloError(
                QStringLiteral("Memo-Verweis in Feld %1 liegt außerhalb der Memodatei.").arg(f.name));
        const QByteArray data = block == 0 ? QByteArray() : source.FMemoAccess.read(quint32(block));
        const quint64 old = memoBlockOf(f, FRecord.constData() + f.offset, FMemoAccess.binaryReference);
        const quint32 stored =
            FMemoAccess.write(old > std::numeric_limits<quint32>::max() ? 0 : quint32(old), data);
        putMemoBlock(f, copy.data() + f.offset, stored, FMemoAccess.binaryReference);
    }
    PutRecord(copy);
}

// ---------------------------------------------------------------- navigation

quint32 DbfTable::QueryRecCount()
{
    requireActive();
    refreshShared();
    return FRecCount;
}

void DbfTable::positionAt(quint32 recNo)
{
    FRecNo = recNo;
    FEof = FBof = false;
    FLoaded = false;
    FTagPos = -1;
}

void DbfTable::setEof()
{
    FEof = true;
    FRecNo = FRecCount + 1;
    FLoaded = false;
    FTagPos = -1;
}

bool DbfTable::visible(quint32 recNo)
{
    if (FActiveFilter) {
        const std::vector<bool> &bits = FBitFilters[FActiveFilter];
        if (recNo >= bits.size() || !bits[recNo])
            return false;
    }
    if (!FShowDeleted && rawDeleted(recNo))
        return false;
    if (FFilter.isValid()) {
        return evaluateOn(FFilter, plainRecord(recNo), recNo).logical;
    }
    return true;
}

bool DbfTable::Go(quint32 recNo)
{
    requireActive();
    Commit();
    refreshShared();
    if (recNo < 1 || recNo > FRecCount) {
        setEof();
        return false;
    }
    positionAt(recNo);
    return true;
}

void DbfTable::GoTop()
{
    goEnd(1);
}

void DbfTable::GoBottom()
{
    goEnd(-1);
}

void DbfTable::goEnd(int direction)
{
    requireActive();
    Commit();
    refreshShared();
    setEof();
    FBof = true;
    if (TagKeys *tag = currentTag())
        scanIndex(*tag, direction > 0 ? 0 : tag->size() - 1, direction);
    else
        scanNatural(direction > 0 ? 1 : qint64(FRecCount), direction);
}

bool DbfTable::scanNatural(qint64 from, int direction)
{
    for (qint64 r = from; r >= 1 && r <= qint64(FRecCount); r += direction)
        if (visible(quint32(r))) {
            positionAt(quint32(r));
            return true;
        }
    return false;
}

bool DbfTable::scanIndex(const TagKeys &tag, qint64 from, int direction)
{
    for (qint64 pos = from; pos >= 0 && pos < tag.size(); pos += direction) {
        const quint32 r = tag.recordAt(pos);
        if (r <= FRecCount && visible(r)) {
            positionAt(r);
            FTagPos = pos;
            return true;
        }
    }
    return false;
}

bool DbfTable::stepNatural(int direction)
{
    const qint64 r = FEof ? (direction < 0 ? qint64(FRecCount) + 1 : -1) : qint64(FRecNo);
    return r >= 0 && scanNatural(r + direction, direction);
}

qint64 DbfTable::tagPositionOfCurrent()
{
    TagKeys *tag = currentTag();
    if (FTagPos >= 0 && FTagPos < tag->size() && tag->recordAt(FTagPos) == FRecNo)
        return FTagPos;
    const QByteArray key = keyOf(*tag, FTagExpressions[std::size_t(FOrder - 1)], plainRecord(FRecNo), FRecNo);
    qint64 pos = tag->find(key.constData(), FRecNo);
    for (qint64 i = 0; pos < 0 && i < tag->size(); ++i)
        if (tag->recordAt(i) == FRecNo)
            pos = i;
    return pos;
}

bool DbfTable::stepIndex(int direction)
{
    const TagKeys &tag = *currentTag();
    const qint64 pos = FEof ? (direction < 0 ? tag.size() : -2) : tagPositionOfCurrent();
    return pos != -2 && scanIndex(tag, pos + direction, direction);
}

void DbfTable::Skip(qint64 count)
{
    requireActive();
    Commit();
    if (count == 0) {
        FLoaded = false;
        return;
    }
    const int direction = count > 0 ? 1 : -1;
    for (qint64 n = count > 0 ? count : -count; n > 0; --n) {
        const quint32 before = FRecNo;
        const qint64 beforePos = FTagPos;
        const bool wasEof = FEof;
        const bool moved = currentTag() ? stepIndex(direction) : stepNatural(direction);
        if (moved)
            continue;
        if (direction > 0) {
            setEof();
        } else {
            // Before the first record: stay on it and report BOF.
            if (!wasEof) {
                positionAt(before);
                FTagPos = beforePos;
            }
            FBof = true;
        }
        return;
    }
}

// ---------------------------------------------------------------- values

void DbfTable::buildMemoAccess()
{
    MemoAccess &access = FMemoAccess;
    access.binaryReference = Flavour() == DbfFlavour::VisualFoxPro;
    if (!FMemo) {
        const QString error =
            FMemoError.isEmpty() ? tableError(QStringLiteral("Tabelle %1 hat keine Memodatei.")) : FMemoError;
        access.read = [error](quint32) -> QByteArray { throw EApolloError(error); };
        access.write = [error](quint32, QByteArray) -> quint32 { throw EApolloError(error); };
        return;
    }
    access.read = [this](quint32 block) { return FMemo->read(block, FCipher.get()); };
    access.write = [this](quint32 old, QByteArray data) {
        const quint32 block = FMemo->write(old, std::move(data), FCipher.get());
        FWritten = true;
        return block;
    };
}

QVariant DbfTable::GetValue(int fieldNo)
{
    const FieldDef &f = field(fieldNo);
    ensureLoaded();
    return decodeField(f, FRecord.constData() + f.offset, FCodePage, FMemoAccess);
}

QVariant DbfTable::GetValue(const QString &name)
{
    return GetValue(fieldIndex(name));
}

void DbfTable::SetValue(int fieldNo, const QVariant &value)
{
    const FieldDef &f = field(fieldNo);
    requireWritable();
    if (FEof)
        throw EApolloError(
            QStringLiteral("Kein aktueller Satz (Dateiende); Feld %1 kann nicht gesetzt werden.")
                .arg(f.name));
    ensureLoaded();
    encodeField(f, FRecord.data() + f.offset, value, FCodePage, FMemoAccess);
    FDirty = true;
}

void DbfTable::SetValue(const QString &name, const QVariant &value)
{
    SetValue(fieldIndex(name), value);
}

QString DbfTable::GetString(const QString &name)
{
    return GetString(fieldIndex(name));
}

QString DbfTable::GetString(int fieldNo)
{
    const FieldDef &f = field(fieldNo);
    ensureLoaded();
    return fieldText(f, FRecord.constData() + f.offset, FCodePage, FMemoAccess);
}

bool DbfTable::IsBlank(int fieldNo)
{
    const FieldDef &f = field(fieldNo);
    ensureLoaded();
    const char *p = FRecord.constData() + f.offset;
    if (isMemoType(f))
        return memoBlockOf(f, p, Flavour() == DbfFlavour::VisualFoxPro) == 0;
    for (int i = 0; i < f.width; ++i)
        if (p[i] != ' ' && p[i] != '\0')
            return false;
    return true;
}

void DbfTable::Commit()
{
    if (!FActive || !FDirty)
        return;
    writeRecord(FRecNo, FRecord);
    updateKeys(FRecNo, &FOriginal, FRecord);
    FOriginal = FRecord;
    FDirty = false;
}

void DbfTable::AppendBlank()
{
    requireWritable();
    Commit();
    refreshShared();
    loadBlank();
    appendRecord(FRecord);
    positionAt(FRecCount);
    FOriginal = FRecord;
    FLoaded = true;
    updateKeys(FRecNo, nullptr, FRecord);
}

bool DbfTable::Deleted()
{
    requireActive();
    if (FEof)
        return false;
    return FLoaded ? FRecord[0] == '*' : rawDeleted(FRecNo);
}

void DbfTable::Delete()
{
    requireWritable();
    if (FEof)
        throw EApolloError(QStringLiteral("Kein aktueller Satz zum Löschen."));
    ensureLoaded();
    FRecord[0] = '*';
    FDirty = true;
    Commit();
}

void DbfTable::Recall()
{
    requireWritable();
    if (FEof)
        return;
    ensureLoaded();
    FRecord[0] = ' ';
    FDirty = true;
    Commit();
}

// ---------------------------------------------------------------- expressions

int DbfTable::resolveField(const QString &alias, const QString &name, XType &type) const
{
    if (!alias.isEmpty()) {
        const QString own = QFileInfo(FileName()).completeBaseName().toUpper();
        if (alias.toUpper() != own)
            return -1;
    }
    const auto it = FFieldIndex.constFind(name.toUpper());
    if (it == FFieldIndex.constEnd())
        return -1;
    type = exprTypeOf(FHeader.fields[std::size_t(it.value())].type);
    return it.value();
}

XValue DbfTable::fieldValue(int index) const
{
    const FieldDef &f = FHeader.fields[std::size_t(index)];
    const char *raw = FEvalRecord->constData() + f.offset;
    switch (f.type) {
    case 'C':
        return XValue::chars(kvt::fromCodePage(QByteArray::fromRawData(raw, f.width), FCodePage));
    case 'L':
        return XValue::logic(logicalOfLetter(raw[0]).value_or(false));
    default:
        break;
    }
    const QVariant v = decodeField(f, raw, FCodePage, FMemoAccess);
    switch (exprTypeOf(f.type)) {
    case XType::Numeric:
        return XValue::num(v.toDouble());
    case XType::Date: {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return XValue::date(d.isValid() ? d.toJulianDay() : 0);
    }
    default:
        return XValue::chars(v.toString());
    }
}

int DbfTable::fieldWidth(int index) const
{
    const FieldDef &f = FHeader.fields[std::size_t(index)];
    return f.type == 'C' ? f.width : -1;
}

bool DbfTable::recordDeleted() const
{
    return FEvalRecord && !FEvalRecord->isEmpty() && FEvalRecord->at(0) == '*';
}

Expression DbfTable::Compile(const QString &expression) const
{
    requireActive();
    return Expression::compile(expression, *this);
}

XValue DbfTable::Evaluate(const QString &expression)
{
    const Expression e = Compile(expression);
    ensureLoaded();
    return evaluateOn(e, FRecord, RecNo());
}

XValue DbfTable::evaluateOn(const Expression &expr, const QByteArray &record, quint32 recNo)
{
    // Restored rather than cleared: a key may be built while another expression is evaluated.
    const QByteArray *const savedRecord = std::exchange(FEvalRecord, &record);
    const quint32 savedRecNo = std::exchange(FEvalRecNo, recNo);
    const auto restore = qScopeGuard([&] {
        FEvalRecord = savedRecord;
        FEvalRecNo = savedRecNo;
    });
    return expr.evaluate(*this);
}

QString DbfTable::EvalString(const QString &expression)
{
    return valueToText(Evaluate(expression));
}

// ---------------------------------------------------------------- locks

bool DbfTable::RLock(quint32 recNo)
{
    requireActive();
    if (FLocks.count(recNo))
        return true;
    if (recNo < 1 || recNo > QueryRecCount())
        return false;
    if (!FFile.tryLock(kRecordLockBase + recNo, 1, true))
        return false;
    FLocks.insert(recNo);
    return true;
}

void DbfTable::Unlock(quint32 recNo)
{
    if (!FActive)
        return;
    if (recNo == 0) {
        for (quint32 r : FLocks)
            FFile.unlock(kRecordLockBase + r, 1);
        FLocks.clear();
    } else if (FLocks.erase(recNo)) {
        FFile.unlock(kRecordLockBase + recNo, 1);
    }
}

// ---------------------------------------------------------------- filters

int DbfTable::RYOFilterCreate()
{
    requireActive();
    const int handle = FNextFilter++;
    FBitFilters[handle] = std::vector<bool>(std::size_t(FRecCount) + 1, false);
    return handle;
}

void DbfTable::RYOFilterSetBit(int handle, quint32 recNo, bool on)
{
    const auto it = FBitFilters.find(handle);
    if (it == FBitFilters.end())
        throw EApolloError(QStringLiteral("Bitfilter %1 gibt es nicht.").arg(handle));
    if (recNo >= it->second.size())
        it->second.resize(std::size_t(recNo) + 1, false);
    it->second[recNo] = on;
}

void DbfTable::RYOFilterActivate(int handle, int mode)
{
    if (!FBitFilters.count(handle))
        throw EApolloError(QStringLiteral("Bitfilter %1 gibt es nicht.").arg(handle));
    Commit();
    FActiveFilter = mode != 0 ? handle : (FActiveFilter == handle ? 0 : FActiveFilter);
}

void DbfTable::RYOFilterDestroy(int handle)
{
    if (FActiveFilter == handle)
        FActiveFilter = 0;
    FBitFilters.erase(handle);
}

void DbfTable::SetFilter(const QString &expression)
{
    requireActive();
    Commit();
    if (expression.trimmed().isEmpty()) {
        FFilter = Expression();
        FFilterText.clear();
        return;
    }
    Expression e = Compile(expression);
    if (e.type() != XType::Logical)
        throw EApolloError(QStringLiteral("Der Filterausdruck „%1“ ist nicht logisch.").arg(expression));
    FFilter = std::move(e);
    FFilterText = expression;
}

void DbfTable::setShowDeleted(bool show)
{
    Commit();
    FShowDeleted = show;
}

bool DbfTable::Locate(const QString &fieldName, const QVariant &value, bool caseInsensitive)
{
    const int fieldNo = fieldIndex(fieldName);
    Commit();
    // A miss leaves the cursor where it stood.
    const quint32 savedRecNo = FRecNo;
    const bool savedEof = FEof;
    const bool savedBof = FBof;
    const qint64 savedTagPos = FTagPos;
    auto restore = qScopeGuard([&] {
        if (savedEof) {
            setEof();
        } else {
            positionAt(savedRecNo);
            FTagPos = savedTagPos;
        }
        FBof = savedBof;
    });
    const bool text = value.typeId() == QMetaType::QString;
    const QString wanted = text ? value.toString().trimmed() : QString();
    for (GoTop(); !FEof; Skip(1)) {
        const QVariant v = GetValue(fieldNo);
        if (text) {
            if (QString::compare(v.toString().trimmed(), wanted,
                                 caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0) {
                restore.dismiss();
                return true;
            }
        } else if (!v.isNull() && QVariant::compare(v, value) == QPartialOrdering::Equivalent) {
            restore.dismiss();
            return true;
        }
    }
    return false;
}

} // namespace kvt::dbf
