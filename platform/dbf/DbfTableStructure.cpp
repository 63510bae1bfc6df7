// Whole-table operations: structure copies, creation from a structure table, appending from
// another table, Pack.

#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/MemoFile.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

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

void DbfTable::CopyStructure(const QString &fileName)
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
    CreateTable(fileName, FHeader.fields, options);
    if (FTags.empty())
        return;
    auto copy = openOther(fileName, true, false);
    copy->SetPassword(options.password);
    for (const auto &t : FTags)
        copy->IndexTag(QString(), t->def().name, t->def().expression, int(t->def().options),
                       t->def().descending);
    copy->Close();
}

void DbfTable::CopyStructureExtended(const QString &fileName)
{
    requireActive();
    CreateTable(fileName, structureExtendedFields());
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

void DbfTable::CreateFrom(const QString &fileName, const QString &structureFile, int tableType)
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
    st->Close();
    CreateTable(fileName, std::move(fields));
}

void DbfTable::AppendFrom(const QString &fileName, int tableType, const QString &scope)
{
    if (tableType != ttSXFOX)
        throw EApolloError(
            QStringLiteral("Tabellentyp %1 wird nicht unterstützt; nur Typ 2 (FoxPro).").arg(tableType));
    requireWritable();
    Commit();
    auto src = openOther(fileName, false, true);
    if (src->IsEncrypted())
        src->SetPassword(FPassword);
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
    const QString temp = path + QStringLiteral(".pack~");
    // The old header is kept as read (also a Visual FoxPro back link), only the count changes.
    QByteArray head(FHeader.headerLength, '\0');
    FFile.readAt(0, head.data(), head.size());
    quint32 kept = 0;
    {
        FileHandle out = FileHandle::create(temp);
        try {
            QByteArray buffer;
            qint64 at = FHeader.headerLength;
            const int len = FHeader.recordLength;
            for (quint32 r = 1; r <= FRecCount; ++r) {
                const char *raw = rawRecord(r);
                if (raw[0] == '*')
                    continue;
                ++kept;
                QByteArray rec(raw, len);
                if (kept != r) {
                    // Records are enciphered under their number: moved records are enciphered anew.
                    applyRecordCipher(r, rec);
                    applyRecordCipher(kept, rec);
                }
                buffer.append(rec);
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
        } catch (...) {
            out.close();
            QFile::remove(temp);
            throw;
        }
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        throw EApolloError(
            tableError(QStringLiteral("Tabelle %1 kann nach dem Packen nicht ersetzt werden.")));
    }
    // The renamed file is a new file: take the exclusive lock on it again.
    FFile = FileHandle::openExisting(path, true);
    lockOpen();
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
