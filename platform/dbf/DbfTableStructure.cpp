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

std::unique_ptr<DbfTable> openOther(FileSystem &files, const QString &fileName, bool exclusive, bool readOnly)
{
    const QFileInfo fi(fileName);
    auto t = std::make_unique<DbfTable>(fi.path(), fi.fileName(), files);
    t->setExclusive(exclusive);
    t->setReadOnly(readOnly);
    t->Open();
    return t;
}

} // namespace

// The copy gets the same field list as this table and its creation options; when withTags is false
// the tag list is cleared, so the new table is created without tags.
void DbfTable::CopyStructure(const QString &fileName, bool withTags)
{
    CreateOptions options = CreationOptions();
    if (!withTags)
        options.tags.clear();
    CreateTable(fileName, Fields(), options, *FFiles);
}

// The structure table is created and then reopened exclusive and writable. It gets one record per
// field of this table, in field order, and the values go to positions 1 to 4 in the column order
// set by structureExtendedFields.
void DbfTable::CopyStructureExtended(const QString &fileName)
{
    requireActive();
    CreateOptions options;
    options.codePage = CodePage(); // field names in the table's own code page
    CreateTable(fileName, structureExtendedFields(), options, *FFiles);
    auto st = openOther(*FFiles, fileName, true, false);
    for (const FieldDef &f : Fields()) {
        st->AppendBlank();
        st->SetValue(1, f.name);
        st->SetValue(2, QString(QChar::fromLatin1(f.type)));
        st->SetValue(3, f.width);
        st->SetValue(4, f.decimals);
    }
    st->Close();
}

// Only ttSXFOX is accepted. The structure table is opened shared and read-only, and it is closed
// before CreateTable runs.
void DbfTable::CreateFrom(const QString &fileName, const QString &structureFile, int tableType,
                          const CreateOptions &options, FileSystem &files)
{
    if (tableType != ttSXFOX)
        throw EApolloError(
            QStringLiteral("Tabellentyp %1 wird nicht unterstützt; nur Typ 2 (FoxPro).").arg(tableType));
    auto st = openOther(files, structureFile, false, true);
    const QStringList needed = {QStringLiteral("FIELD_NAME"), QStringLiteral("FIELD_TYPE"),
                                QStringLiteral("FIELD_LEN"), QStringLiteral("FIELD_DEC")};
    int pos[4];
    // The four columns are looked up by name, so their order in the structure table does not
    // matter. A FieldPos of 0 means the column is absent, and that aborts the call before any row
    // is read.
    for (int i = 0; i < 4; ++i) {
        pos[i] = st->FieldPos(needed[i]);
        if (pos[i] == 0)
            throw EApolloError(QStringLiteral("Strukturtabelle %1 hat kein Feld %2.")
                                   .arg(QDir::toNativeSeparators(structureFile), needed[i]));
    }
    std::vector<FieldDef> fields;
    for (st->GoTop(); !st->Eof(); st->Skip(1)) {
        // Deleted rows of the structure table define no field.
        if (st->Deleted())
            continue;
        FieldDef f;
        f.name = st->GetValue(pos[0]).toString().trimmed();
        const QString type = st->GetValue(pos[1]).toString().trimmed();
        // An empty type text becomes the letter ' ', which has no type rule, so such a field is
        // refused once it is used.
        f.type = type.isEmpty() ? ' ' : type.front().toLatin1();
        f.width = st->GetValue(pos[2]).toInt();
        f.decimals = st->GetValue(pos[3]).toInt();
        fields.push_back(f);
    }
    CreateOptions settings = options;
    // A codePage of 0 in the options means the new table takes the structure table's code page.
    if (settings.codePage == 0)
        settings.codePage = st->CodePage();
    st->Close();
    CreateTable(fileName, std::move(fields), settings, files);
}

void DbfTable::AppendFrom(const QString &fileName, int tableType, const QString &scope,
                          const QString &sourcePassword)
{
    if (tableType != ttSXFOX)
        throw EApolloError(
            QStringLiteral("Tabellentyp %1 wird nicht unterstützt; nur Typ 2 (FoxPro).").arg(tableType));
    // Pending changes of this table are committed before the source is read, and appended records
    // go through appendRecord.
    requireWritable();
    Commit();
    auto src = openOther(*FFiles, fileName, false, true);
    if (src->IsEncrypted()) {
        // Enciphered records never land in a plain table.
        if (!IsEncrypted())
            throw EApolloError(
                tableError(QStringLiteral("Die verschlüsselte Tabelle %1 kann nicht an die "
                                          "unverschlüsselte Tabelle %2 angehängt werden.")
                               .arg(QDir::toNativeSeparators(src->FileName()), QStringLiteral("%1"))));
        // With no source password given, this table's own password is tried on the source.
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
        const FieldDef &b = Fields()[std::size_t(to - 1)];
        // A field is byte-copied only when type, width and decimals match, it is no memo, and
        // either both code pages agree or the field is not character-typed. For example, C(10) in
        // code page 1252 against C(10) in 850 is decoded with GetValue and encoded again in the
        // target code page.
        const bool raw = a.type == b.type && a.width == b.width && a.decimals == b.decimals &&
                         !typeRuleOf(a).memo &&
                         (src->CodePage() == CodePage() || typeRuleOf(a).expressionType != XType::Character);
        pairs.push_back({i, to, raw});
    }
    for (src->GoTop(); !src->Eof(); src->Skip(1)) {
        // When a scope is given, any source record whose scope value is not logically true is
        // skipped. Deleted source records are still appended.
        if (condition.isValid() && !src->Evaluate(scope).logical)
            continue;
        const QByteArray from = src->ApolloGetRecord();
        QByteArray record = FStore.blankRecord();
        // The deletion flag is carried over; every byte other than '*' becomes a blank flag.
        // Target fields with no counterpart in the source keep the blank values of blankRecord.
        record[0] = from[0] == '*' ? '*' : ' ';
        for (const Pair &p : pairs) {
            const FieldDef &a = src->Fields()[std::size_t(p.from - 1)];
            const FieldDef &b = Fields()[std::size_t(p.to - 1)];
            if (p.raw)
                std::memcpy(record.data() + b.offset, from.constData() + a.offset, std::size_t(b.width));
            else
                encodeField(b, record.data() + b.offset, src->GetValue(p.from), CodePage(),
                            FStore.memoAccess());
        }
        appendRecord(record);
    }
    src->Close();
    // Appended records still pending in the store are written before the cursor moves to the first
    // record.
    FStore.flushPending();
    GoTop();
}

void DbfTable::Pack()
{
    // Pack needs exclusive, writable access. Commit and flushPending come first so that FStore.raw
    // and the count see every pending write.
    requireExclusive(QStringLiteral("Pack"));
    requireWritable();
    Commit();
    FStore.flushPending();
    const QString path = FileName();
    const QString tempTable = packTempName(path);
    // Memos of kept records are copied into a fresh memo file; dBase memo files cannot be written
    // and stay as they are, and so does a memo file that could not be opened.
    MemoFile *const oldMemo = FStore.memo();
    // Memo compaction happens only when a memo file is open and is of kind Fpt; in every other
    // case memo references are copied unchanged.
    const bool compactMemo = oldMemo && oldMemo->kind() == MemoKind::Fpt;
    const QString memoPath = compactMemo ? oldMemo->file().fileName() : QString();
    const QString tempMemo = compactMemo ? packTempName(memoPath) : QString();
    const DbfHeader &header = FStore.header();
    // The old header is kept as read (also a Visual FoxPro back link), only the count changes.
    QByteArray head(header.headerLength, '\0');
    FStore.file().readAt(0, head.data(), head.size());
    // Until dismiss is called, any exception removes the temporary table and memo file and leaves
    // the original files untouched.
    auto dropTemps = qScopeGuard([&] {
        FFiles->remove(tempTable);
        if (compactMemo)
            FFiles->remove(tempMemo);
    });
    // Locked from its first byte, so that no other opener ever gets hold of the new table.
    std::unique_ptr<FileAccess> out = FFiles->create(tempTable);
    if (!TableLocks::lockOpen(*out, true))
        throw EApolloError(tableError(QStringLiteral("Tabelle %1 kann nicht gepackt werden.")));
    std::unique_ptr<MemoFile> memo;
    if (compactMemo) {
        // The fresh memo file takes the old block size, and it is opened writable so kept memos
        // can be appended to it.
        MemoFile::createFpt(*FFiles, tempMemo, oldMemo->blockSize());
        memo = MemoFile::open(*FFiles, tempMemo, MemoKind::Fpt, true);
    }
    const DbfCipher *cipher = FStore.cipher();
    const bool binaryReference = FStore.memoAccess().binaryReference;
    quint32 kept = 0;
    QByteArray buffer;
    // Records are written right after the header. The header itself is written last, at offset 0,
    // once the count of kept records is known.
    qint64 at = header.headerLength;
    const int len = header.recordLength;
    for (quint32 r = 1; r <= FStore.count(); ++r) {
        const char *raw = FStore.raw(r);
        if (raw[0] == '*')
            continue;
        ++kept;
        QByteArray rec(raw, len);
        // Records before the first deleted one keep their number and go through byte for byte
        // unless memos are compacted. For example, if record 3 is deleted, old record 4 becomes
        // kept 3 and is rewritten.
        if (kept != r || compactMemo) {
            // Records and memos are enciphered under their numbers: moved ones are enciphered anew.
            FStore.applyCipher(r, rec);
            for (const FieldDef &f : header.fields) {
                if (!compactMemo || !isMemoType(f))
                    continue;
                // The reference fields are read after applyCipher under the old number r. The
                // second applyCipher, under kept, runs only after the new references are in place.
                const quint64 block = memoBlockOf(f, rec.constData() + f.offset, binaryReference);
                if (block == 0)
                    continue;
                if (block > std::numeric_limits<quint32>::max())
                    throw EApolloError(tableError(
                        QStringLiteral(
                            "Satz %1 von Tabelle %2: Memo-Verweis in Feld %3 liegt außerhalb der Memodatei.")
                            .arg(r)
                            .arg(QStringLiteral("%1"), f.name)));
                // read fills in the memo's stored type, and write passes it on. Because the old
                // block given to write is 0, every kept memo is written anew into the fresh file.
                quint32 type = 1;
                const QByteArray data = oldMemo->read(quint32(block), cipher, &type);
                putMemoBlock(f, rec.data() + f.offset, memo->write(0, data, cipher, type), binaryReference);
            }
            FStore.applyCipher(kept, rec);
        }
        buffer.append(rec);
        // Output is gathered in buffers of about 1 MiB. The rest of the data, followed by the
        // end-of-file marker, is written after the loop.
        if (buffer.size() >= 1024 * 1024) {
            out->writeAt(at, buffer.constData(), buffer.size());
            at += buffer.size();
            buffer.clear();
        }
    }
    buffer.append(kEndOfFile);
    out->writeAt(at, buffer.constData(), buffer.size());
    const QByteArray counts = buildCountBytes(kept, QDate::currentDate());
    // Header bytes 1 to 7 hold the last-update date and the record count; every other header byte
    // is kept exactly as read.
    std::memcpy(head.data() + 1, counts.constData(), 7);
    out->writeAt(0, head.constData(), head.size());
    out->sync();
    if (memo)
        memo->file().sync();
    // The temporary memo file is synced and closed before it is renamed over the old memo file.
    memo.reset();
    // The commit point: from here on an interrupted pack is completed by the next opener.
    FFiles->renameOpen(*out, packCommittedName(path));
    dropTemps.dismiss();
    if (compactMemo)
        FFiles->rename(tempMemo, memoPath);
    FFiles->renameOpen(*out, path);
    // The old lock bookkeeping is dropped, and the store then takes the new handle, which has been
    // locked since it was created.
    FLocks.forget();
    FStore.replaceFile(std::move(out), kept); // the new file, locked all along
    if (compactMemo)
        FStore.replaceMemo(MemoFile::open(*FFiles, memoPath, MemoKind::Fpt, true));
    // Filter bits and tags are keyed by record numbers, which changed for every record after the
    // first deleted one, so they are cleared and rebuilt.
    FFilters.clearBits();
    rebuildTagsAfterPack();
    FStore.noteWritten();
    saveIndex();
    GoTop();
}

} // namespace kvt::dbf
