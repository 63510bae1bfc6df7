// Index tags of a table: creation, maintenance on every change, order, seek and the index file.

#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>

#include <cstring>

namespace kvt::dbf {
namespace {

constexpr int kMaxKeyWidth = 240;

char keyTypeOf(XType type)
{
    switch (type) {
    case XType::Numeric:
        return 'N';
    case XType::Date:
        return 'D';
    case XType::Logical:
        return 'L';
    default:
        return 'C';
    }
}

int fixedKeyWidth(char keyType)
{
    return keyType == 'L' ? 1 : 8;
}

} // namespace

int DbfTable::keyWidthFor(const Expression &expr)
{
    const char keyType = keyTypeOf(expr.type());
    if (keyType != 'C')
        return fixedKeyWidth(keyType);
    // What the expression can give at most, as xBase engines size their keys.
    if (expr.charWidth() >= 1)
        return qMin(expr.charWidth(), kMaxKeyWidth);
    // Only the data can tell (a memo field, a computed length): the longest key of a blank or
    // existing record.
    const QByteArray blank = FStore.blankRecord();
    auto lengthOf = [&](const QByteArray &record, quint32 r) {
        return int(kvt::toCodePage(evaluateOn(expr, record, r).text, CodePage()).size());
    };
    int width = lengthOf(blank, 0);
    for (quint32 r = 1; r <= FStore.count() && width < kMaxKeyWidth; ++r)
        width = qMax(width, lengthOf(plainRecord(r), r));
    return qBound(1, width, kMaxKeyWidth);
}

TagKeys *DbfTable::currentTag() const
{
    return FOrder > 0 && FOrder <= int(FTags.size()) ? FTags[std::size_t(FOrder - 1)].get() : nullptr;
}

QByteArray DbfTable::keyOf(const TagKeys &tag, const Expression &expr, const QByteArray &record,
                           quint32 recNo)
{
    const int single = expr.singleField();
    if (single >= 0 && tag.keyType() == 'C') {
        const FieldDef &f = FStore.fields()[std::size_t(single)];
        if (f.type == 'C') {
            // A plain character field: its bytes are already the key.
            QByteArray key = record.mid(f.offset, qMin(f.width, tag.keyWidth()));
            if (key.size() < tag.keyWidth())
                key.append(QByteArray(tag.keyWidth() - key.size(), ' '));
            if (tag.def().descending)
                for (char &c : key)
                    c = char(~quint8(c));
            return key;
        }
    }
    return tag.makeKey(evaluateOn(expr, record, recNo), CodePage());
}

std::vector<QByteArray> DbfTable::keysOf(const QByteArray &record, quint32 recNo)
{
    std::vector<QByteArray> keys;
    keys.reserve(FTags.size());
    for (std::size_t i = 0; i < FTags.size(); ++i)
        keys.push_back(keyOf(*FTags[i], FTagExpressions[i], record, recNo));
    return keys;
}

void DbfTable::replaceKeys(quint32 recNo, const std::vector<QByteArray> &oldKeys,
                           const std::vector<QByteArray> &newKeys)
{
    if (FTags.empty())
        return;
    for (std::size_t i = 0; i < FTags.size(); ++i) {
        TagKeys &tag = *FTags[i];
        if (!oldKeys.empty()) {
            if (oldKeys[i] == newKeys[i])
                continue;
            tag.remove(oldKeys[i], recNo);
        }
        tag.insert(newKeys[i], recNo);
    }
    FIndexDirty = true;
    FTagPos = -1;
}

void DbfTable::fillTag(TagKeys &tag, const Expression &expr)
{
    requireKey();
    std::vector<char> keys;
    std::vector<quint32> recs;
    keys.reserve(std::size_t(FStore.count()) * std::size_t(tag.keyWidth()));
    recs.reserve(FStore.count());
    for (quint32 r = 1; r <= FStore.count(); ++r) {
        const QByteArray key = keyOf(tag, expr, plainRecord(r), r);
        keys.insert(keys.end(), key.begin(), key.end());
        recs.push_back(r);
    }
    tag.load(std::move(keys), std::move(recs), false);
    FIndexDirty = true;
    FTagPos = -1;
}

void DbfTable::rebuildTagsAfterPack()
{
    for (std::size_t i = FTags.size(); i-- > 0;) {
        try {
            fillTag(*FTags[i], FTagExpressions[i]);
        } catch (const EApolloError &) {
            eraseTag(i); // the pack is done; its keys would name the old record numbers
        }
    }
}

void DbfTable::eraseTag(std::size_t index)
{
    FTags.erase(FTags.begin() + qint64(index));
    FTagExpressions.erase(FTagExpressions.begin() + qint64(index));
    const int number = int(index) + 1;
    if (FOrder == number)
        FOrder = 0;
    else if (FOrder > number)
        --FOrder;
    FIndexDirty = true;
    FTagPos = -1;
}

void DbfTable::loadIndex()
{
    FTags.clear();
    FTagExpressions.clear();
    FOriginalKeys.clear(); // taken from the tags that were; Commit takes them anew
    FTagPos = -1;
    if (!FStore.readable())
        return; // neither readable nor maintainable without the key
    const auto stored = readIndexFile(*FFiles, indexFileNameFor(FileName()), FStore.cipher());
    if (!stored)
        return;
    const bool upToDate = stored->entriesValid && stored->stamp.recordCount == FStore.count() &&
                          stored->stamp.table == FStore.file().stamp() && !FStore.hasPending();
    for (const StoredTag &s : stored->tags) {
        Expression expr;
        try {
            expr = Compile(s.def.expression);
        } catch (const EApolloError &) {
            continue; // a definition that no longer fits the table is dropped
        }
        const char keyType = keyTypeOf(expr.type());
        int width = s.keyWidth;
        if (keyType != 'C')
            width = fixedKeyWidth(keyType);
        else if (expr.charWidth() >= 1)
            width = qMin(expr.charWidth(), kMaxKeyWidth); // also repairs tags sized by their data
        else if (width < 1 || width > kMaxKeyWidth)
            width = kMaxKeyWidth;
        auto tag = std::make_unique<TagKeys>(s.def, keyType, width);
        bool usable = upToDate && keyType == s.keyType && width == s.keyWidth;
        if (usable) {
            tag->load(s.keys, s.recs, true);
            usable = tag->isConsistent(FStore.count());
        }
        if (!usable) {
            try {
                fillTag(*tag, expr);
            } catch (const EApolloError &) {
                continue; // a record cannot give this key (a division by 0): dropped like the above
            }
        }
        FTags.push_back(std::move(tag));
        FTagExpressions.push_back(expr);
    }
    if (FOrder > int(FTags.size()))
        FOrder = 0;
}

void DbfTable::saveIndex()
{
    if (!FActive || !FStore.file().writable() || !FStore.readable())
        return;
    const QString fileName = indexFileNameFor(FileName());
    if (FTags.empty() && !FFiles->exists(fileName))
        return;
    if (!FIndexDirty && !FStore.written())
        return;
    FStore.flushPending();
    const FileAccess::Stamp now = FStore.file().stamp();
    // Someone else wrote since we last looked: our keys may miss their changes; leave the old
    // file, whose stamp no longer matches, to be rebuilt by the next opener.
    if (!FExclusive && FStore.written() && now != FStore.knownStamp())
        return;
    writeIndexFile(*FFiles, fileName, IndexStamp{FStore.count(), now}, FTags, FStore.cipher());
    FStore.setKnownStamp(now);
    FIndexDirty = false;
    FStore.clearWritten();
}

int DbfTable::IndexTag(const QString &fileName, const QString &tagName, const QString &expression,
                       int options, bool descending, const QString &condition)
{
    requireWritable();
    if (!fileName.trimmed().isEmpty())
        throw EApolloError(
            QStringLiteral("Nur der Produktionsindex der Tabelle wird unterstützt (Datei „%1“).")
                .arg(fileName));
    if (!condition.trimmed().isEmpty())
        throw EApolloError(
            QStringLiteral("Indexbedingungen werden nicht unterstützt („%1“).").arg(condition));
    const QString name = tagName.trimmed().toUpper();
    if (name.isEmpty() || name.size() > 64)
        throw EApolloError(QStringLiteral("Ungültiger Name „%1“ für eine Indexmarke.").arg(tagName));
    Commit();
    FStore.flushPending();
    Expression expr = Compile(expression);
    const char keyType = keyTypeOf(expr.type());
    const int width = keyWidthFor(expr);
    IndexDef def{name, expression, descending, quint32(options)};
    auto tag = std::make_unique<TagKeys>(def, keyType, width);
    fillTag(*tag, expr); // a record that cannot give its key refuses the tag: nothing changes
    int number = TagArea(name);
    if (number > 0) {
        FTags[std::size_t(number - 1)] = std::move(tag);
        FTagExpressions[std::size_t(number - 1)] = expr;
    } else {
        FTags.push_back(std::move(tag));
        FTagExpressions.push_back(expr);
        number = int(FTags.size());
    }
    saveIndex();
    return number;
}

QStringList DbfTable::GetIndexNames() const
{
    QStringList names;
    for (const auto &t : FTags)
        names << t->def().name;
    return names;
}

std::vector<IndexDef> DbfTable::IndexDefs() const
{
    std::vector<IndexDef> defs;
    for (const auto &t : FTags)
        defs.push_back(t->def());
    return defs;
}

int DbfTable::TagArea(const QString &tagName) const
{
    const QString name = tagName.trimmed().toUpper();
    for (std::size_t i = 0; i < FTags.size(); ++i)
        if (FTags[i]->def().name == name)
            return int(i) + 1;
    return 0;
}

int DbfTable::SetOrder(int order)
{
    requireActive();
    if (order < 0 || order > int(FTags.size()))
        throw EApolloError(QStringLiteral("Indexreihenfolge %1 gibt es nicht.").arg(order));
    Commit();
    const int previous = FOrder;
    FOrder = order;
    FTagPos = -1;
    return previous;
}

bool DbfTable::Seek(const QString &key)
{
    requireActive();
    Commit();
    refreshShared();
    TagKeys *tag = currentTag();
    if (!tag)
        throw EApolloError(QStringLiteral("Seek braucht eine Indexreihenfolge."));
    const QByteArray k = tag->makeSearchKey(key, CodePage());
    for (qint64 i = tag->lowerBound(k.constData(), 0); i < tag->size(); ++i) {
        if (std::memcmp(tag->keyAt(i), k.constData(), std::size_t(tag->keyWidth())) != 0)
            break;
        const quint32 r = tag->recordAt(i);
        if (r <= FStore.count() && visible(r)) {
            positionAt(r);
            FTagPos = i;
            return true;
        }
    }
    setEof();
    return false;
}

void DbfTable::Reindex()
{
    requireWritable();
    Commit();
    FStore.flushPending();
    requireKey();
    // Key widths are derived anew: a tag sized by the data it was made on gets its proper width.
    // All tags are built before any is replaced: a record that cannot give a key leaves them as
    // they were.
    std::vector<std::unique_ptr<TagKeys>> tags;
    for (std::size_t i = 0; i < FTags.size(); ++i) {
        const TagKeys &old = *FTags[i];
        tags.push_back(std::make_unique<TagKeys>(old.def(), old.keyType(), keyWidthFor(FTagExpressions[i])));
        fillTag(*tags.back(), FTagExpressions[i]);
    }
    FTags = std::move(tags);
    FIndexDirty = true;
    FTagPos = -1;
    saveIndex();
}

void DbfTable::DeleteTag(const QString &tagName)
{
    requireWritable();
    const int number = TagArea(tagName);
    if (number == 0)
        throw EApolloError(QStringLiteral("Indexmarke „%1“ gibt es nicht.").arg(tagName));
    Commit();
    eraseTag(std::size_t(number - 1));
    saveIndex();
}

} // namespace kvt::dbf
