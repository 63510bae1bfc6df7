// Whole-table operations: structure copies, creation from a structure table, appending from
// another table, Pack.

#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/MemoFile.h"
#include "platform/dbf/TableFiles.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstdio>
#include <cstring>
#include <limits>

namespace kvt::dbf {
namespace {

std::vector<FieldDef> structureExtendedFields()
{
    return {{QStringLiteral("FIELD_NAME"), 'C', 10, 0},
            {QStringLiteral("FIELD_TYPE"), 'C', 1, 0},
            {QStringLiteral("FIELD_LEN"), 'N', 3, 0},
            {QStringLiteral("FIELD_DEC"), 'N', 3, 0}};
}

std::unique_ptr<DbfTable> openOther(const QString &fileName, bool exclusive, bool readOnly)
{
    const QFileInfo fi(fileName);
    auto t = std::make_unique<DbfTable>(fi.absolutePath(), fi.fileName());
    t->setExclusive(exclusive);
    t->setReadOnly(readOnly);
    t->Open();
    return t;
}

} // namespace

void DbfTable::CopyStructure(const QString &fileName, bool withTags)
{
    CreateOptions options = CreationOptions();
    if (!withTags)
        options.tags.clear();
    CreateTable(fileName, FHeader.fields, options);
}

void DbfTable::CopyStructureExtended(const QString &fileName)
{
    requireActive();
    CreateOptions options;
    options.codePage = FCodePage; // field names in the table's own code page
    CreateTable(fileName, structureExtendedFields(), options);
    auto st = openOther(fileName, true, false);
    for (const FieldDef &f : FHeader.fields) {
        st->AppendBlank();
        st->SetValue(1, f.name);
        st->SetValue(2, QString(QChar::fromLatin1(f.type)));
        st->SetValue(3, f.width);
        st->SetValue(4, f.decimals);
    }
    st->Close();
}

void DbfTable::CreateFrom(const QString &fileName, const QString &structureFile, int tableType,
                          const CreateOptions &options)
{
    if (tableType != ttSXFOX)
        throw EApolloError(
            QStringLiteral("Tabellentyp %1 wird nicht unterstützt; nur Typ 2 (FoxPro).").arg(tableType));
    auto st = openOther(structureFile, false, true);
    const QStringList needed = {QStringLiteral("FIELD_NAME"), QStringLiteral("FIELD_TYPE"),
                                QStringLiteral("FIELD_LEN"), QStringLiteral("FIELD_DEC")};
    int pos[4];
    for (int i = 0; i < 4; ++i) {
        pos[i] = st->FieldPos(needed[i]);
        if (pos[i] == 0)
            throw EApolloError(QStringLiteral("Strukturtabelle %1 hat kein Feld %2.")
                                   .arg(QDir::toNativeSeparators(structureFile), needed[i]));
    }
    std::vector<FieldDef> fields;
    for (st->GoTop(); !st->Eof(); st->Skip(1)) {
        if (st->Deleted())
            continue;
        FieldDef f;
        f.name = st->GetValue(pos[0]).toString().trimmed();
        const QString type = st->GetValue(pos[1]).toString().trimmed();
        f.type = type.isEmpty() ? ' ' : type.front().toLatin1();
        f.width = st->GetValue(pos[2]).toInt();
        f.decimals = st->GetValue(pos[3]).toInt();
        fields.push_back(f);
    }
    CreateOptions settings = options;
    if (settings.codePage == 0)
        settings.codePage = st->CodePage();
    st->Close();
    CreateTable(fileName, std::move(fields), settings);
}

void DbfTable::AppendFrom(const QString &fileName, int tableType, const QString &scope,
                          const QString &sourcePassword)
{
    if (tableType != ttSXFOX)
        throw EApolloError(
            QStringLiteral("Tabellentyp %1 wird nicht unterstützt; nur Typ 2 (FoxPro).").arg(tableType));
    requireWritable();
    Commit();
    auto src = openOther(fileName, false, true);
    if (src->IsEncrypted()) {
        // Enciphered records never land in a plain table.
        if (!IsEncrypted())
            throw EApolloError(
                tableError(QStringLiteral("Die verschlüsselte Tabelle %1 kann nicht an die "
                                          "unverschlüsselte Tabelle %2 angehängt werden.")
                               .arg(QDir::toNativeSeparators(src->FileName()), QStringLiteral("%1"))));
        src->SetPassword(sourcePassword.isEmpty() ? FPassword : sourcePassword);
        src->requireKey();
    }
    Expression condition;
    if (!scope.trimmed().isEmpty())
        condition = src->Compile(scope);
    // Source field -> target field; raw copy where the layouts agree.
    struct Pair
    {
        int from;
        int to;
        bool raw;
    };
    std::vector<Pair> pairs;
    for (int i = 1; i <= src->FieldCount(); ++i) {
        const int to = FieldPos(src->FieldName(i));
        if (to == 0)
            continue;
        const FieldDef &a = src->Fields()[std::size_t(i - 1)];
        const FieldDef &b = FHeader.fields[std::size_t(to - 1)];
        const bool raw = a.type == b.type && a.width == b.width && a.decimals == b.decimals &&
                         a.type != 'M' && (src->CodePage() == FCodePage || (a.type != 'C'));
        pairs.push_back({i, to, raw});
    }
    for (src->GoTop(); !src->Eof(); src->Skip(1)) {
        if (condition.isValid() && !src->Evaluate(scope).logical)
            continue;
        const QByteArray from = src->ApolloGetRecord();
        loadBlank();
        QByteArray record = FRecord;
        record[0] = from[0] == '*' ? '*' : ' ';
        for (const Pair &p : pairs) {
            const FieldDef &a = src->Fields()[std::size_t(p.from - 1)];
            const FieldDef &b = FHeader.fields[std::size_t(p.to - 1)];
            if (p.raw)
                std::memcpy(record.data() + b.offset, from.constData() + a.offset, std::size_t(b.width));
            else
                encodeField(b, record.data() + b.offset, src->GetValue(p.from), FCodePage, FMemoAccess);
        }
        appendRecord(record);
        updateKeys(FRecCount, nullptr, record);
    }
    src->Close();
    flushPending();
    GoTop();
}

void DbfTable::Pack()
{
    requireExclusive(QStringLiteral("Pack"));
    requireWritable();
    Commit();
    flushPending();
    const QString path = FileName();
    const QString tempTable = packTempName(path);
    // Memos of kept records are copied into a fresh memo file; dBase memo files cannot be written
    // and stay as they are, and so does a memo file that could not be opened.
    const bool compactMemo = FMemo && FMemo->kind() == MemoKind::Fpt;
    const QString memoPath = compactMemo ? FMemo->file().fileName() : QString();
    const QString tempMemo = compactMemo ? packTempName(memoPath) : QString();
    // The old header is kept as read (also a Visual FoxPro back link), only the count changes.
    QByteArray head(FHeader.headerLength, '\0');
    FFile.readAt(0, head.data(), head.size());
    auto dropTemps = qScopeGuard([&] {
        QFile::remove(tempTable);
        if (compactMemo)
            QFile::remove(tempMemo);
    });
    // Locked from its first byte, so that no other opener ever gets hold of the new table.
    FileHandle out = FileHandle::create(tempTable);
    if (!out.tryLock(kOpenLock, 1, true))
        throw EApolloError(tableError(QStringLiteral("Tabelle %1 kann nicht gepackt werden.")));
    std::unique_ptr<MemoFile> memo;
    if (compactMemo) {
        MemoFile::createFpt(tempMemo, FMemo->blockSize());
        memo = MemoFile::open(tempMemo, MemoKind::Fpt, true);
    }
    const bool binaryReference = FMemoAccess.binaryReference;
    quint32 kept = 0;
    QByteArray buffer;
    qint64 at = FHeader.headerLength;
    const int len = FHeader.recordLength;
    for (quint32 r = 1; r <= FRecCount; ++r) {
        const char *raw = rawRecord(r);
        if (raw[0] == '*')
            continue;
        ++kept;
        QByteArray rec(raw, len);
        if (kept == r && !compactMemo) {
            buffer.append(rec);
        } else {
            // Records and memos are enciphered under their numbers: moved ones are enciphered anew.
            applyRecordCipher(r, rec);
            if (compactMemo) {
                for (const FieldDef &f : FHeader.fields) {
                    if (!isMemoType(f))
                        continue;
                    const quint64 block = memoBlockOf(f, rec.constData() + f.offset, binaryReference);
                    if (block == 0)
                        continue;
                    if (block > std::numeric_limits<quint32>::max())
                        throw EApolloError(
                            tableError(QStringLiteral("Satz %1 von Tabelle %2: Memo-Verweis in "
                                                      "Feld %3 liegt außerhalb der Memodatei.")
                                           .arg(r)
                                           .arg(QStringLiteral("%1"), f.name)));
                    quint32 type = 1;
                    const QByteArray data = FMemo->read(quint32(block), FCipher.get(), &type);
                    putMemoBlock(f, rec.data() + f.offset, memo->write(0, data, FCipher.get(), type),
                                 binaryReference);
                }
            }
            applyRecordCipher(kept, rec);
            buffer.append(rec);
        }
        if (buffer.size() >= 1024 * 1024) {
            out.writeAt(at, buffer.constData(), buffer.size());
            at += buffer.size();
            buffer.clear();
        }
    }
    buffer.append(kEndOfFile);
    out.writeAt(at, buffer.constData(), buffer.size());
    const QByteArray counts = buildCountBytes(kept, QDate::currentDate());
    std::memcpy(head.data() + 1, counts.constData(), 7);
    out.writeAt(0, head.constData(), head.size());
    out.sync();
    if (memo)
        memo->file().sync();
    memo.reset();
    // The commit point: from here on an interrupted pack is completed by the next opener.
    out.renameTo(packCommittedName(path));
    dropTemps.dismiss();
    if (compactMemo &&
        std::rename(QFile::encodeName(tempMemo).constData(), QFile::encodeName(memoPath).constData()) != 0)
        throw EApolloError(tableError(
            QStringLiteral("Memodatei von Tabelle %1 kann nach dem Packen nicht ersetzt werden.")));
    out.renameTo(path);
    FFile = std::move(out); // the new file, locked all along
    if (compactMemo) {
        FMemo = MemoFile::open(memoPath, MemoKind::Fpt, true);
        buildMemoAccess();
    }
    FHeader.recordCount = kept;
    FDiskCount = FRecCount = kept;
    FCache.clear();
    FCacheCount = 0;
    FLocks.clear();
    for (auto &[handle, bits] : FBitFilters)
        bits.assign(bits.size(), false);
    FKnownStamp = FFile.stamp();
    rebuildAllTags();
    FWritten = true;
    saveIndex();
    GoTop();
}

} // namespace kvt::dbf
