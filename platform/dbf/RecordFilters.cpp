/*
 * Holds bit filters by handle, each a vector of flags indexed by record number, with at most one
 * of them active, plus a filter expression and its text. Handles count up from 1 and are not
 * reused, and 0 stands for no active filter.
 */
#include "platform/dbf/RecordFilters.h"

#include "platform/rtl/Exceptions.h"

namespace kvt::dbf {

std::vector<bool> &RecordFilters::filter(int handle)
{
    const auto it = FBits.find(handle);
    if (it == FBits.end())
        throw EApolloError(QStringLiteral("Bitfilter %1 gibt es nicht.").arg(handle));
    return it->second;
}

int RecordFilters::createBitFilter(quint32 recordCount)
{
    const int handle = FNext++;
    // One flag more than records, so record numbers 1 to recordCount index directly; slot 0 goes
    // unused.
    FBits[handle] = std::vector<bool>(std::size_t(recordCount) + 1, false);
    return handle;
}

void RecordFilters::setBit(int handle, quint32 recNo, bool on)
{
    std::vector<bool> &bits = filter(handle);
    // Grows for records appended after the filter was made.
    if (recNo >= bits.size())
        bits.resize(std::size_t(recNo) + 1, false);
    bits[recNo] = on;
}

void RecordFilters::activate(int handle, int mode)
{
    filter(handle);
    // A nonzero mode makes this filter the active one; mode 0 deactivates it only if it is the
    // active one, so deactivating another filter changes nothing.
    FActive = mode != 0 ? handle : (FActive == handle ? 0 : FActive);
}

void RecordFilters::destroy(int handle)
{
    if (FActive == handle)
        FActive = 0;
    FBits.erase(handle);
}

bool RecordFilters::bitAllows(quint32 recNo) const
{
    if (!FActive)
        return true;
    const std::vector<bool> &bits = FBits.at(FActive);
    // Records past the vector's end are hidden.
    return recNo < bits.size() && bits[recNo];
}

void RecordFilters::clearBits()
{
    for (auto &[handle, bits] : FBits)
        bits.assign(bits.size(), false);
}

void RecordFilters::setExpression(Expression expression, const QString &text)
{
    FExpression = std::move(expression);
    FText = text;
}

void RecordFilters::clearExpression()
{
    FExpression = Expression();
    FText.clear();
}

void RecordFilters::reset()
{
    FBits.clear();
    FActive = 0;
    clearExpression();
}

} // namespace kvt::dbf
