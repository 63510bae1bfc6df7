#pragma once

// What hides records from navigation: bit filters made record by record (one of them active), a
// filter expression, and deleted records when they are not shown.

#include "platform/dbf/DbfExpression.h"

#include <map>
#include <vector>

namespace kvt::dbf {

class RecordFilters
{
public:
    int createBitFilter(quint32 recordCount);
    void setBit(int handle, quint32 recNo, bool on);
    // mode 1 activates the filter, 0 deactivates it.
    void activate(int handle, int mode);
    void destroy(int handle);
    // Whether the active bit filter (if any) lets the record through.
    bool bitAllows(quint32 recNo) const;
    // Record numbers changed (Pack): every bit is cleared.
    void clearBits();

    void setExpression(Expression expression, const QString &text);
    void clearExpression();
    const Expression &expression() const { return FExpression; }
    const QString &text() const { return FText; }

    bool showDeleted() const { return FShowDeleted; }
    void setShowDeleted(bool show) { FShowDeleted = show; }

    // Closing forgets everything but the show-deleted setting.
    void reset();

private:
    std::vector<bool> &filter(int handle);

    std::map<int, std::vector<bool>> FBits;
    int FNext = 1;
    int FActive = 0;
    Expression FExpression;
    QString FText;
    bool FShowDeleted = true;
};

} // namespace kvt::dbf
