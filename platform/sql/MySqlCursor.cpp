/*
 * Reads a selecting statement's rows through libmariadb's prepared-statement protocol with a
 * read-only server-side cursor, and runs row-less statements with bound values. The order of calls
 * is prepareSelect, then open, then fetch until it returns false. prepareSelect prepares the
 * statement, describes its columns and sizes one Column slot per column. open binds the parameters
 * through executeWithValues, executes, keeps the whole result in client memory when the server
 * opened no cursor, and binds the slots as result buffers. Each fetch lets the library write into
 * those slots, and columnValue turns them into QVariants, reading values that did not fit with a
 * second call per column. MySqlCommand prepares once and raises the provider's error whenever a
 * call fails.
 */
#include "platform/sql/MySqlCursor.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/DecimalText.h"
#include "platform/sql/BindValue.h"
#include "platform/sql/UniProvider.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>

#include <charconv>
#include <cstring>
#include <mysql.h>

namespace kvt::sql {

namespace {

// Text and binary values up to this size are read in one go; longer ones are read column by column.
constexpr unsigned long InlineBytes = 1024;
// Turns milliseconds into a fraction of a day: 12:00:00 is 43200000 ms, which gives 0.5.
constexpr double MSecsPerDay = 86400000.0;
constexpr qint64 MicrosPerSecond = 1000000;

// How a result column is bound and how its buffer is turned back into a value.
enum class ValueKind : quint8
{
    Integer,
    Float,
    Single,
    Temporal,
    Text,
    Binary,
    Bits,
};

// BIT and FLOAT are recognized by the server's column type before the field type is looked at. BIT
// values arrive as bytes, and FLOAT gets its own float buffer so that singleValue can round it.
// Any field type not listed here is read as text.
ValueKind valueKind(const MYSQL_FIELD &field, TFieldType type)
{
    if (field.type == MYSQL_TYPE_BIT)
        return ValueKind::Bits;
    if (field.type == MYSQL_TYPE_FLOAT)
        return ValueKind::Single;
    switch (type) {
    case TFieldType::ftBoolean:
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        return ValueKind::Integer;
    case TFieldType::ftFloat:
        return ValueKind::Float;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return ValueKind::Temporal;
    case TFieldType::ftBlob:
        return ValueKind::Binary;
    default:
        return ValueKind::Text;
    }
}

// ftBoolean becomes a bool (any value other than 0 is true), ftLargeint becomes a qint64, and
// every other type is narrowed to int.
QVariant integerValue(TFieldType type, long long value)
{
    switch (type) {
    case TFieldType::ftBoolean:
        return value != 0;
    case TFieldType::ftLargeint:
        return qint64(value);
    default:
        return int(value);
    }
}

// A FLOAT as the double of its shortest text: 0.1f reads as 0.1 (what the server shows and what a
// text result gives), not as 0.10000000149011612.
double singleValue(float value)
{
    // 32 bytes hold the shortest text of any float. std::to_chars writes 0.1f as "0.1", and
    // std::from_chars reads that back as the double 0.1.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double result = 0;
    std::from_chars(text, end, result);
    return result;
}

// A MariaDB date or time as TDateTime: days since 1899-12-30 plus the time as a fraction of a day,
// taken from the wall-clock fields alone, microseconds included. A zero or impossible date is NULL,
// as with Qt's driver.
QVariant temporalValue(TFieldType type, const MYSQL_TIME &value)
{
    // Milliseconds since midnight, with microseconds kept as a fraction. For 01:30:00.500000 the
    // result is (90 * 60) * 1000 + 500000 / 1000 = 5400500 ms, or about 0.0625058 of a day.
    const double msecs = ((double(value.hour) * 60 + value.minute) * 60 + value.second) * 1000 +
                         double(value.second_part) / 1000;
    // A time value is a signed fraction of a day alone. The hour may exceed 23, which gives a
    // value above 1.
    if (type == TFieldType::ftTime || value.time_type == MYSQL_TIMESTAMP_TIME)
        return (value.neg ? -msecs : msecs) / MSecsPerDay;
    // A zero date such as 0000-00-00, or an impossible one, makes QDate invalid, and the value
    // becomes NULL.
    const QDate date(int(value.year), int(value.month), int(value.day));
    if (!date.isValid())
        return QVariant();
    // ftDate drops the time fields; the other types add the time as a fraction of a day.
    return combineDateTime(qDateToDateTime(date), type == TFieldType::ftDate ? 0.0 : msecs / MSecsPerDay);
}

MYSQL_TIME toMySqlTime(const QDate &date, qint64 micros, enum_mysql_timestamp_type kind)
{
    MYSQL_TIME value;
    // Zeroing clears neg and every field not set below. An invalid date leaves year, month and day
    // at 0.
    std::memset(&value, 0, sizeof value);
    value.time_type = kind;
    if (date.isValid()) {
        value.year = unsigned(date.year());
        value.month = unsigned(date.month());
        value.day = unsigned(date.day());
    }
    // For example, 45296000000 µs is 45296 s, which gives hour 12, minute 34, second 56 and
    // second_part 0.
    const qint64 seconds = micros / MicrosPerSecond;
    value.hour = unsigned(seconds / 3600);
    value.minute = unsigned(seconds / 60 % 60);
    value.second = unsigned(seconds % 60);
    value.second_part = static_cast<unsigned long>(micros % MicrosPerSecond);
    return value;
}

qint64 microsOf(const QTime &time)
{
    // QTime has millisecond precision, so the result is always a multiple of 1000. An invalid time
    // counts as midnight.
    return time.isValid() ? qint64(time.msecsSinceStartOfDay()) * 1000 : 0;
}

// Runs a prepared statement with values bound to its '?' marks in order; false when the server
// refused it (the statement's error tells why).
bool executeWithValues(MYSQL_STMT *statement, const QVariantList &values)
{
    // A wrong number of values throws instead of returning false, so the caller never gets the
    // statement's error for it.
    const unsigned long expected = mysql_stmt_param_count(statement);
    if (values.size() != qsizetype(expected))
        throw EUniError(QStringLiteral("Die Anweisung erwartet %1 Parameter, gebunden sind %2")
                            .arg(expected)
                            .arg(values.size()));
    // With no '?' marks there is nothing to bind, and the statement runs straight away.
    if (expected == 0)
        return mysql_stmt_execute(statement) == 0;
    // Storage that must outlive mysql_stmt_execute.
    std::vector<MYSQL_BIND> binds(values.size());
    // Each value has one slot in every vector. The vectors get their final size before the loop
    // and never grow, so the pointers stored in binds stay valid.
    std::vector<long long> integers(values.size());
    std::vector<double> numbers(values.size());
    std::vector<MYSQL_TIME> times(values.size());
    std::vector<QByteArray> bytes(values.size());
    std::vector<unsigned long> lengths(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        MYSQL_BIND &bind = binds[size_t(i)];
        std::memset(&bind, 0, sizeof bind);
        // NULL and invalid variants are bound as MYSQL_TYPE_NULL, with no buffer.
        if (!value.isValid() || value.isNull()) {
            bind.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::LongLong:
        case QMetaType::Long:
            integers[size_t(i)] = value.toLongLong();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &integers[size_t(i)];
            break;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            // An unsigned value is stored as the bit pattern of a long long, and is_unsigned tells
            // the server how to read it. For example, the largest quint64 is held as -1.
            integers[size_t(i)] = static_cast<long long>(value.toULongLong());
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.is_unsigned = 1;
            bind.buffer = &integers[size_t(i)];
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // A float is widened to double; every floating-point value goes over the wire as
            // DOUBLE.
            numbers[size_t(i)] = value.toDouble();
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &numbers[size_t(i)];
            break;
        case QMetaType::QDate:
            times[size_t(i)] = toMySqlTime(value.toDate(), 0, MYSQL_TIMESTAMP_DATE);
            bind.buffer_type = MYSQL_TYPE_DATE;
            bind.buffer = &times[size_t(i)];
            break;
        case QMetaType::QTime:
            times[size_t(i)] = toMySqlTime(QDate(), microsOf(value.toTime()), MYSQL_TIMESTAMP_TIME);
            bind.buffer_type = MYSQL_TYPE_TIME;
            bind.buffer = &times[size_t(i)];
            break;
        case QMetaType::QDateTime: {
            // The wall-clock value as it stands, as Qt's driver binds it.
            const QDateTime dateTime = value.toDateTime();
            times[size_t(i)] =
                toMySqlTime(dateTime.date(), microsOf(dateTime.time()), MYSQL_TIMESTAMP_DATETIME);
            bind.buffer_type = MYSQL_TYPE_DATETIME;
            bind.buffer = &times[size_t(i)];
            break;
        }
        case QMetaType::QByteArray:
            // Byte-based kinds get their buffer pointer and length after the switch.
            bytes[size_t(i)] = value.toByteArray();
            bind.buffer_type = MYSQL_TYPE_BLOB;
            break;
        default:
            if (value.metaType() == QMetaType::fromType<DecimalParam>()) {
                // Bound as a decimal, the server compares and stores it exactly (a text would be
                // compared with a DECIMAL column as a double).
                bytes[size_t(i)] = value.value<DecimalParam>().text.toLatin1();
                bind.buffer_type = MYSQL_TYPE_NEWDECIMAL;
            } else if (value.metaType() == QMetaType::fromType<TemporalParam>()) {
                // The TemporalParam's field type chooses the kind: ftDate binds a DATE, ftTime a
                // TIME, and any other type a DATETIME.
                const TemporalParam param = value.value<TemporalParam>();
                const bool isDate = param.type == TFieldType::ftDate;
                const bool isTime = param.type == TFieldType::ftTime;
                times[size_t(i)] = toMySqlTime(param.date, param.micros,
                                               isDate   ? MYSQL_TIMESTAMP_DATE
                                               : isTime ? MYSQL_TIMESTAMP_TIME
                                                        : MYSQL_TIMESTAMP_DATETIME);
                bind.buffer_type = isDate ? MYSQL_TYPE_DATE : isTime ? MYSQL_TYPE_TIME : MYSQL_TYPE_DATETIME;
                bind.buffer = &times[size_t(i)];
                break;
            } else {
                // Any other variant is sent as its UTF-8 text.
                bytes[size_t(i)] = value.toString().toUtf8();
                bind.buffer_type = MYSQL_TYPE_STRING;
            }
            break;
        }
        // Binary data, strings and decimals all point into bytes[i], with a length taken from
        // lengths[i].
        if (bind.buffer_type == MYSQL_TYPE_BLOB || bind.buffer_type == MYSQL_TYPE_STRING ||
            bind.buffer_type == MYSQL_TYPE_NEWDECIMAL) {
            bind.buffer = bytes[size_t(i)].data();
            lengths[size_t(i)] = static_cast<unsigned long>(bytes[size_t(i)].size());
            bind.buffer_length = lengths[size_t(i)];
            bind.length = &lengths[size_t(i)];
        }
    }
    // Execution is attempted only after the binding succeeded; either failure returns false.
    return mysql_stmt_bind_param(statement, binds.data()) == 0 && mysql_stmt_execute(statement) == 0;
}

// The error of the statement (or, without one, of the connection) as the provider reports it.
EUniError statementError(const TUniProvider &provider, MYSQL *connection, MYSQL_STMT *statement)
{
    // Without a statement (mysql_stmt_init failed) the connection's error is used. The number is
    // passed as the native code so that makeError can classify it.
    const unsigned int code = statement ? mysql_stmt_errno(statement) : mysql_errno(connection);
    const char *text = statement ? mysql_stmt_error(statement) : mysql_error(connection);
    return provider.makeError(QSqlError(QStringLiteral("Die Anweisung ist fehlgeschlagen"),
                                        QString::fromUtf8(text), QSqlError::StatementError,
                                        QString::number(code)));
}

} // namespace

// One slot per result column. bindResult hands out pointers to these fields, and every fetch
// writes the value, isNull, length and error into them. FSlots must therefore not be resized
// between bindResult and fetch.
struct MySqlCursor::Column
{
    ValueKind kind = ValueKind::Text;
    TFieldType type = TFieldType::ftUnknown;
    long long integer = 0;
    double number = 0;
    float single = 0;
    MYSQL_TIME time{};
    QByteArray bytes;
    // After a fetch this is the value's full length, even when the buffer held less. columnValue
    // compares it with the buffer size.
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
};

// Qt's driver stores the pointer under the type name "MYSQL*" or "st_mysql*". Any other name means
// another driver, which gives nullptr.
st_mysql *mysqlHandle(const QSqlDatabase &database)
{
    const QSqlDriver *driver = database.driver();
    if (!driver || !database.isOpen())
        return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0))
        return nullptr;
    // The variant holds the pointer itself; constData points at that stored pointer.
    return *static_cast<MYSQL *const *>(handle.constData());
}

MySqlCursor::MySqlCursor(st_mysql *connection, const TUniProvider &provider)
    : FConnection(connection), FProvider(provider)
{}

MySqlCursor::~MySqlCursor()
{
    // Closing the statement also releases its result and any cursor the server still has open.
    if (FStatement)
        mysql_stmt_close(FStatement);
}

void MySqlCursor::raise() const
{
    throw statementError(FProvider, FConnection, FStatement);
}

bool MySqlCursor::prepareSelect(const QString &sql)
{
    FStatement = mysql_stmt_init(FConnection);
    if (!FStatement)
        raise();
    const QByteArray text = sql.toUtf8();
    // Statements the server cannot prepare (several statements in one text, some administrative
    // ones) go to the Qt driver, which also reports a faulty statement's error.
    if (mysql_stmt_prepare(FStatement, text.constData(), text.size()) != 0)
        return false;
    MYSQL_RES *metadata = mysql_stmt_result_metadata(FStatement);
    // A statement without a result set, such as an INSERT, has no metadata. prepareSelect then
    // returns false and leaves the statement to the Qt driver.
    if (!metadata)
        return false;
    FColumns = describeMySqlResult(metadata);
    FSlots.resize(FColumns.size());
    for (unsigned int i = 0; i < FColumns.size(); ++i) {
        const MYSQL_FIELD &field = *mysql_fetch_field_direct(metadata, i);
        Column &slot = FSlots[i];
        slot.type = FColumns[i].type;
        slot.kind = valueKind(field, slot.type);
        if (slot.kind == ValueKind::Text || slot.kind == ValueKind::Binary || slot.kind == ValueKind::Bits)
            slot.bytes.resize(qsizetype(qBound<unsigned long>(1, field.length, InlineBytes)));
    }
    mysql_free_result(metadata);
    return true;
}

void MySqlCursor::open(const QVariantList &values)
{
    // Resets the end flag and the row count, so that a finished cursor can be opened again.
    FAtEnd = false;
    FStoredRows = -1;
    unsigned long cursorType = CURSOR_TYPE_READ_ONLY;
    // The cursor type and batch size must be set before each execute; the server decides at
    // execution whether to open a cursor.
    unsigned long prefetch = BatchRows;
    if (mysql_stmt_attr_set(FStatement, STMT_ATTR_CURSOR_TYPE, &cursorType) != 0 ||
        mysql_stmt_attr_set(FStatement, STMT_ATTR_PREFETCH_ROWS, &prefetch) != 0)
        raise();
    if (!executeWithValues(FStatement, values))
        raise();
    // The server opens cursors for plain selects only; any other result (SHOW, a procedure's rows)
    // arrives at once and is taken into client memory, so that the connection is free again.
    if ((FConnection->server_status & SERVER_STATUS_CURSOR_EXISTS) == 0) {
        if (mysql_stmt_store_result(FStatement) != 0)
            raise();
        // The row count is known only for a stored result. With a cursor it stays -1, which size()
        // returns.
        FStoredRows = int(mysql_stmt_num_rows(FStatement));
    }
    // Result buffers are bound after the execute, and after any store.
    bindResult();
}

void MySqlCursor::bindResult()
{
    // The descriptions may live on the stack, but the pointers they carry into FSlots must stay
    // valid for every later fetch.
    std::vector<MYSQL_BIND> binds(FSlots.size());
    for (size_t i = 0; i < FSlots.size(); ++i) {
        Column &slot = FSlots[i];
        MYSQL_BIND &bind = binds[i];
        std::memset(&bind, 0, sizeof bind);
        bind.is_null = &slot.isNull;
        bind.error = &slot.error;
        bind.length = &slot.length;
        switch (slot.kind) {
        case ValueKind::Integer:
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &slot.integer;
            break;
        case ValueKind::Float:
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &slot.number;
            break;
        case ValueKind::Single:
            bind.buffer_type = MYSQL_TYPE_FLOAT;
            bind.buffer = &slot.single;
            break;
        case ValueKind::Temporal:
            // The MYSQL_TIME buffer is requested as TIME, DATE or DATETIME, following the column's
            // field type.
            bind.buffer_type = slot.type == TFieldType::ftTime   ? MYSQL_TYPE_TIME
                               : slot.type == TFieldType::ftDate ? MYSQL_TYPE_DATE
                                                                 : MYSQL_TYPE_DATETIME;
            bind.buffer = &slot.time;
            break;
        case ValueKind::Text:
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = slot.bytes.data();
            bind.buffer_length = static_cast<unsigned long>(slot.bytes.size());
            break;
        case ValueKind::Binary:
        // BIT values are read as raw bytes; columnValue assembles them into a number.
        case ValueKind::Bits:
            bind.buffer_type = MYSQL_TYPE_BLOB;
            bind.buffer = slot.bytes.data();
            bind.buffer_length = static_cast<unsigned long>(slot.bytes.size());
            break;
        }
    }
    if (mysql_stmt_bind_result(FStatement, binds.data()) != 0)
        raise();
}

QByteArray MySqlCursor::longColumnBytes(size_t index)
{
    Column &slot = FSlots[index];
    // slot.length is the full length from the truncated fetch. For a 5000-byte text with a
    // 1024-byte buffer, 5000 bytes are allocated and the column is read again from offset 0.
    QByteArray value(qsizetype(slot.length), Qt::Uninitialized);
    MYSQL_BIND bind;
    std::memset(&bind, 0, sizeof bind);
    unsigned long length = 0;
    bind.buffer_type = slot.kind == ValueKind::Text ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
    bind.buffer = value.data();
    bind.buffer_length = static_cast<unsigned long>(value.size());
    bind.length = &length;
    if (mysql_stmt_fetch_column(FStatement, &bind, unsigned(index), 0) != 0)
        raise();
    return value;
}

QVariant MySqlCursor::columnValue(size_t index)
{
    Column &slot = FSlots[index];
    // NULL is checked first, whatever the kind; the buffers then hold no meaningful value.
    if (slot.isNull)
        return QVariant();
    switch (slot.kind) {
    case ValueKind::Integer:
        return integerValue(slot.type, slot.integer);
    case ValueKind::Float:
        return slot.number;
    case ValueKind::Single:
        return singleValue(slot.single);
    case ValueKind::Temporal:
        return temporalValue(slot.type, slot.time);
    case ValueKind::Text:
    case ValueKind::Binary:
    case ValueKind::Bits: {
        // The value is inline when its full length fits the bound buffer: 300 bytes in a 1024-byte
        // buffer are inline, 5000 bytes are not.
        const bool inline_ = slot.length <= static_cast<unsigned long>(slot.bytes.size());
        if (slot.kind == ValueKind::Text) {
            const QString text = inline_ ? QString::fromUtf8(slot.bytes.constData(), qsizetype(slot.length))
                                         : QString::fromUtf8(longColumnBytes(index));
            // Text of a BCD field type becomes a decimal through toDecimal; any other text stays a
            // QString.
            return isBcdFieldType(slot.type) ? QVariant(kvt::toDecimal(text)) : QVariant(text);
        }
        const QByteArray bytes =
            inline_ ? QByteArray(slot.bytes.constData(), qsizetype(slot.length)) : longColumnBytes(index);
        if (slot.kind == ValueKind::Binary)
            return bytes;
        quint64 bits = 0; // BIT(n) arrives big-endian
        // For example, the bytes 0x01 0x02 give (1 << 8) | 2 = 258.
        for (const char byte : bytes)
            bits = (bits << 8) | quint8(byte);
        return integerValue(slot.type, static_cast<long long>(bits));
    }
    }
    return QVariant();
}

bool MySqlCursor::fetch(TRecordBuffer &row)
{
    // Once the end is reached, or without a prepared statement, fetch returns false and does not
    // ask the server again.
    if (FAtEnd || !FStatement)
        return false;
    const int result = mysql_stmt_fetch(FStatement);
    if (result == MYSQL_NO_DATA) {
        // The end of the rows frees the result at once, so the server's cursor does not stay open
        // until destruction.
        finish();
        return false;
    }
    // MYSQL_DATA_TRUNCATED: a long value did not fit its buffer; columnValue reads it in full.
    if (result != 0 && result != MYSQL_DATA_TRUNCATED)
        raise();
    // row must have an entry for every column; values are stored in column order.
    for (size_t i = 0; i < FSlots.size(); ++i)
        row[i] = columnValue(i);
    return true;
}

void MySqlCursor::finish()
{
    FAtEnd = true;
    if (FStatement)
        mysql_stmt_free_result(FStatement); // closes the server's cursor
}

MySqlCommand::MySqlCommand(st_mysql *connection, const TUniProvider &provider)
    : FConnection(connection), FProvider(provider)
{}

MySqlCommand::~MySqlCommand()
{
    if (FStatement)
        mysql_stmt_close(FStatement);
}

void MySqlCommand::prepare(const QString &sql)
{
    // If mysql_stmt_init fails there is no statement, so the connection's error is reported.
    FStatement = mysql_stmt_init(FConnection);
    if (!FStatement)
        throw statementError(FProvider, FConnection, nullptr);
    const QByteArray text = sql.toUtf8();
    if (mysql_stmt_prepare(FStatement, text.constData(), text.size()) != 0)
        throw statementError(FProvider, FConnection, FStatement);
}

void MySqlCommand::execute(const QVariantList &values)
{
    if (!executeWithValues(FStatement, values))
        throw statementError(FProvider, FConnection, FStatement);
}

QVariant MySqlCommand::lastInsertId() const
{
    const quint64 id = mysql_stmt_insert_id(FStatement);
    // 0 means the last execution produced no auto-increment value, and the result is an invalid
    // QVariant.
    return id != 0 ? QVariant(id) : QVariant();
}

qint64 MySqlCommand::rowsAffected() const
{
    // Under the CLIENT_FOUND_ROWS option set by MySqlProvider, an UPDATE counts the rows it
    // matched, including those whose values did not change.
    return qint64(mysql_stmt_affected_rows(FStatement));
}

} // namespace kvt::sql
