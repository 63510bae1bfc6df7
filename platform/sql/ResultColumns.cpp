/*
 * Describes a query result's columns from the driver's own metadata. describeColumns first tries
 * the libmariadb result behind the query through fromMySql and describeMySqlResult. When the
 * handle is not a MySQL result, it falls back to Qt's QSqlRecord and maps each field's meta type
 * through qtFieldType. If the handle is an ODBC statement, it also reads the base table and column
 * names with SQLColAttribute. Both paths fill one ResultColumn per column, in result order, with
 * type, size and precision chosen from the driver's type.
 */
#include "platform/sql/ResultColumns.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <mysql.h>
#include <sql.h>
#include <sqlext.h>

namespace kvt::sql {

namespace {

// Binary columns of MySQL carry the character set "binary".
constexpr unsigned int MySqlBinaryCharset = 63;

// Sets size to 0 except for DECIMAL, where it becomes the number of decimals, and for text, where
// it becomes the number of characters. Unsigned SHORT/YEAR and LONG move up to the next wider
// type, but INT24 stays ftInteger. A TINY of display length 1 becomes ftBoolean; any other TINY
// becomes ftSmallint.
TFieldType mysqlFieldType(const MYSQL_FIELD &field, int &size)
{
    const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    const bool binary = field.charsetnr == MySqlBinaryCharset;
    size = 0;
    switch (field.type) {
    case MYSQL_TYPE_TINY:
        return field.length == 1 ? TFieldType::ftBoolean : TFieldType::ftSmallint;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
        return isUnsigned ? TFieldType::ftInteger : TFieldType::ftSmallint;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
        return isUnsigned && field.type == MYSQL_TYPE_LONG ? TFieldType::ftLargeint : TFieldType::ftInteger;
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_BIT:
        return TFieldType::ftLargeint;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return TFieldType::ftFloat;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        // Exact: a double holds 15 significant digits, DECIMAL up to 65.
        size = int(field.decimals);
        return TFieldType::ftFMTBcd;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return TFieldType::ftDate;
    case MYSQL_TYPE_TIME:
        return TFieldType::ftTime;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return TFieldType::ftDateTime;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON:
        return binary ? TFieldType::ftBlob : TFieldType::ftMemo;
    default: {
        if (binary)
            return TFieldType::ftBlob;
        // The length is in bytes of the column's character set; the field size is in characters.
        const MARIADB_CHARSET_INFO *charset = mariadb_get_charset_by_nr(field.charsetnr);
        // Unknown character sets count one byte per character. Example: VARCHAR(10) in utf8mb4
        // reports length 40 with char_maxlen 4, so size is 10.
        const unsigned int bytesPerChar = charset && charset->char_maxlen > 0 ? charset->char_maxlen : 1;
        size = int(field.length / bytesPerChar);
        return TFieldType::ftString;
    }
    }
}

// Returns false and leaves columns untouched for any handle that is not a libmariadb result, so
// that describeColumns falls back to the Qt record.
bool fromMySql(const QSqlQuery &query, std::vector<ResultColumn> &columns)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // Qt hands out the libmariadb result under the struct's own name.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "MYSQL_RES*") != 0 && qstrcmp(handle.typeName(), "st_mysql_res*") != 0))
        return false;
    // The variant holds the result pointer itself, so constData points at that pointer.
    MYSQL_RES *result = *static_cast<MYSQL_RES *const *>(handle.constData());
    if (!result)
        return false;
    columns = describeMySqlResult(result);
    return true;
}

// odbc is true only when the handle is an ODBC statement; other drivers put their own numbers in
// typeID, so the SQL_DECIMAL/SQL_NUMERIC test would be meaningless for them.
TFieldType qtFieldType(const QSqlField &field, int &size, bool odbc)
{
    size = 0;
    // ODBC names the SQL type (other drivers their own numbers); DECIMAL and NUMERIC are exact.
    if (odbc && (field.typeID() == SQL_DECIMAL || field.typeID() == SQL_NUMERIC)) {
        // A negative precision, which means unknown, is clamped to 0.
        size = std::max(field.precision(), 0);
        return TFieldType::ftFMTBcd;
    }
    switch (field.metaType().id()) {
    case QMetaType::Bool:
        return TFieldType::ftBoolean;
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TFieldType::ftSmallint;
    case QMetaType::Int:
        return TFieldType::ftInteger;
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TFieldType::ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::ftFloat;
    case QMetaType::QDate:
        return TFieldType::ftDate;
    case QMetaType::QTime:
        return TFieldType::ftTime;
    case QMetaType::QDateTime:
        return TFieldType::ftDateTime;
    case QMetaType::QByteArray:
        return TFieldType::ftBlob;
    default:
        // Text with a known length from 1 to 8000 becomes ftString of that size; a length of 0 or
        // less, or one above 8000, becomes ftMemo.
        if (field.length() > 0 && field.length() <= 8000) {
            size = field.length();
            return TFieldType::ftString;
        }
        return TFieldType::ftMemo;
    }
}

// Returns an empty string when the attribute cannot be read. length reports the full byte count
// even when the text was cut to fit the buffer, so it is clamped to 511 bytes, leaving room for
// the terminator. Example: a 600-byte name yields its first 511 bytes.
QString odbcColumnText(SQLHANDLE statement, SQLUSMALLINT column, SQLUSMALLINT attribute)
{
    SQLCHAR buffer[512];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLColAttribute(statement, column, attribute, buffer, sizeof buffer, &length, nullptr)))
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(buffer), qMin<int>(length, sizeof buffer - 1));
}

} // namespace

// Names are taken with their explicit lengths rather than relying on terminators. An expression
// has an empty table and org_table.
std::vector<ResultColumn> describeMySqlResult(st_mysql_res *result)
{
    std::vector<ResultColumn> columns;
    const unsigned int count = mysql_num_fields(result);
    columns.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD *field = mysql_fetch_field_direct(result, i);
        ResultColumn column;
        column.name = QString::fromUtf8(field->name, field->name_length);
        column.table = QString::fromUtf8(field->table, field->table_length);
        column.baseTable = QString::fromUtf8(field->org_table, field->org_table_length);
        column.baseName = QString::fromUtf8(field->org_name, field->org_name_length);
        column.type = mysqlFieldType(*field, column.size);
        column.singlePrecision = field->type == MYSQL_TYPE_FLOAT;
        if (column.type == TFieldType::ftFMTBcd) {
            // The display length counts the digits, the point and, when signed, the sign.
            const bool isUnsigned = (field->flags & UNSIGNED_FLAG) != 0;
            // Example: a signed DECIMAL(10,2) has length 12, and 12 − 1 (point) − 1 (sign) gives
            // 10 digits. An unsigned DECIMAL(5,0) has length 5, which yields 5.
            column.precision = int(field->length) - (field->decimals > 0 ? 1 : 0) - (isUnsigned ? 0 : 1);
        }
        column.required = (field->flags & NOT_NULL_FLAG) != 0;
        column.primaryKey = (field->flags & PRI_KEY_FLAG) != 0;
        column.autoIncrement = (field->flags & AUTO_INCREMENT_FLAG) != 0;
        columns.push_back(column);
    }
    return columns;
}

std::vector<ResultColumn> describeColumns(const QSqlQuery &query)
{
    std::vector<ResultColumn> columns;
    if (fromMySql(query, columns))
        return columns;
    const QSqlRecord record = query.record();
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // Stays null for non-ODBC drivers. In that case the base names remain empty and the ODBC type
    // checks are skipped.
    SQLHANDLE statement = nullptr;
    if (handle.isValid() && qstrcmp(handle.typeName(), "SQLHANDLE") == 0)
        statement = *static_cast<SQLHANDLE const *>(handle.constData());
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        ResultColumn column;
        column.name = field.name();
        column.type = qtFieldType(field, column.size, statement != nullptr);
        if (column.type == TFieldType::ftFMTBcd)
            column.precision = std::max(field.length(), 0);
        column.singlePrecision = statement != nullptr && field.typeID() == SQL_REAL;
        column.required = field.requiredStatus() == QSqlField::Required;
        column.autoIncrement = field.isAutoValue();
        if (statement) {
            // ODBC numbers columns from 1, hence i + 1.
            column.baseTable = odbcColumnText(statement, SQLUSMALLINT(i + 1), SQL_DESC_BASE_TABLE_NAME);
            column.baseName = odbcColumnText(statement, SQLUSMALLINT(i + 1), SQL_DESC_BASE_COLUMN_NAME);
            column.table = odbcColumnText(statement, SQLUSMALLINT(i + 1), SQL_DESC_TABLE_NAME);
        }
        columns.push_back(column);
    }
    return columns;
}

} // namespace kvt::sql
