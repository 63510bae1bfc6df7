#pragma once

// The table the crash and load tests write: KUNDEN.DBF with a memo field and two index tags, and
// the content every record must have. Shared by the writing child process and the tests.
//
// Record n: NR = n, NAME = "Kunde n", NOTIZ = "Notiz n " repeated 1 + n % 5 times (memos of
// different lengths), EDITS = 0, OWNER and SEQ blank. The load test's appends set OWNER (the
// worker) and SEQ (its counter) instead, and its edits count up EDITS.

#include "platform/dbf/DbfTable.h"

#include <QString>

#include <optional>

namespace kvt::reliability {

inline const QString kTableName = QStringLiteral("KUNDEN.DBF");

QString tablePath(const QString &folder);

// Creates KUNDEN.DBF in folder with `count` customer records and the tags NR (NR) and NAME
// (UPPER(NAME)); every third record is deleted when deleteEveryThird.
void createCustomers(const QString &folder, int count, bool deleteEveryThird = false,
                     kvt::dbf::FileSystem &files = kvt::dbf::FileSystem::posix());

// Fills the current record as customer n.
void writeCustomer(kvt::dbf::DbfTable &table, int n);

// Why the current record is not customer n; nothing when it is.
std::optional<QString> customerMismatch(kvt::dbf::DbfTable &table, int n);

// True when the current record is a blank one (appended, never filled).
bool isBlankRecord(kvt::dbf::DbfTable &table);

// Why the table's tags disagree with its records: each tag, walked in its order, must visit every
// visible record once and in the order of its key; nothing when they agree.
std::optional<QString> tagMismatch(kvt::dbf::DbfTable &table);

} // namespace kvt::reliability
