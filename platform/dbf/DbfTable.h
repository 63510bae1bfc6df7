#pragma once

// The DBF engine: one open table with its memo file and production index, a current record, an
// optional index order and filters. Operation names follow the data-set layer that wraps it.
// DbfTable is the one entry point; behind it RecordStore holds the file and its records,
// TableLocks the locks, RecordFilters what hides records, and the index tags live in DbfIndex.
// Its own code is split by concern: DbfTable.cpp (identity, opening, creation, table files),
// DbfTableRecords.cpp, DbfTableNavigation.cpp, DbfTableExpressions.cpp, DbfTableIndex.cpp and
// DbfTableStructure.cpp.
//
// Writing: field values change the current record in memory; the record is written when the
// cursor moves, on Commit, Close or Flush. Deleting writes at once. With Exclusive, appended
// records are gathered and written in blocks (and the header with them) on Flush or Close; shared
// openers write every append at once under an append lock, so all openers see it.
//
// The index file is written on Flush and Close. An opener that finds the table changed by someone
// else (its size or time stamp moved) reloads the index file, or rebuilds the tags when that file
// is older than the table.
//
// Durability: what the process killed at any moment keeps (tests/reliability kills it at every
// file operation):
// - Shared appends: the record is in the file, blank, when AppendBlank returns, and with its values
//   once committed; the header's count is written after the record, so a kill leaves every
//   committed record and at most one more (blank or filled). The blank record is not locked:
//   lock it before filling it when others may edit it.
// - Exclusive appends are gathered: those not yet written by Flush, Close or a full block are lost.
// - Edits are written when the record is committed; uncommitted changes are lost. A record is
//   written in one call, which a kill can cut only where the record crosses a 4 KiB page of the
//   file. A new memo text goes to new blocks of the memo file (later texts of the same change
//   reuse them), never over the memo the record in the file refers to: until the record is
//   committed, it and its memo stay as they were for every opener, also when the change is
//   refused or the process killed. The old memo's blocks stay unused until Pack.
// - Pack leaves the old table (with its deleted records) or the packed one, never a mix: the next
//   opener finishes a pack that passed its commit point and drops one that did not.
// - CreateTable (so CopyStructure and CreateFrom) over an existing table leaves the old table with
//   its memos or the new one; RenameTable keeps one complete set of files under one of the two
//   names; a structure change made of these (copy, rename to a backup, create, AppendFrom) keeps
//   every record in the table or its backup.
// - The index file is written aside (under a name of each opener's own, as several shared
//   openers may write it at once) and renamed into place, so it is old or new; one older than
//   the table is rebuilt by the next opener, so tags always agree with the records.
// - A kill may leave files being written aside ("*.tmp~") beside the table.
// Against a power failure only Pack and the files written aside are flushed to disk before they
// take their names; records and the header are left to the operating system's cache.

#include "platform/dbf/DbfExpression.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfIndex.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/FileAccess.h"
#include "platform/dbf/RecordFilters.h"
#include "platform/dbf/RecordStore.h"
#include "platform/dbf/TableLocks.h"

#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

namespace kvt::dbf {

// Table type 2: the FoxPro flavour, the only type this engine creates.
constexpr int ttSXFOX = 2;

struct CreateOptions
{
    int codePage = 1252;
    QString password; // not empty: records and memos are enciphered
    int memoBlockSize = 64;
    std::vector<IndexDef> tags;
};

class DbfTable : private ExpressionContext
{
public:
    // files: where the table's files are; the machine's own files unless a test says otherwise.
    explicit DbfTable(FileSystem &files = FileSystem::posix());
    DbfTable(const QString &databaseName, const QString &tableName, FileSystem &files = FileSystem::posix());
    ~DbfTable() override;
    DbfTable(const DbfTable &) = delete;
    DbfTable &operator=(const DbfTable &) = delete;

    // ---- identity and opening ----
    const QString &DatabaseName() const { return FDatabaseName; }
    void setDatabaseName(const QString &name);
    const QString &TableName() const { return FTableName; }
    void setTableName(const QString &name);
    bool Exclusive() const { return FExclusive; }
    void setExclusive(bool exclusive);
    // Open for reading only; a table whose file cannot be written opens read-only by itself.
    bool ReadOnly() const { return FReadOnly || (FActive && !FStore.file().writable()); }
    void setReadOnly(bool readOnly);
    QString FileName() const;
    QString DataPath() const;

    void Open();
    void Close();
    bool Active() const { return FActive; }
    // Writes pending records, the header and the index.
    void Flush();

    // Creates a FoxPro table (and its FPT when it has memo fields) with an empty production index.
    // Refuses while another opener holds the file.
    // Options with tags create them on the new table.
    static void CreateTable(const QString &fileName, std::vector<FieldDef> fields,
                            const CreateOptions &options = {}, FileSystem &files = FileSystem::posix());
    // Creates a table from a structure-extended table (FIELD_NAME, FIELD_TYPE, FIELD_LEN, FIELD_DEC).
    // Code page 0 in the options takes the structure table's code page.
    static void CreateFrom(const QString &fileName, const QString &structureFile, int tableType = ttSXFOX,
                           const CreateOptions &options = {}, FileSystem &files = FileSystem::posix());
    // Moves a table with its memo and index files to a new name (a backup name such as
    // KUNDEN.DBF.bak included, whose memo file is then KUNDEN.DBF.fpt). Refuses while the table is
    // open anywhere or the new name is taken.
    static void RenameTable(const QString &from, const QString &to, FileSystem &files = FileSystem::posix());
    // Deletes a table with its memo and index files; refuses while the table is open anywhere.
    static void DeleteTable(const QString &fileName, FileSystem &files = FileSystem::posix());
    // True while any table object, in this or another process, has the table open.
    static bool IsOpenElsewhere(const QString &fileName, FileSystem &files = FileSystem::posix());
    // What a copy of the open table needs to be made alike: code page, password, memo block size
    // and index definitions.
    CreateOptions CreationOptions() const;

    // ---- encryption ----
    bool IsEncrypted(int = 0) const;
    const QString &Password() const { return FPassword; }
    // The key for reading and writing enciphered records; an empty text removes it.
    void SetPassword(const QString &password);

    // ---- structure ----
    int FieldCount() const { return int(FStore.fields().size()); }
    const std::vector<FieldDef> &Fields() const { return FStore.fields(); }
    QString FieldName(int fieldNo) const;    // 1-based
    int FieldPos(const QString &name) const; // 1-based, 0 when there is no such field
    QString FieldType(const QString &name) const;
    QString FieldType(int fieldNo) const;
    int FieldWidth(const QString &name) const;
    int FieldWidth(int fieldNo) const;
    int FieldDecimals(const QString &name) const;
    int FieldDecimals(int fieldNo) const;
    int CodePage() const { return FStore.codePage(); }
    DbfFlavour Flavour() const { return FStore.flavour(); }
    quint8 Version() const { return FStore.header().version; }

    // An empty table of the same structure, code page and encryption; withTags false leaves out
    // the index tags.
    void CopyStructure(const QString &fileName, bool withTags = true);
    void CopyStructureExtended(const QString &fileName);
    // Appends every record of another table (fields matched by name, deletion marks kept, memos
    // copied, tags maintained). A scope expression, when given, selects the source records. An
    // enciphered source is read with sourcePassword (empty: this table's password) and is refused
    // by a table that is not enciphered itself.
    void AppendFrom(const QString &fileName, int tableType = ttSXFOX, const QString &scope = QString(),
                    const QString &sourcePassword = QString());

    // ---- records and navigation ----
    quint32 QueryRecCount();
    quint32 RecNo() const { return FEof ? FStore.count() + 1 : FRecNo; }
    bool Go(quint32 recNo);
    void GoTop();
    void GoBottom();
    void Skip(qint64 count = 1);
    void First() { GoTop(); }
    void Last() { GoBottom(); }
    void Next() { Skip(1); }
    void Prior() { Skip(-1); }
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }

    QVariant GetValue(int fieldNo);
    QVariant GetValue(const QString &name);
    void SetValue(int fieldNo, const QVariant &value);
    void SetValue(const QString &name, const QVariant &value);
    QString GetString(const QString &name);
    QString GetString(int fieldNo);
    bool IsBlank(int fieldNo);

    void Commit();
    bool Modified() const { return FDirty; }
    void AppendBlank();
    bool Deleted();
    void Delete();
    void Recall();
    // Removes deleted records and unused memo space; needs Exclusive.
    void Pack();

    int RecSize() const { return FStore.recordLength(); }
    // The current record as raw bytes, deciphered.
    QByteArray ApolloGetRecord();
    // Overwrites the current record byte for byte; memo references are taken as they stand.
    void PutRecord(const QByteArray &record);
    // The same for a record read from `source` (of the same layout): its memos are copied from the
    // source's memo file into this table's.
    void PutRecord(const QByteArray &record, DbfTable &source);

    // ---- expressions ----
    Expression Compile(const QString &expression) const;
    XValue Evaluate(const QString &expression);
    QString EvalString(const QString &expression);

    // ---- index tags ----
    // Creates or replaces a tag of the production index and returns its number. fileName and
    // condition must be empty; options are stored as given.
    int IndexTag(const QString &fileName, const QString &tagName, const QString &expression, int options,
                 bool descending, const QString &condition = QString());
    QStringList GetIndexNames() const;
    std::vector<IndexDef> IndexDefs() const;
    int TagArea(const QString &tagName) const; // 1-based, 0 when there is no such tag
    int SetOrder(int order);                   // returns the previous order
    int IndexOrd() const { return FOrder; }
    bool Seek(const QString &key);
    void Reindex();
    void DeleteTag(const QString &tagName);

    // ---- locks ----
    bool RLock(quint32 recNo);
    void Unlock(quint32 recNo); // 0: every record lock of this table
    bool IsLocked(quint32 recNo) const { return FLocks.isLocked(recNo); }

    // ---- filters ----
    int RYOFilterCreate();
    void RYOFilterSetBit(int handle, quint32 recNo, bool on);
    void RYOFilterActivate(int handle, int mode); // mode 1 activates, 0 deactivates
    void RYOFilterDestroy(int handle);
    void SetFilter(const QString &expression);
    QString DBFilter() const { return FFilters.text(); }
    bool ShowDeleted() const { return FFilters.showDeleted(); }
    void setShowDeleted(bool show);

    // First record in the current order from the top whose field equals value; a miss leaves the
    // cursor where it was.
    bool Locate(const QString &fieldName, const QVariant &value, bool caseInsensitive);

    // ---- readers of whole tables (exports) ----
    // Visits the records that GoTop and Skip(1) reach (current order, filter and deleted records
    // as set), each as its bytes in the clear, valid during the call. Reads in blocks also for a
    // shared opener, so that a whole table costs few system calls; the cursor ends at the end.
    void ScanRecords(const std::function<void(const char *record)> &visit);
    // The stored bytes (table code page) of the memo that field fieldNo of record refers to, into
    // bytes (its buffer is kept).
    void MemoBytes(int fieldNo, const char *record, QByteArray &bytes);

private:
    // ExpressionContext (DbfTableExpressions.cpp)
    int resolveField(const QString &alias, const QString &name, XType &type) const override;
    XValue fieldValue(int index) const override;
    int fieldWidth(int index) const override;
    quint32 recordNumber() const override { return FEvalRecNo; }
    bool recordDeleted() const override;
    // Evaluates expr with field values, RECNO() and DELETED() taken from record.
    XValue evaluateOn(const Expression &expr, const QByteArray &record, quint32 recNo);

    // checks and errors (DbfTable.cpp)
    void requireActive() const;
    void requireClosed() const;
    void requireWritable() const;
    void requireExclusive(const QString &operation) const;
    void requireKey() const;
    const FieldDef &field(int fieldNo) const;
    [[noreturn, gnu::cold, gnu::noinline]] void badField(int fieldNo) const;
    int fieldIndex(const QString &name) const;
    QString tableError(const QString &what) const;

    // opening (DbfTable.cpp)
    std::unique_ptr<FileAccess> openLocked(const QString &path, bool writable);
    void resetState();
    void closeFiles();

    // records (DbfTableRecords.cpp)
    QByteArray plainRecord(quint32 recNo);
    void ensureLoaded();
    void loadBlank();
    void appendRecord(const QByteArray &plain);
    void beginChange();
    // The memo block of field f that the current change wrote itself and the record still refers
    // to (0: none): the only blocks a new text of the field may be written over.
    quint32 reusableMemoBlock(const FieldDef &f) const;
    void noteChangeMemo(const FieldDef &f, quint64 block);
    void refreshShared();

    // navigation (DbfTableNavigation.cpp)
    bool visible(quint32 recNo);
    void positionAt(quint32 recNo);
    void setEof();
    bool stepNatural(int direction);
    bool stepIndex(int direction);
    // Moves to the first visible record from `from` on in the given direction.
    bool scanNatural(qint64 from, int direction);
    bool scanIndex(const TagKeys &tag, qint64 from, int direction);
    void goEnd(int direction); // GoTop (1) and GoBottom (-1)
    qint64 tagPositionOfCurrent();

    // index maintenance (DbfTableIndex.cpp)
    void loadIndex();
    void saveIndex();
    // Every record's key into tag; raises (leaving tag as it was) when a record cannot give its key.
    void fillTag(TagKeys &tag, const Expression &expr);
    // Every tag anew from the table after a Pack; a tag a record cannot give its key is dropped.
    void rebuildTagsAfterPack();
    void eraseTag(std::size_t index);
    QByteArray keyOf(const TagKeys &tag, const Expression &expr, const QByteArray &record, quint32 recNo);
    // The record's key in every tag, in tag order.
    std::vector<QByteArray> keysOf(const QByteArray &record, quint32 recNo);
    // Moves the record's entries from oldKeys (none: a new record) to newKeys.
    void replaceKeys(quint32 recNo, const std::vector<QByteArray> &oldKeys,
                     const std::vector<QByteArray> &newKeys);
    TagKeys *currentTag() const;
    int keyWidthFor(const Expression &expr);

    FileSystem *FFiles;
    QString FDatabaseName;
    QString FTableName;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FActive = false;
    QString FPassword;

    RecordStore FStore;
    TableLocks FLocks;
    RecordFilters FFilters;

    // the cursor
    quint32 FRecNo = 0;
    bool FEof = true;
    bool FBof = true;
    int FOrder = 0;
    qint64 FTagPos = -1; // position of the current record in the current tag, -1 unknown

    // the current record as edited
    bool FLoaded = false;
    QByteArray FRecord;
    QByteArray FOriginal;
    // The keys of FOriginal, taken before its first change: a memo is written at SetValue, in
    // place where it fits, so by Commit FOriginal's memo reference may lead to the new text.
    std::vector<QByteArray> FOriginalKeys;
    std::map<int, quint32> FChangeMemos; // field offset -> memo block the current change wrote
    bool FDirty = false;

    // index tags
    std::vector<std::unique_ptr<TagKeys>> FTags;
    std::vector<Expression> FTagExpressions;
    bool FIndexDirty = false;

    // What field values, RECNO() and DELETED() refer to while an expression is evaluated.
    const QByteArray *FEvalRecord = nullptr;
    quint32 FEvalRecNo = 0;
};

} // namespace kvt::dbf
