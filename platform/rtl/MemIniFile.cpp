/*
 * Keeps sections in a vector in the order they were created, with a hash from case-folded name to
 * vector position; each section holds its entries the same way, with a hash from folded key to the
 * first entry with that key. Reads go through the hashes. WriteString updates an entry in place or
 * appends one, SetStrings parses lines through sectionFor and addLine, and GetStrings and
 * UpdateFile write the vectors back out in order. An erase shifts every later position, so the
 * affected hash is rebuilt right after it by reindexSections or reindex.
 */
#include "platform/rtl/MemIniFile.h"

#include "platform/rtl/AnsiText.h"

#include <QFileInfo>

#include <limits>

TMemIniFile::TMemIniFile(const QString &fileName) : FFileName(fileName)
{
    // A missing file, or a path naming a directory, leaves the store empty without error; the name
    // is still kept for UpdateFile.
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile())
        SetStrings(kvt::splitLines(kvt::readTextFile(fileName).text));
}

TMemIniFile::TMemIniFile(const QString &fileName, NoLoad) : FFileName(fileName) {}

TMemIniFile::~TMemIniFile() = default;

const TMemIniFile::Section *TMemIniFile::findSection(const QString &name) const
{
    auto it = FSectionIndex.constFind(fold(name));
    // The pointer points into FSections and stays valid only until that vector changes (push_back
    // or erase).
    return it == FSectionIndex.constEnd() ? nullptr : &FSections[it.value()];
}

TMemIniFile::Section &TMemIniFile::sectionFor(const QString &name)
{
    const QString key = fold(name);
    auto it = FSectionIndex.constFind(key);
    if (it != FSectionIndex.constEnd())
        return FSections[it.value()];
    // The position is recorded before push_back, so it equals the new section's index; the
    // spelling of the first call becomes the section's stored name.
    FSectionIndex.insert(key, qsizetype(FSections.size()));
    FSections.push_back(Section{name, {}, {}});
    return FSections.back();
}

const TMemIniFile::Entry *TMemIniFile::findEntry(const Section &section, const QString &ident)
{
    auto it = section.index.constFind(fold(ident));
    return it == section.index.constEnd() ? nullptr : &section.entries[it.value()];
}

void TMemIniFile::reindex(Section &section)
{
    // Walk backwards: insert() replaces, so the first occurrence of a key stays indexed.
    section.index.clear();
    // For entries "a=1" and "A=2", walking from the end inserts position 1 and then overwrites it
    // with 0, matching what addLine indexed; lines without "=" are never indexed.
    for (qsizetype i = qsizetype(section.entries.size()) - 1; i >= 0; --i) {
        const Entry &e = section.entries[i];
        if (e.hasSeparator)
            section.index.insert(fold(e.name), i);
    }
}

void TMemIniFile::reindexSections()
{
    FSectionIndex.clear();
    for (qsizetype i = qsizetype(FSections.size()) - 1; i >= 0; --i)
        FSectionIndex.insert(fold(FSections[i].name), i);
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    const TMemIniFile::Section *section = findSection(Section);
    if (!section)
        return Default;
    const Entry *entry = findEntry(*section, Ident);
    return entry ? entry->value : Default;
}

void TMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    TMemIniFile::Section &section = sectionFor(Section);
    const QString key = fold(Ident);
    auto it = section.index.constFind(key);
    // An existing entry takes both the new value and this call's spelling of the key, so writing
    // "Key" over "key" saves "Key".
    if (it != section.index.constEnd()) {
        Entry &entry = section.entries[it.value()];
        entry.name = Ident;
        entry.value = Value;
        return;
    }
    section.index.insert(key, qsizetype(section.entries.size()));
    section.entries.push_back(Entry{Ident, Value, true});
}

bool TMemIniFile::TryParseInteger(QStringView text, int &value)
{
    qsizetype pos = 0;
    bool negative = false;
    // Only one sign is taken, and it comes before any hex prefix: "-$1" is accepted, "$-1" is not.
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    bool hex = false;
    if (pos < text.size() && text[pos] == u'$') {
        hex = true;
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == u'0' &&
               (text[pos + 1] == u'x' || text[pos + 1] == u'X')) {
        hex = true;
        pos += 2;
    }
    // A sign or prefix with no digits after it, or empty text, is rejected; blanks are not
    // skipped.
    if (pos >= text.size())
        return false;
    quint64 magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + quint64(digit);
        // Checking after every digit stops the quint64 from overflowing; "4294967296" is rejected.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // Hexadecimal text covers the 32-bit pattern: $FFFFFFFF is -1.
        const int bits = int(quint32(magnitude));
        value = negative ? -bits : bits;
        return true;
    }
    // Decimal text keeps the int range: "-2147483648" is accepted, "2147483648" is rejected.
    const qint64 signedValue = negative ? -qint64(magnitude) : qint64(magnitude);
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return false;
    value = int(signedValue);
    return true;
}

int TMemIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
    const TMemIniFile::Section *section = findSection(Section);
    const Entry *entry = section ? findEntry(*section, Ident) : nullptr;
    int value = 0;
    // Text that does not parse gives Default rather than 0.
    if (entry && TryParseInteger(entry->value, value))
        return value;
    return Default;
}

void TMemIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TMemIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    // Any nonzero integer is true, e.g. "2" or "$10"; text such as "yes" does not parse and gives
    // Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TMemIniFile::SectionExists(const QString &Section) const
{
    return findSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    const TMemIniFile::Section *section = findSection(Section);
    return section && findEntry(*section, Ident);
}

void TMemIniFile::EraseSection(const QString &Section)
{
    auto it = FSectionIndex.constFind(fold(Section));
    if (it == FSectionIndex.constEnd())
        return;
    // Erasing shifts the positions of later sections, so the whole name index is rebuilt.
    FSections.erase(FSections.begin() + it.value());
    reindexSections();
}

void TMemIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    auto sit = FSectionIndex.constFind(fold(Section));
    if (sit == FSectionIndex.constEnd())
        return;
    TMemIniFile::Section &section = FSections[sit.value()];
    auto eit = section.index.constFind(fold(Ident));
    if (eit == section.index.constEnd())
        return;
    // Only the first entry with the key is removed. After reindex a repeated key further down
    // becomes the indexed one, so ReadString then returns that value.
    section.entries.erase(section.entries.begin() + eit.value());
    reindex(section);
}

void TMemIniFile::ReadSections(QStringList &List) const
{
    List.clear();
    for (const Section &section : FSections)
        List.append(section.name);
}

void TMemIniFile::ReadSection(const QString &Section, QStringList &List) const
{
    List.clear();
    if (const TMemIniFile::Section *section = findSection(Section))
        for (const Entry &e : section->entries)
            if (e.hasSeparator)
                List.append(e.name);
}

void TMemIniFile::ReadSectionValues(const QString &Section, QStringList &List) const
{
    List.clear();
    if (const TMemIniFile::Section *section = findSection(Section))
        for (const Entry &e : section->entries)
            List.append(e.hasSeparator ? e.name + QLatin1Char('=') + e.value : e.value);
}

void TMemIniFile::GetStrings(QStringList &List) const
{
    List.clear();
    for (const Section &section : FSections) {
        List.append(QLatin1Char('[') + section.name + QLatin1Char(']'));
        for (const Entry &e : section.entries)
            List.append(e.hasSeparator ? e.name + QLatin1Char('=') + e.value : e.value);
        // Every section, the last one included, is followed by one empty line.
        List.append(QString());
    }
}

void TMemIniFile::addLine(Section &section, QStringView line)
{
    // The line is split at its first "=", so "a=b=c" gives key "a" and value "b=c".
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
        section.entries.push_back(Entry{QString(), line.toString(), false});
        return;
    }
    Entry entry{kvt::trimControl(line.left(eq)).toString(), kvt::trimControl(line.mid(eq + 1)).toString(),
                true};
    const QString key = fold(entry.name);
    if (!section.index.contains(key)) // a repeated key is kept as a line; reading finds the first
        section.index.insert(key, qsizetype(section.entries.size()));
    section.entries.push_back(std::move(entry));
}

void TMemIniFile::SetStrings(const QStringList &List)
{
    Clear();
    Section *current = nullptr;
    for (const QString &raw : List) {
        const QStringView line = kvt::trimControl(QStringView(raw));
        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.front() == u'[' && line.back() == u']' && line.size() >= 2) {
            // The name inside the brackets is trimmed again: "[ Main ]" opens "Main", and "[]"
            // opens a section with an empty name.
            current = &sectionFor(kvt::trimControl(line.mid(1, line.size() - 2)).toString());
            continue;
        }
        if (current)
            addLine(*current, line);
    }
}

void TMemIniFile::Clear()
{
    FSections.clear();
    FSectionIndex.clear();
}

void TMemIniFile::UpdateFile()
{
    QStringList lines;
    GetStrings(lines);
    // Lines are joined with CR LF and converted to the ANSI code page before the file is written.
    kvt::writeFileBytes(FFileName, kvt::toAnsi(kvt::joinLinesCrLf(lines)));
}
