#pragma once

// Unit KVTdatabase: the library's data-set components and the change logging they report to.
//
// Sections of this unit:
// - shared types of the change logging (TLogMode)
// - the query component TKVTUniQuery
// - (the log manager and the DBF table component join this unit; their sources are
//   KVTdatabase<Class>.cpp beside KVTdatabase.cpp)

#include "platform/data/FieldTypes.h"
#include "platform/sql/UniQuery.h"

#include <QString>

// ---------------------------------------------------------------------------------------------------
// Change logging: shared types

// How a data set is logged.
enum class TLogMode : quint8
{
    lmOff = 0,      // never
    lmFiltered = 1, // as the log manager decides (the default of the components)
    lmAll = 2,      // always
};

class TKVTLogManager;

// ---------------------------------------------------------------------------------------------------
// Query component

// A query that locks records pessimistically while they are edited, hands its changes to the
// change logging, can take calculated fields at run time and finds the expression behind a column
// alias.
class TKVTUniQuery : public TUniQuery
{
public:
    explicit TKVTUniQuery(QObject *pOwner = nullptr);

    TLogMode LogMode() const { return FLogMode; }
    void setLogMode(TLogMode value) { FLogMode = value; }
    TKVTLogManager *LogManager() const { return FLogManager; }
    void setLogManager(TKVTLogManager *value) { FLogManager = value; }
    // Carried for callers; the component itself never reads it.
    bool RetryEditOnTimeOut() const { return fRetryEditOnTimeOut; }
    void setRetryEditOnTimeOut(bool value) { fRetryEditOnTimeOut = value; }

    // A field object for every field definition of the statement (used while closed).
    void setDynUniFelder();
    // One calculated field of the class the query uses for ft (Boolean, Integer, String and
    // WideString fields; strings take intSize). Raises Exception for any other class.
    void setNewCalcField(const QString &strName, TFieldType ft, int intSize);
    // The expression behind the column alias pAlias in the select list of pQuery, in lower case;
    // empty when none is found. Uses nothing of the component.
    QString getAliasExpression(const QString &pQuery, const QString &pAlias) const;
    // (Re)locks the current record for editing. Reports every failure by a warning box and false.
    bool KVTLock(bool pMeldung);

protected:
    // The change logging's hooks: each calls the base first; until the logging is built they only
    // pass through (DoBeforeClose has its own step already).
    void DoAfterEdit() override;
    void DoAfterInsert() override;
    void DoAfterPost() override;
    void DoBeforeClose() override;
    void DoBeforeDelete() override;
    void DoBeforeOpen() override;
    void DoBeforePost() override;

private:
    TLogMode FLogMode = TLogMode::lmFiltered;
    TKVTLogManager *FLogManager = nullptr;
    bool fRetryEditOnTimeOut = false;
};
