// An exclusive opener reads memos through a read-ahead window over the memo file: what it reads must
// always be what the file holds, after rewrites in place, moves to new blocks and appends.

#include "DbfTestSupport.h"

#include <QDate>

#include <gtest/gtest.h>
#include <vector>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

QString note(int record, int round, int length)
{
    QString text = QStringLiteral("Satz %1 Runde %2 ").arg(record).arg(round);
    while (text.size() < length)
        text += QChar(char16_t(u'a' + (text.size() + record + round) % 26));
    return text.left(length);
}

void requireNotes(DbfTable &t, const std::vector<QString> &notes)
{
    ASSERT_EQ(t.QueryRecCount(), notes.size());
    for (quint32 r = 1; r <= notes.size(); ++r) {
        ASSERT_TRUE(t.Go(r));
        ASSERT_EQ(t.GetValue(QStringLiteral("NOTIZ")).toString(), notes[r - 1]) << "Satz " << r;
    }
}

} // namespace

TEST(DbfMemoReadAhead, AnExclusiveReaderSeesEveryRewriteMoveAndAppend)
{
    TableFolder folder;
    folder.createPeople();
    std::vector<QString> notes;
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"), true);
        // About 300 KiB of memos: more than one window.
        for (int r = 1; r <= 300; ++r) {
            notes.push_back(note(r, 0, 1000));
            addPerson(*t, QStringLiteral("P%1").arg(r), 30, 1.5, true, QDate(1970, 1, 1), notes.back());
        }
        t->Commit();
    }
    auto t = folder.open(QStringLiteral("kunden.dbf"), true);
    requireNotes(*t, notes);

    // Rewritten while the window over them is loaded: in place (same length), moved (longer), and a
    // memo longer than the window.
    const struct
    {
        quint32 record;
        int length;
    } rewrites[] = {{2, 1000}, {3, 5000}, {150, 10}, {299, 300 * 1024}};
    for (const auto &rewrite : rewrites) {
        ASSERT_TRUE(t->Go(rewrite.record));
        (void)t->GetValue(QStringLiteral("NOTIZ")); // the window now holds its old text
        notes[rewrite.record - 1] = note(int(rewrite.record), 1, rewrite.length);
        t->SetValue(QStringLiteral("NOTIZ"), notes[rewrite.record - 1]);
        t->Commit();
        ASSERT_TRUE(t->Go(1));
        (void)t->GetValue(QStringLiteral("NOTIZ"));
        ASSERT_TRUE(t->Go(rewrite.record));
        ASSERT_EQ(t->GetValue(QStringLiteral("NOTIZ")).toString(), notes[rewrite.record - 1]);
    }
    requireNotes(*t, notes);

    // Appended behind a window that stopped short at the end of the file.
    for (int r = 301; r <= 310; ++r) {
        notes.push_back(note(r, 0, 700));
        addPerson(*t, QStringLiteral("P%1").arg(r), 30, 1.5, true, QDate(1970, 1, 1), notes.back());
        t->Commit();
        ASSERT_EQ(t->GetValue(QStringLiteral("NOTIZ")).toString(), notes.back());
    }
    requireNotes(*t, notes);
    t.reset();

    auto shared = folder.open(QStringLiteral("kunden.dbf"));
    requireNotes(*shared, notes);
}
