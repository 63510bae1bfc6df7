#pragma once

// Field values <-> the bytes of a record, one rule per type letter.
//
// Read: C -> QString without trailing blanks; N/F -> qlonglong (no decimals) or double, null when
// blank; L -> bool, null for "?" or blank; D -> QDate, null when blank; I -> int; M -> QString (memo
// text); Visual FoxPro T -> QDateTime, B -> double, Y -> double. Other letters raise EApolloError
// when a value is read or written, never when the table is opened.

#include "platform/dbf/DbfExpression.h"
#include "platform/dbf/DbfFormat.h"

#include <QVariant>

#include <functional>
#include <optional>

namespace kvt::dbf {

struct MemoAccess
{
    bool binaryReference = false; // Visual FoxPro: 4-byte little-endian block numbers
    std::function<QByteArray(quint32)> read;
    std::function<void(quint32, QByteArray &)> readInto; // optional: the same into a kept buffer
    std::function<quint32(quint32, QByteArray)> write;   // old block, data -> new block
};

// The memo block a field refers to; 0 for none. A text reference may name a block beyond 32 bits,
// which no memo file holds: readers raise for it like for any reference past the file.
// What the engine knows of one type letter; every question about a letter is answered here.
struct TypeRule
{
    char letter;          // '\0' for letters the engine does not know
    XType expressionType; // what the field is in expressions (and so in index keys)
    int fixedWidth;       // the only width its values can be read and written with; 0: any
    int binaryWidth;      // stored as binary bytes (blank = zeros) at this width; -1 always, 0 never
    bool memo;            // holds a reference into the memo file
    bool storedText;      // its text form is the stored bytes as they stand
    int createMinWidth;   // widths a new table may give it; 0: new tables cannot have it
    int createMaxWidth;
    bool createDecimals;
    QVariant (*decode)(const FieldDef &, const char *raw, int codePage, const MemoAccess &);
    void (*encode)(const FieldDef &, char *raw, const QVariant &, int codePage, MemoAccess &);
};

const TypeRule &typeRuleOf(char letter, int width);
inline const TypeRule &typeRuleOf(const FieldDef &field)
{
    return field.rule ? *field.rule : typeRuleOf(field.type, field.width);
}

quint64 memoBlockOf(const FieldDef &field, const char *raw, bool binaryReference);
void putMemoBlock(const FieldDef &field, char *raw, quint32 block, bool binaryReference);
bool isMemoType(const FieldDef &field);

// What a stored logical letter means: T/t/Y/y/J/j true, F/f/N/n false, anything else ("?", blank)
// unknown. The one place every reader of logical values asks.
std::optional<bool> logicalOfLetter(char letter);
// A logical value given as text: its first letter as above, ".T." / ".F.", or "1".
bool logicalOfText(const QString &text);

QVariant decodeField(const FieldDef &field, const char *raw, int codePage, const MemoAccess &memo);
void encodeField(const FieldDef &field, char *raw, const QVariant &value, int codePage, MemoAccess &memo);

// The stored bytes of the memo a memo field refers to (deciphered, in the table's code page);
// empty for none. Raises EApolloError for a reference no memo file holds.
QByteArray memoBytes(const FieldDef &field, const char *raw, const MemoAccess &memo);
// The same into bytes, whose buffer is kept where the memo access can read into it.
void memoBytes(const FieldDef &field, const char *raw, const MemoAccess &memo, QByteArray &bytes);

// The field's text as stored: character fields padded to their width, memo fields their text.
QString fieldText(const FieldDef &field, const char *raw, int codePage, const MemoAccess &memo);

// Bytes of an empty field (blanks, or zeros for binary types).
void blankField(const FieldDef &field, char *raw);
bool isBinaryField(const FieldDef &field);
// Blank bytes, or no memo.
bool fieldIsBlank(const FieldDef &field, const char *raw, bool binaryReference);
// The field's value as expressions see it.
XValue fieldExpressionValue(const FieldDef &field, const char *raw, int codePage, const MemoAccess &memo);

[[noreturn]] void unsupportedType(const FieldDef &field);

// Dates as stored: YYYYMMDD; an invalid text gives an invalid date.
QDate parseDate8(const char *raw);
void formatDate8(const QDate &date, char *raw);

} // namespace kvt::dbf
