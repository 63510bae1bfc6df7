#pragma once

// What a query result tells about its columns: name, field type and size, and where each column
// comes from (base table and column, not the alias), read from the driver's own result handle.

#include "platform/data/FieldTypes.h"

#include <QString>

#include <vector>

class QSqlQuery;
struct st_mysql_res;

namespace kvt::sql {

struct ResultColumn
{
    QString name;      // as the result names it (the alias)
    QString table;     // the table name or alias the statement used for it; empty for expressions
    QString baseTable; // the base table
    QString baseName;  // the column in the base table
    TFieldType type = TFieldType::ftUnknown;
    int size = 0;      // characters of a text, decimals of a DECIMAL/NUMERIC (ftFMTBcd)
    int precision = 0; // digits of a DECIMAL/NUMERIC
    // FLOAT (single precision): compared in its own precision, shown as the shortest text that
    // reads back as the stored value.
    bool singlePrecision = false;
    bool required = false;
    bool primaryKey = false;
    bool autoIncrement = false;
};

// The columns of an executed (or, for MariaDB, prepared) selecting query.
std::vector<ResultColumn> describeColumns(const QSqlQuery &query);
// The columns of a libmariadb result (also the metadata of a prepared statement).
std::vector<ResultColumn> describeMySqlResult(st_mysql_res *result);

} // namespace kvt::sql
