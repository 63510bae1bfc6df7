#pragma once

// In-memory INI store: sections of key=value entries, kept in the order in which they were first
// created, names compared without regard to case. It is the base of the library's settings file.
//
// Settings text rules:
// - Writing: per section a line "[name]", its entries as key=value, then one empty line.
// - Reading: lines are trimmed of blanks and control characters; empty lines and lines starting with
//   ";" are skipped; "[name]" opens a section; other lines belong to the last section (lines before
//   the first section are dropped); "key = value" is stored trimmed as "key=value", a line without
//   "=" is stored as it is. A repeated section name continues the existing section.
// - Integers are written in decimal; read as decimal with optional sign or as hexadecimal after
//   "0x", "0X" or "$"; anything else gives the default.

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class TMemIniFile
{
public:
    // Opens the store for fileName and fills it from that file when it exists (encoding chosen by
    // its byte-order mark, else the ANSI code page).
    explicit TMemIniFile(const QString &fileName);
    virtual ~TMemIniFile();

    TMemIniFile(const TMemIniFile &) = delete;
    TMemIniFile &operator=(const TMemIniFile &) = delete;

    const QString &FileName() const { return FFileName; }

    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
    void WriteString(const QString &Section, const QString &Ident, const QString &Value);
    int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
    void WriteInteger(const QString &Section, const QString &Ident, int Value);
    bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
    void WriteBool(const QString &Section, const QString &Ident, bool Value);

    bool SectionExists(const QString &Section) const;
    bool ValueExists(const QString &Section, const QString &Ident) const;
    void EraseSection(const QString &Section);
    void DeleteKey(const QString &Section, const QString &Ident);

    // Section names in their order.
    void ReadSections(QStringList &List) const;
    // The keys of a section in their order.
    void ReadSection(const QString &Section, QStringList &List) const;
    // The entries of a section as stored lines ("key=value", or the bare line).
    void ReadSectionValues(const QString &Section, QStringList &List) const;

    // The whole store as settings-text lines, and replacing the store by parsed lines.
    void GetStrings(QStringList &List) const;
    void SetStrings(const QStringList &List);
    void Clear();

    // Writes the store to FileName() as plain text in the ANSI code page.
    virtual void UpdateFile();

    // Integer text as the store reads it; false for anything else.
    static bool TryParseInteger(QStringView text, int &value);

protected:
    struct NoLoad
    {
    };
    // For derived stores that fill themselves.
    TMemIniFile(const QString &fileName, NoLoad);
    void setFileName(const QString &fileName) { FFileName = fileName; }

private:
    struct Entry
    {
        QString name; // empty for a line without "="
        QString value;
        bool hasSeparator = true;
    };
    struct Section
    {
        QString name;
        std::vector<Entry> entries;
        QHash<QString, qsizetype> index; // folded key -> entry
    };

    static QString fold(const QString &name) { return name.toCaseFolded(); }
    const Section *findSection(const QString &name) const;
    Section &sectionFor(const QString &name);
    static const Entry *findEntry(const Section &section, const QString &ident);
    static void reindex(Section &section);
    void reindexSections();
    static void addLine(Section &section, QStringView line);

    QString FFileName;
    std::vector<Section> FSections;
    QHash<QString, qsizetype> FSectionIndex; // folded name -> section
};
