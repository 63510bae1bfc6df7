/*
 * Wraps a QStringList in a QObject and routes each change through changing() and changed(), which
 * call the OnChanging and OnChange handlers unless BeginUpdate has raised the update count. Index
 * checks throw EListError, lookups by text or by name follow the case-sensitivity flag, and
 * name=value access splits each line at FNameValueSeparator. Text, delimited and comma forms turn
 * the whole list into one string and back. Each of their setters replaces the list through Assign,
 * so the replacement counts as a single change.
 */
#include "platform/rtl/StringList.h"

#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QScopeGuard>

#include <algorithm>

TStringList::TStringList(QObject *owner) : QObject(owner) {}

TStringList::TStringList(const QStringList &items, QObject *owner) : QObject(owner), FItems(items) {}

TStringList::~TStringList() = default;

void TStringList::checkIndex(int index) const
{
    // The message names the index that was rejected.
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
}

// The handler is called through a copy: it may replace itself while it runs (a handler that
// detaches itself, rewrites the list and attaches itself again).
void TStringList::changing()
{
    if (FUpdateCount == 0 && FOnChanging) {
        const TNotifyEvent handler = FOnChanging;
        handler(this);
    }
}

void TStringList::changed()
{
    if (FUpdateCount == 0 && FOnChange) {
        const TNotifyEvent handler = FOnChange;
        handler(this);
    }
}

Qt::CaseSensitivity TStringList::caseSensitivity() const
{
    return FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

const QString &TStringList::Strings(int index) const
{
    checkIndex(index);
    // Returns a reference into FItems; a later change to the list can leave it dangling.
    return FItems.at(index);
}

void TStringList::setStrings(int index, const QString &value)
{
    checkIndex(index);
    changing();
    FItems[index] = value;
    changed();
}

int TStringList::Add(const QString &text)
{
    changing();
    FItems.append(text);
    changed();
    // The returned index is that of the appended item.
    return Count() - 1;
}

void TStringList::AddStrings(const QStringList &items)
{
    // Adding nothing sends no notification.
    if (items.isEmpty())
        return;
    changing();
    FItems.append(items);
    changed();
}

void TStringList::Insert(int index, const QString &text)
{
    // An index equal to Count() is allowed and appends the item.
    if (index < 0 || index > Count())
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
    changing();
    FItems.insert(index, text);
    changed();
}

void TStringList::Delete(int index)
{
    checkIndex(index);
    changing();
    FItems.removeAt(index);
    changed();
}

void TStringList::Clear()
{
    // Clearing an empty list sends no notification.
    if (FItems.isEmpty())
        return;
    changing();
    FItems.clear();
    changed();
}

void TStringList::Exchange(int index1, int index2)
{
    checkIndex(index1);
    checkIndex(index2);
    changing();
    FItems.swapItemsAt(index1, index2);
    changed();
}

void TStringList::Move(int curIndex, int newIndex)
{
    // Equal indices return before any check, so Move(99, 99) on a short list does not throw.
    if (curIndex == newIndex)
        return;
    checkIndex(curIndex);
    checkIndex(newIndex);
    changing();
    FItems.move(curIndex, newIndex);
    changed();
}

void TStringList::Sort()
{
    changing();
    const Qt::CaseSensitivity cs = caseSensitivity();
    // A stable sort keeps items that compare equal, e.g. "a" and "A" when case is ignored, in
    // their previous order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [cs](const QString &a, const QString &b) { return QString::compare(a, b, cs) < 0; });
    changed();
}

void TStringList::Assign(const QStringList &source)
{
    changing();
    FItems = source;
    changed();
}

void TStringList::Assign(const TStringList &source)
{
    // Assigning a list to itself returns at once and sends no notification.
    if (&source != this)
        Assign(source.FItems);
}

int TStringList::IndexOf(const QString &text) const
{
    const Qt::CaseSensitivity cs = caseSensitivity();
    for (int i = 0; i < Count(); ++i)
        if (FItems.at(i).compare(text, cs) == 0)
            return i;
    return -1;
}

QString TStringList::Names(int index) const
{
    const QString &line = Strings(index);
    // The split is at the first separator, so "a=b=c" has name "a" and value "b=c"; a line without
    // a separator has an empty name and value.
    const qsizetype sep = line.indexOf(FNameValueSeparator);
    return sep < 0 ? QString() : line.left(sep);
}

QString TStringList::ValueFromIndex(int index) const
{
    const QString &line = Strings(index);
    const qsizetype sep = line.indexOf(FNameValueSeparator);
    return sep < 0 ? QString() : line.mid(sep + 1);
}

int TStringList::IndexOfName(const QString &name) const
{
    const Qt::CaseSensitivity cs = caseSensitivity();
    for (int i = 0; i < Count(); ++i) {
        const QString &line = FItems.at(i);
        const qsizetype sep = line.indexOf(FNameValueSeparator);
        // A line without a separator never matches, not even an empty name.
        if (sep >= 0 && QStringView(line).left(sep).compare(name, cs) == 0)
            return i;
    }
    return -1;
}

QString TStringList::Values(const QString &name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : ValueFromIndex(i);
}

void TStringList::setValues(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    // An empty value deletes the first line with that name; if there is none, nothing happens.
    if (value.isEmpty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    const QString line = name + FNameValueSeparator + value;
    if (i >= 0)
        setStrings(i, line);
    else
        Add(line);
}

QString TStringList::Text() const
{
    return kvt::joinLinesCrLf(FItems);
}

void TStringList::setText(const QString &text)
{
    Assign(kvt::splitLines(text));
}

QString TStringList::DelimitedText() const
{
    QStringList parts;
    parts.reserve(FItems.size());
    for (const QString &item : FItems) {
        bool needsQuote = item.contains(FDelimiter) || item.contains(FQuoteChar);
        if (!FStrictDelimiter)
            needsQuote = needsQuote ||
                         std::any_of(item.begin(), item.end(), [](QChar c) { return c.unicode() <= 32; });
        if (!needsQuote) {
            parts.append(item);
            continue;
        }
        QString quoted = item;
        quoted.replace(FQuoteChar, QString(2, FQuoteChar));
        parts.append(FQuoteChar + quoted + FQuoteChar);
    }
    return parts.join(FDelimiter);
}

void TStringList::setDelimitedText(const QString &text)
{
    QStringList items;
    const auto isBreak = [this](QChar c) {
        return c == FDelimiter || (!FStrictDelimiter && c.unicode() <= 32);
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Leading blanks are skipped in the non-strict mode, except that a delimiter that is itself a
    // blank still counts as a delimiter.
    if (!FStrictDelimiter)
        while (i < n && text.at(i).unicode() <= 32 && text.at(i) != FDelimiter)
            ++i;
    while (i < n) {
        QString item;
        if (text.at(i) == FQuoteChar) {
            ++i;
            while (i < n) {
                if (text.at(i) == FQuoteChar) {
                    // A doubled quote inside a quoted item stands for one quote character; a
                    // single quote ends the quoted part.
                    if (i + 1 < n && text.at(i + 1) == FQuoteChar) {
                        item += FQuoteChar;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
            // text after the closing quote up to the next break belongs to the item
            while (i < n && !isBreak(text.at(i)))
                item += text.at(i++);
        } else {
            while (i < n && !isBreak(text.at(i)))
                item += text.at(i++);
        }
        items.append(item);
        if (!FStrictDelimiter)
            while (i < n && text.at(i).unicode() <= 32 && text.at(i) != FDelimiter)
                ++i;
        // The delimiter is consumed here, so "a,,b" gives "a", "", "b".
        if (i < n && text.at(i) == FDelimiter) {
            ++i;
            if (!FStrictDelimiter)
                while (i < n && text.at(i).unicode() <= 32 && text.at(i) != FDelimiter)
                    ++i;
            if (i == n)
                items.append(QString()); // a trailing delimiter ends an empty item
        }
    }
    Assign(items);
}

QString TStringList::CommaText() const
{
    // The copy carries this list's items and strict flag but not its delimiter or quote character,
    // so its constructor's defaults apply.
    TStringList copy(FItems);
    copy.setStrictDelimiter(FStrictDelimiter);
    return copy.DelimitedText();
}

void TStringList::setCommaText(const QString &text)
{
    const QChar delimiter = FDelimiter;
    const QChar quote = FQuoteChar;
    // The guard restores the delimiter and quote even when setDelimitedText throws, for example
    // from a change handler.
    const auto restore = qScopeGuard([&] {
        FDelimiter = delimiter;
        FQuoteChar = quote;
    });
    FDelimiter = QLatin1Char(',');
    FQuoteChar = QLatin1Char('"');
    setDelimitedText(text);
}

void TStringList::LoadFromFile(const QString &fileName)
{
    setText(kvt::readTextFile(fileName).text);
}

void TStringList::SaveToFile(const QString &fileName) const
{
    // Writes Text(), joined with CR LF, in the ANSI code page.
    kvt::writeFileBytes(fileName, kvt::toAnsi(Text()));
}

void TStringList::BeginUpdate()
{
    // Only the outermost BeginUpdate sends the OnChanging notification; nested calls only raise
    // the count.
    if (FUpdateCount == 0)
        changing();
    ++FUpdateCount;
}

void TStringList::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
    if (FUpdateCount == 0)
        return;
    // The outermost EndUpdate sends one OnChange notification, even if nothing changed in between.
    if (--FUpdateCount == 0)
        changed();
}
