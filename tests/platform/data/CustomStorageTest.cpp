// A storage that fetches rows on demand, as an SQL result does, plugged in through the abstract
// record interface alone: navigation, RecNo/Locate defaults and editing work on it unchanged.

#include "platform/data/DataSet.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

namespace {

using enum TFieldType;

// Rows exist only after fetchOne has produced them, so fetched() shows how far navigation has
// pulled the source. FCursor indexes FRows, and -1 means before the first row.
class OnDemandTable : public TDataSet
{
public:
    explicit OnDemandTable(int available) : FAvailable(available) {}
    ~OnDemandTable() override { CloseOnDestroy(); }

    int fetched() const { return int(FRows.size()); }
    QStringList posted;

protected:
    void InternalInitFieldDefs() override
    {
        FieldDefs().Clear();
        FieldDefs().Add("NR", ftInteger)->setOrigin("quelle.nr");
        FieldDefs().Add("TEXT", ftString, 10)->setOrigin("quelle.text");
    }
    // Opening starts with no rows and the cursor before the first row, so the first gmNext request
    // fetches row 1. The first test shows that Open reads exactly that one row.
    void InternalOpen() override
    {
        InternalInitFieldDefs();
        FOpen = true;
        FRows.clear();
        FCursor = -1;
    }
    void InternalClose() override { FOpen = false; }
    bool IsCursorOpen() const override { return FOpen; }
    void InternalFirst() override { FCursor = -1; }
    // Fetches every remaining row, then parks FCursor one past the end so that a following gmPrior
    // request lands on the last row. With 1000 rows available that is index 999.
    void InternalLast() override
    {
        while (fetchOne()) {
        }
        FCursor = qsizetype(FRows.size());
    }
    // For gmNext, a row beyond those fetched is pulled in one at a time, and grEOF comes only when
    // the source is exhausted. gmPrior refuses at index 0 or before. Any other mode rereads the
    // current row and fails if the cursor is off the fetched rows. Buffer slots follow definition
    // order: NR, then TEXT.
    TGetResult GetRecord(TRecordBuffer &buffer, TGetMode mode) override
    {
        qsizetype target = FCursor;
        if (mode == TGetMode::gmNext) {
            target = FCursor + 1;
            if (target >= qsizetype(FRows.size()) && !fetchOne())
                return TGetResult::grEOF;
        } else if (mode == TGetMode::gmPrior) {
            if (FCursor <= 0)
                return TGetResult::grBOF;
            target = FCursor - 1;
        } else if (FCursor < 0 || FCursor >= qsizetype(FRows.size())) {
            return TGetResult::grError;
        }
        FCursor = target;
        buffer[0] = FRows[size_t(FCursor)].first;
        buffer[1] = FRows[size_t(FCursor)].second;
        return TGetResult::grOK;
    }
    // Logs each post as its kind and TEXT value. Only an edit writes back into FRows at the
    // cursor; an insert leaves the fetched rows unchanged.
    void InternalPost() override
    {
        posted << QStringLiteral("%1:%2").arg(State() == TDataSetState::dsEdit ? "update" : "insert",
                                              ActiveBuffer()[1].toString());
        if (State() == TDataSetState::dsEdit)
            FRows[size_t(FCursor)].second = ActiveBuffer()[1];
    }
    void InternalDelete() override { throw EDatabaseError("nicht unterstützt"); }

private:
    // Row n gets NR n and the text 'Zeile n'. Returns false once FAvailable rows exist, so an
    // available count of 0 yields no rows.
    bool fetchOne()
    {
        if (int(FRows.size()) >= FAvailable)
            return false;
        const int n = int(FRows.size()) + 1;
        FRows.emplace_back(n, QStringLiteral("Zeile %1").arg(n));
        return true;
    }

    int FAvailable;
    bool FOpen = false;
    std::vector<std::pair<QVariant, QVariant>> FRows;
    qsizetype FCursor = -1;
};

// Locate finds its match at row 10 and stops there, as fetched() shows. Only Last pulls in all
// 1000 rows.
TEST(CustomStorage, FetchesOnlyWhatNavigationNeeds)
{
    OnDemandTable table(1000);
    table.FieldDefs().Update();
    EXPECT_EQ(table.FieldDefs().GetItemNames(), (QStringList{"NR", "TEXT"}));
    table.Open();
    EXPECT_EQ(table.fetched(), 1);
    EXPECT_EQ(table.RecordCount(), -1); // unknown until fetched
    EXPECT_EQ(table.FieldByName("TEXT")->Origin(), "quelle.text");
    table.Next();
    table.Next();
    EXPECT_EQ(table.FieldByName("NR")->AsInteger(), 3);
    EXPECT_EQ(table.fetched(), 3);
    EXPECT_TRUE(table.Locate("TEXT", "zeile 10", TLocateOption::loCaseInsensitive));
    EXPECT_EQ(table.fetched(), 10);
    table.Prior();
    EXPECT_EQ(table.FieldByName("NR")->AsInteger(), 9);
    table.Last();
    EXPECT_EQ(table.FieldByName("NR")->AsInteger(), 1000);
}

// With 3 rows, Next moves to row 2, whose old TEXT is therefore 'Zeile 2'. The refused Delete must
// leave the dataset browsing.
TEST(CustomStorage, EditingWritesThroughTheStorage)
{
    OnDemandTable table(3);
    table.Open();
    table.Next();
    table.Edit();
    table.FieldByName("TEXT")->setAsString("neu");
    EXPECT_EQ(table.FieldByName("TEXT")->OldValue(), QVariant("Zeile 2"));
    table.Post();
    EXPECT_EQ(table.FieldByName("TEXT")->AsString(), "neu");
    table.Append();
    table.FieldByName("TEXT")->setAsString("dazu");
    table.Post();
    EXPECT_EQ(table.posted, (QStringList{"update:neu", "insert:dazu"}));
    EXPECT_THROW(table.Delete(), EDatabaseError);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
}

// The persistent field FEHLT has no matching definition, so Open fails. The field object stays
// attached to the dataset, which is why FieldCount is still 1.
TEST(CustomStorage, UnknownPersistentFieldKeepsTheDataSetClosed)
{
    OnDemandTable table(3);
    auto *field = new TIntegerField(&table);
    field->setFieldName("FEHLT");
    field->setDataSet(&table);
    try {
        table.Open();
        FAIL() << "no exception";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Feld 'FEHLT' nicht gefunden");
    }
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.FieldCount(), 1);
}

// The destructor goes through CloseOnDestroy, and the counter staying at 0 shows that neither
// close handler ran.
TEST(CustomStorage, DestroyingAnOpenDataSetFiresNoHandlers)
{
    int calls = 0;
    {
        OnDemandTable table(3);
        table.setBeforeClose([&](TDataSet *) { ++calls; });
        table.setAfterClose([&](TDataSet *) { ++calls; });
        table.Open();
    }
    EXPECT_EQ(calls, 0);
}

} // namespace
