#pragma once

// The rows of an open result as TUniQuery reads them: one row at a time, converted into the
// values a record buffer holds (text as QString, integers as int/qint64, dates as TDateTime).

#include "platform/data/DataSet.h"
#include "platform/sql/ResultColumns.h"

#include <QVariant>

#include <memory>
#include <vector>

class QSqlQuery;

namespace kvt::sql {

class RowSource
{
public:
    virtual ~RowSource() = default;

    virtual const std::vector<ResultColumn> &columns() const = 0;
    // Reads the next row into row (one value per column); false at the end of the result.
    virtual bool fetch(TRecordBuffer &row) = 0;
    // Rows of the whole result when known without reading them; -1 otherwise.
    virtual int size() const = 0;
    // Releases what the driver and the server still hold for the result.
    virtual void finish() = 0;
};

// Rows of an executed selecting Qt SQL query.
std::unique_ptr<RowSource> qtRowSource(std::unique_ptr<QSqlQuery> query);

// A value as a Qt SQL driver delivers it, turned into the record buffer's value for the field type.
// Dates and times are wall-clock values and are taken from their date and time fields alone (Qt's
// drivers give milliseconds). Numbers may arrive as C-locale text (full precision).
QVariant fetchedValue(TFieldType type, const QVariant &value);

} // namespace kvt::sql
