#pragma once

// TApolloTable: a DBF table as a data set. The engine (DbfTable) keeps the file, the cursor, the
// index order and the filters; the data set shows the record under the engine's cursor in its
// record buffer, so both always stand on the same record. Navigation follows the engine: the
// current index order, the active bit filter, the filter expression and the hidden deleted records
// decide which records First/Next/Prior/Last visit. RecNo and Go are the engine's record numbers.
//
// Field objects by type letter: C ftString (width as size), N without decimals ftInteger up to a
// width of 9 (what a 32-bit integer always holds) else ftFloat, N with decimals and F ftFloat,
// L ftBoolean, D ftDate, M ftMemo, I ftInteger; of foreign tables T ftDateTime, B ftFloat,
// Y ftCurrency. Letters the engine cannot read become ftBytes holding the stored bytes (read-only).
// Blank numbers, dates, logicals and empty memos are null.
//
// Writing: Edit reads the record anew (a shared table may have been written by another opener),
// and Post writes only the fields changed since Edit began (or since PutRecord), so a raw record
// put with PutRecord stays byte for byte and another opener's change of other fields stays too. A
// value the engine refuses leaves the record as it was. DBF tables have no insert position: Insert
// and Append both add the record at the end (a new record refused half-way is marked deleted).
// Delete marks the record; deleted records are hidden unless ShowDeleted is set.
//
// Engine errors raise EApolloError; the data-set layer raises its own EDatabaseError.

#include "platform/data/DataSet.h"
#include "platform/dbf/DbfTable.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

class TStringList;

enum class TIndexOption : quint8
{
    ixPrimary = 0x01,
    ixUnique = 0x02,
    ixDescending = 0x04,
    ixCaseInsensitive = 0x08,
};
Q_DECLARE_FLAGS(TIndexOptions, TIndexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TIndexOptions)

// One index tag of the table's production index, as the data set describes it.
class TIndexDef
{
public:
    TIndexDef(const QString &name, const QString &expression, TIndexOptions options)
        : FName(name), FExpression(expression), FOptions(options)
    {}
    const QString &Name() const { return FName; }
    const QString &Expression() const { return FExpression; }
    TIndexOptions Options() const { return FOptions; }

private:
    QString FName;
    QString FExpression;
    TIndexOptions FOptions;
};

class TApolloTable : public TDataSet
{
public:
    explicit TApolloTable(QObject *owner = nullptr);
    ~TApolloTable() override;

    // Where the table's files are; the machine's own files unless a test injects others. Only
    // while closed.
    kvt::dbf::FileSystem &FileSystem() const { return *FFiles; }
    void setFileSystem(kvt::dbf::FileSystem &files);

    // --- identity (the table is the file TableName in the directory DatabaseName)
    QString DatabaseName() const { return FTable->DatabaseName(); }
    void setDatabaseName(const QString &name) { FTable->setDatabaseName(name); }
    QString TableName() const { return FTable->TableName(); }
    void setTableName(const QString &name) { FTable->setTableName(name); }
    // The table file with its directory (".dbf" added to a name without extension).
    QString FileName() const { return FTable->FileName(); }
    // The open table's directory with a trailing path delimiter.
    QString DataPath() const { return FTable->DataPath(); }
    bool Exclusive() const { return FTable->Exclusive(); }
    void setExclusive(bool exclusive) { FTable->setExclusive(exclusive); }
    bool ReadOnly() const { return FTable->ReadOnly(); }
    void setReadOnly(bool readOnly) { FTable->setReadOnly(readOnly); }
    // The only table type there is: 2, FoxPro.
    int TableType() const { return kvt::dbf::ttSXFOX; }
    // Raises the engine's EApolloError when the table is not open.
    void RequireOpen() const;

    // --- encryption
    bool IsEncrypted(int area = 0) const;
    QString Password() const { return FTable->Password(); }
    // The key for reading and writing enciphered records; an empty text removes it.
    void SetPassword(const QString &password);

    // --- navigation (each posts a pending edit first, like every data-set move)
    void GoTop() { First(); }
    void GoBottom() { Last(); }
    // Moves to record number recNo whatever order and filters say; a number outside the table
    // leaves no current record (Eof).
    void Go(int recNo);
    // Number of records in the file, deleted and filtered ones included.
    int QueryRecCount() const;

    // --- locks
    bool RLock(int recNo);
    // 0 releases every record lock of this table.
    void Unlock(int recNo);
    bool IsLocked(int recNo) const;

    // --- structure (per engine field; names without regard to case)
    int EngineFieldCount() const;
    QString FieldName(int fieldNo) const; // 1-based
    QString FieldType(const QString &name) const;
    int FieldWidth(const QString &name) const;
    int FieldDecimals(const QString &name) const;
    int FieldPos(const QString &name) const; // 0 when the table has no such field
    std::vector<TIndexDef> IndexDefs() const;
    void GetIndexNames(QStringList &list) const;
    void GetIndexNames(TStringList &list) const;

    // --- files
    // An empty table of the same structure, code page and encryption, with or without the tags.
    void CopyStructure(const QString &fileName, bool withTags = true);
    // One record per field: FIELD_NAME, FIELD_TYPE, FIELD_LEN, FIELD_DEC.
    void CopyStructureExtended(const QString &fileName);
    // A new table from a structure-extended table; options carry code page, password, memo block
    // size and tags (CreationOptions of the table to be copied).
    void CreateFrom(const QString &fileName, const QString &structureFile, int tableType = kvt::dbf::ttSXFOX,
                    const kvt::dbf::CreateOptions &options = {});
    kvt::dbf::CreateOptions CreationOptions() const;
    // Appends every record of another table (fields by name); scope selects source records.
    void AppendFrom(const QString &fileName, int tableType = kvt::dbf::ttSXFOX,
                    const QString &scope = QString(), const QString &sourcePassword = QString());
    // Rebuilds every tag (needs Exclusive for nothing, but a writable table).
    void Reindex();
    // Removes deleted records; needs Exclusive.
    void Pack();
    // Creates or replaces a tag of the production index; fileName and condition must be empty.
    int IndexTag(const QString &fileName, const QString &tagName, const QString &expression, int options,
                 bool descending, const QString &condition = QString());

    // --- index order and search
    int TagArea(const QString &tagName) const; // 0 when there is no such tag
    // 0: natural record order. The current record stays; returns the previous order.
    int SetOrder(int order);
    int IndexOrd() const;
    // True when a key equal to the text exists in the current order; then the record is current,
    // else there is none (Eof).
    bool Seek(const QString &key);
    // One key field without partial keys searches in the engine; everything else as the base.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = {}) override;

    // --- records
    // The field's text as stored: a character field padded with blanks to its width.
    QString GetString(const QString &name) const;
    // An xBase expression evaluated on the current record, as text.
    QString EvalString(const QString &expression) const;
    int RecSize() const;
    // The current record as stored (deciphered), deletion flag first.
    QByteArray ApolloGetRecord() const;
    // In edit state: overwrites the current record byte for byte and writes it at once; the data
    // set shows the new values and Post keeps them. With source, memo references are read in the
    // source's memo file and the memos copied into this table's.
    void PutRecord(const QByteArray &record);
    void PutRecord(const QByteArray &record, TApolloTable &source);
    // Appends a blank record at once and makes it current (no insert state, no events).
    void AppendBlank();
    bool ShowDeleted() const { return FTable->ShowDeleted(); }
    void setShowDeleted(bool show);

    // --- filters (they steer the following moves; the current record stays)
    QString DBFilter() const { return FTable->DBFilter(); }
    // A logical xBase expression; an empty text removes it.
    void SetFilter(const QString &expression);
    int RYOFilterCreate();
    void RYOFilterSetBit(int handle, int recNo, bool on);
    void RYOFilterActivate(int handle, int mode); // mode 1 activates, 0 deactivates
    void RYOFilterDestroy(int handle);

    // The engine itself, for what the data set does not pass on.
    kvt::dbf::DbfTable &Engine() const { return *FTable; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FTable->Active(); }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer &buffer, TGetMode mode) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void SetRecNo(int value) override;
    void InternalGotoBookmark(const TBookmark &bookmark) override;
    bool GetCanModify() const override;

private:
    // How one engine field reaches its buffer slot.
    enum class SlotKind : quint8
    {
        Text,
        Integer,
        Float,
        Logical,
        Date,
        DateTime,
        Memo,
        Raw
    };
    struct Slot
    {
        int fieldNo; // engine field number, 1-based
        SlotKind kind;
    };

    // Crack positions of the data set that the engine does not have.
    enum class Crack : quint8
    {
        None,
        BeforeFirst,
        AfterLast
    };

    static QVariant engineValue(SlotKind kind, const QVariant &bufferValue);
    void describeFields(const kvt::dbf::DbfTable &table);
    void readCurrent(TRecordBuffer &buffer);
    void writeChanged(const TRecordBuffer &from, const TRecordBuffer &baseline);
    // Runs an engine move as a data-set scroll and shows its result.
    template <typename Move> auto scroll(Move move);

    kvt::dbf::FileSystem *FFiles;
    std::unique_ptr<kvt::dbf::DbfTable> FTable;
    std::vector<Slot> FSlots;
    Crack FCrack = Crack::None;
    // The values Post compares the buffer with: those at Edit, or after PutRecord.
    TRecordBuffer FBaseline;
};
