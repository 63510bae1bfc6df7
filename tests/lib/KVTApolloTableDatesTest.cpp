// TKVTApolloTable: the date checks against SQL Server's first date, 01.01.1753.

#include "KVTApolloTableTestSupport.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QDate>

using kvt::test::appendRecord;

namespace {

// Each test gets a fresh fixture, so the table that SetUp builds is new and unchanged when each
// test starts, and edits in one test do not reach another.
class KVTApolloTableDatesTest : public kvt::test::ApolloTableFixture
{
protected:
    // KUNDEN.DBF: NAME C(10), GEBDAT D, ZEIT N(16,9) (a date kept as a number); nine records,
    // record 3 born 01.01.1753, record 7 born 31.12.1752, record 5 without a date.
    void SetUp() override
    {
        // The base SetUp runs first because create and open below are the base fixture's helpers.
        ApolloTableFixture::SetUp();
        create(QStringLiteral("KUNDEN.DBF"),
               {{"NAME", 'C', 10, 0}, {"GEBDAT", 'D', 8, 0}, {"ZEIT", 'N', 16, 9}});
        table = open(QStringLiteral("KUNDEN.DBF"));
        for (int r = 1; r <= 9; ++r) {
            // Record 3 sits exactly on the limit and record 7 one day before it. The rest get 1
            // June of 1950 + r, so record 1 is 01.06.1951 and record 9 is 01.06.1959.
            const QDate born = r == 3   ? QDate(1753, 1, 1)
                               : r == 7 ? QDate(1752, 12, 31)
                                        : QDate(1950 + r, 6, 1);
            // Record 5 stores an empty QVariant, so its GEBDAT stays without a date. ZEIT gets
            // 1752.5 in every record, a number that the whole-table check below must not report.
            appendRecord(*table, {{"NAME", QStringLiteral("K%1").arg(r)},
                                  {"GEBDAT", r == 5 ? QVariant() : QVariant(qDateToDateTime(born))},
                                  {"ZEIT", 1752.5}});
        }
    }

    std::unique_ptr<TKVTApolloTable> table;
};

} // namespace

TEST_F(KVTApolloTableDatesTest, CurrentRecordCheckMeetsTheLimitAtMidnightOfTheFirstOf1753)
{
    kvt::MessageRecorder boxes;
    // Record 7 must fail. Record 3 passes because the limit itself is allowed. Record 5 passes
    // because a missing date is not an early one.
    const struct
    {
        int recNo;
        bool valid;
    } cases[] = {{7, false}, {3, true}, {5, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.recNo);
        table->Go(c.recNo);
        TStringList log;
        // With true, the check shows a warning box for an invalid record. The log gets one line
        // per invalid date and none for a valid record.
        EXPECT_EQ(table->CheckForValidDateTimeFields(true, &log), c.valid);
        EXPECT_EQ(log.Count(), c.valid ? 0 : 1);
    }
    // There is only one box across the three cases: record 7 raised it, and the two valid records
    // raised none.
    ASSERT_EQ(boxes.requests().size(), 1u);
    const kvt::MessageRequest &box = boxes.requests().front();
    EXPECT_EQ(box.text, QStringLiteral("Inkompatibles Datum im Feld GEBDAT mit dem Wert 31.12.1752."));
    EXPECT_EQ(box.kind, kvt::MessageKind::Warning);
    EXPECT_EQ(box.caption, QString()) << "the application's title";
    EXPECT_EQ(box.buttons, kvt::MessageButtons(kvt::MessageButton::Ok));

    boxes.clear();
    table->Go(7);
    // With false and no log the result is still false, but no box is shown.
    EXPECT_FALSE(table->CheckForValidDateTimeFields(false, nullptr));
    EXPECT_TRUE(boxes.requests().empty());
    // The check only reads, so the table stays in browse state and never enters edit.
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse) << "the record is not changed";
}

TEST_F(KVTApolloTableDatesTest, FindAllDateFieldsListsDatesAndLongNumbersWithNineDecimals)
{
    create(QStringLiteral("ZAHLEN.DBF"), {{"datum", 'D', 8, 0},
                                          {"N16_9", 'N', 16, 9},
                                          {"N18_9", 'N', 18, 9},
                                          {"N16_8", 'N', 16, 8},
                                          {"N15_9", 'N', 15, 9},
                                          {"TEXT", 'C', 16, 0}});
    // The list starts with a stale entry that the expected result lacks, so the call replaces the
    // list instead of appending to it.
    TStringList fields({QStringLiteral("alt")});
    open(QStringLiteral("ZAHLEN.DBF"))->FindAllDateFields(fields);
    // Only D fields and N fields with nine decimals and a width of 16 or more count. N16_8 fails
    // on decimals and N15_9 on width, and the names come back upper-cased.
    EXPECT_EQ(fields.toQStringList(), QStringList({"DATUM", "N16_9", "N18_9"}));
}

TEST_F(KVTApolloTableDatesTest, WholeTableCheckListsEachEarlyDateAndKeepsThePosition)
{
    table->Go(4);
    TStringList errors;
    // The whole table is walked. Of the nine records only record 7 is reported; record 5 without a
    // date and the number in ZEIT are not.
    EXPECT_FALSE(table->CheckSQLDateTimeCompability(&errors));
    EXPECT_EQ(errors.toQStringList(), QStringList({"KUNDEN, Recno: 7, Feld: GEBDAT, Wert: 31.12.1752"}))
        << "the number in ZEIT reads as no date and is skipped";
    // The walk returns to record 4, where the table stood before it.
    EXPECT_EQ(table->RecNo(), 4);
    // A null list is accepted, and the result does not depend on it.
    EXPECT_FALSE(table->CheckSQLDateTimeCompability(nullptr));

    table->Go(7);
    table->Edit();
    // Moving record 7 to the limit leaves no early date, so the next check passes and the table
    // stays on record 7.
    table->FieldByName(QStringLiteral("GEBDAT"))->setAsDateTime(qDateToDateTime(QDate(1753, 1, 1)));
    table->Post();
    EXPECT_TRUE(table->CheckSQLDateTimeCompability(&errors));
    EXPECT_EQ(table->RecNo(), 7);

    table->Close();
    // On a closed table the check throws EApolloError instead of returning false.
    EXPECT_THROW(table->CheckSQLDateTimeCompability(&errors), EApolloError);
}
