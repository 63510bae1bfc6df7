/*
 * Drives a client dataset through open, insert, edit, post, cancel, delete and close. It checks
 * the states reached, the order of hooks and application handlers, cursor movement, old and new
 * field values, Locate and Lookup, and null handling. RecordingTable logs each hook after its base
 * call; definePeople and fillPeople build the two-column table most tests share. Later tests
 * attach a data source and a field data link to see which notifications reach controls. Others
 * build fields from definitions to check the resulting field classes.
 */
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

namespace {

using enum TFieldType;
using enum TDataSetState;

// Records the order of hooks and handlers: a library component overrides a hook, calls the base
// (which fires the application's handler), then does its own step.
class RecordingTable : public TClientDataSet
{
public:
    // Filled in event order; tests clear it between operations so each expectation covers one
    // operation only.
    QStringList log;

    // Installs one handler per event through the setter table. The init-capture copies the name so
    // each handler logs its own event, and each handler checks it was called with this dataset.
    RecordingTable()
    {
        for (auto [name, setter] : handlerSetters())
            (this->*setter)([this, name = name](TDataSet *ds) {
                EXPECT_EQ(ds, this);
                log << QStringLiteral("handler:") + name;
            });
    }

protected:
// Each hook calls the base first and logs afterwards, so a handler that throws also keeps the hook
// entry out of the log.
#define HOOK(Name)                                                                                           \
    void Do##Name() override                                                                                 \
    {                                                                                                        \
        TClientDataSet::Do##Name();                                                                          \
        log << QStringLiteral("hook:" #Name);                                                                \
    }
    HOOK(BeforeOpen)
    HOOK(AfterOpen)
    HOOK(BeforeClose)
    HOOK(AfterClose)
    HOOK(BeforeEdit)
    HOOK(AfterEdit)
    HOOK(BeforeInsert)
    HOOK(AfterInsert)
    HOOK(BeforePost)
    HOOK(AfterPost)
    HOOK(BeforeCancel)
    HOOK(AfterCancel)
    HOOK(BeforeDelete)
    HOOK(AfterDelete)
#undef HOOK

private:
    using Setter = void (TDataSet::*)(TDataSetNotifyEvent);
    // Fourteen pairs, one for each hook defined above, each pairing the event name with the member
    // pointer of its setter.
    static std::vector<std::pair<QString, Setter>> handlerSetters()
    {
        return {{"BeforeOpen", &TDataSet::setBeforeOpen},     {"AfterOpen", &TDataSet::setAfterOpen},
                {"BeforeClose", &TDataSet::setBeforeClose},   {"AfterClose", &TDataSet::setAfterClose},
                {"BeforeEdit", &TDataSet::setBeforeEdit},     {"AfterEdit", &TDataSet::setAfterEdit},
                {"BeforeInsert", &TDataSet::setBeforeInsert}, {"AfterInsert", &TDataSet::setAfterInsert},
                {"BeforePost", &TDataSet::setBeforePost},     {"AfterPost", &TDataSet::setAfterPost},
                {"BeforeCancel", &TDataSet::setBeforeCancel}, {"AfterCancel", &TDataSet::setAfterCancel},
                {"BeforeDelete", &TDataSet::setBeforeDelete}, {"AfterDelete", &TDataSet::setAfterDelete}};
    }
};

// Only adds the definitions; CreateDataSet must follow before any record can be added.
void definePeople(TClientDataSet &ds)
{
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 20);
}

// Appends IDs 1 to count with names 'Name 1' onward; a count of 0 adds nothing.
void fillPeople(TClientDataSet &ds, int count)
{
    for (int i = 1; i <= count; ++i)
        ds.AppendRecord({i, QStringLiteral("Name %1").arg(i)});
}

// Each event yields its handler entry followed by its hook entry, matching the order in which the
// hooks log.
QStringList pairs(const QString &name)
{
    return {"handler:" + name, "hook:" + name};
}

TEST(DataSetState, HooksFireTheHandlerFirstInTheOrderOfEachOperation)
{
    RecordingTable ds;
    definePeople(ds);
    ds.CreateDataSet();
    EXPECT_EQ(ds.log, pairs("BeforeOpen") + pairs("AfterOpen"));

    ds.log.clear();
    ds.Append();
    ds.FieldByName("ID")->setAsInteger(1);
    ds.Post();
    // Append and Post each fire their before and after events in turn, giving four pairs.
    EXPECT_EQ(ds.log,
              pairs("BeforeInsert") + pairs("AfterInsert") + pairs("BeforePost") + pairs("AfterPost"));

    ds.log.clear();
    ds.Edit();
    ds.FieldByName("NAME")->setAsString("x");
    ds.Cancel();
    EXPECT_EQ(ds.log,
              pairs("BeforeEdit") + pairs("AfterEdit") + pairs("BeforeCancel") + pairs("AfterCancel"));

    ds.log.clear();
    ds.Delete();
    ds.Close();
    // Deleting the only record and then closing gives the delete pair before the close pair.
    EXPECT_EQ(ds.log,
              pairs("BeforeDelete") + pairs("AfterDelete") + pairs("BeforeClose") + pairs("AfterClose"));
}

TEST(DataSetState, AfterPostStandsOnThePostedRecordAndBeforeDeleteStillSeesIt)
{
    // What the change logging relies on: it copies the current record in these events.
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    fillPeople(ds, 3);
    QStringList seen;
    ds.setAfterPost([&](TDataSet *d) { seen << "post " + d->FieldByName("NAME")->AsString(); });
    ds.setBeforeDelete([&](TDataSet *d) {
        EXPECT_EQ(d->State(), dsBrowse);
        seen << "delete " + d->FieldByName("NAME")->AsString();
    });
    // AfterDelete sees the count after removal: 3 records plus the inserted one, minus the deleted
    // one, gives 3.
    ds.setAfterDelete([&](TDataSet *d) { seen << QStringLiteral("after %1").arg(d->RecordCount()); });
    ds.setRecNo(2);
    // The insert places 'neu' before record 2 and posts it, so AfterPost reads the new record.
    ds.InsertRecord({9, "neu"});
    ds.setRecNo(1);
    ds.Delete();
    EXPECT_EQ(seen, (QStringList{"post neu", "delete Name 1", "after 3"}));
}

TEST(DataSetState, StatesFollowTheOperations)
{
    TClientDataSet ds;
    definePeople(ds);
    EXPECT_EQ(ds.State(), dsInactive);
    EXPECT_FALSE(ds.Active());
    ds.CreateDataSet();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_TRUE(ds.IsEmpty());
    ds.Insert();
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("ID")->setAsInteger(7);
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.Edit();
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Cancel();
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.Close();
    EXPECT_EQ(ds.State(), dsInactive);
}

// An empty dataset has no record to edit, so Edit starts an insert instead.
TEST(DataSetState, EditOnAnEmptyDataSetInserts)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
}

// A throwing BeforeOpen leaves the dataset inactive. A throwing BeforePost leaves it in dsEdit
// with the change pending, so Cancel still restores the stored value.
TEST(DataSetState, ARaisingBeforeHandlerAbandonsTheOperation)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.setBeforeOpen([](TDataSet *) { throw EDatabaseError("nein"); });
    EXPECT_THROW(ds.CreateDataSet(), EDatabaseError);
    EXPECT_FALSE(ds.Active());

    // Clearing the handler with nullptr lets the later Open go ahead.
    ds.setBeforeOpen(nullptr);
    ds.Open();
    fillPeople(ds, 1);
    ds.setBeforePost([](TDataSet *) { throw EDatabaseError("nein"); });
    ds.Edit();
    ds.FieldByName("NAME")->setAsString("neu");
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Name 1");
}

TEST(DataSetNavigation, BofEofAndRecNoOverAWalk)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    // With no records, both ends hold at once.
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    fillPeople(ds, 3);
    EXPECT_EQ(ds.RecordCount(), 3);

    ds.First();
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    QList<int> seen;
    while (!ds.Eof()) {
        seen << ds.FieldByName("ID")->AsInteger();
        EXPECT_EQ(ds.RecNo(), seen.size());
        // Next on the last record sets Eof without moving, so the loop ends after ID 3.
        ds.Next();
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3); // stays on the last record

    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_FALSE(ds.Bof());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    ds.Prior();
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
    EXPECT_FALSE(ds.Bof());
    // Prior on the first record only sets Bof; the cursor stays on ID 1.
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);

    ds.setRecNo(2);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    // From record 2 only one step is possible, to record 3, so MoveBy returns 1 rather than 5 and
    // sets Eof.
    EXPECT_EQ(ds.MoveBy(5), 1);
    EXPECT_TRUE(ds.Eof());
}

TEST(DataSetEditing, InsertGoesBeforeTheCurrentRecordAndDeleteMovesOn)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    fillPeople(ds, 3);
    ds.setRecNo(2);
    // Inserting at record 2 shifts the old records 2 and 3 down, giving the order 1, 20, 2, 3,
    // with the cursor on the new record.
    ds.InsertRecord({20, "zwanzig"});
    EXPECT_EQ(ds.RecNo(), 2);
    QList<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next())
        ids << ds.FieldByName("ID")->AsInteger();
    EXPECT_EQ(ids, (QList<int>{1, 20, 2, 3}));

    ds.setRecNo(2);
    // Deleting moves on to the following record, ID 2. Deleting the last record falls back to the
    // previous one, again ID 2.
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    ds.Last();
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Delete();
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    // A delete on an empty dataset raises.
    EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST(DataSetEditing, OldAndNewValueDuringEdit)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    fillPeople(ds, 1);
    TField *name = ds.FieldByName("NAME");
    ds.Edit();
    name->setAsString("Neu");
    // During the edit OldValue keeps the stored value while NewValue shows the buffer.
    EXPECT_EQ(name->OldValue(), QVariant("Name 1"));
    EXPECT_EQ(name->NewValue(), QVariant("Neu"));
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(name->AsString(), "Neu");
    // After Post the stored value is the new one, so OldValue follows it.
    EXPECT_EQ(name->OldValue(), QVariant("Neu"));

    ds.Append();
    name->setAsString("Anfang");
    EXPECT_FALSE(name->OldValue().isValid()); // nothing old while inserting
    // Cancelling the append discards it, leaving the single record.
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(DataSetEditing, NavigatingPostsAModifiedRecordAndDropsAnUntouchedInsert)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    fillPeople(ds, 2);
    ds.First();
    ds.Edit();
    ds.FieldByName("NAME")->setAsString("geändert");
    // Leaving the edited record posts the change, so returning to it shows the new name.
    ds.Next();
    ds.First();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "geändert");
    ds.Append();
    // The appended record was never touched, so moving away drops it instead of posting an empty
    // row.
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST(DataSetEditing, WritingOutsideEditStateIsRefused)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    fillPeople(ds, 1);
    try {
        ds.FieldByName("ID")->setAsInteger(3);
        FAIL() << "no exception";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Datenmenge nicht im Bearbeitungs- oder Einfügemodus");
    }
    // Post in browse state raises as well, since nothing is being edited.
    EXPECT_THROW(ds.Post(), EDatabaseError);
}

TEST(DataSetEditing, RequiredFieldMustHaveAValue)
{
    TClientDataSet ds;
    // ID is the field this test treats as required, so a null ID blocks the post.
    ds.FieldDefs().Add("ID", ftInteger, 0, true);
    ds.CreateDataSet();
    ds.Append();
    try {
        ds.Post();
        FAIL() << "no exception";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Feld 'ID' muss einen Wert haben");
    }
    // The failed Post keeps the insert pending, so the value can still be supplied.
    EXPECT_EQ(ds.State(), dsInsert);

    // AppendRecord does not leave the failed record pending.
    ds.Cancel();
    EXPECT_THROW(ds.AppendRecord({QVariant()}), EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST(DataSetFields, NullHandling)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("I", ftInteger);
    ds.FieldDefs().Add("S", ftString, 10);
    ds.FieldDefs().Add("D", ftDateTime);
    ds.FieldDefs().Add("B", ftBoolean);
    ds.CreateDataSet();
    // Invalid QVariants store a null in each column, and each null then reads as empty text, zero,
    // false and 0.0.
    ds.AppendRecord({QVariant(), QVariant(), QVariant(), QVariant()});
    for (TField *f : ds.Fields()) {
        EXPECT_TRUE(f->IsNull()) << f->FieldName().toStdString();
        EXPECT_FALSE(f->Value().isValid());
        EXPECT_EQ(f->AsString(), "");
        EXPECT_EQ(f->AsInteger(), 0);
        EXPECT_FALSE(f->AsBoolean());
        EXPECT_EQ(f->AsDateTime(), 0.0);
    }
    ds.Edit();
    ds.FieldByName("S")->setAsString("");
    EXPECT_FALSE(ds.FieldByName("S")->IsNull()); // an empty text is a value
    ds.FieldByName("I")->setAsInteger(5);
    // Clear turns the value back into null.
    ds.FieldByName("I")->Clear();
    EXPECT_TRUE(ds.FieldByName("I")->IsNull());
    ds.FieldByName("I")->setAsString(""); // an empty text clears a number
    EXPECT_TRUE(ds.FieldByName("I")->IsNull());
}

TEST(DataSetFields, FieldByNameRaisesInGermanAndFindFieldReturnsNull)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    // FindField matches names without regard to case and returns the same field object as
    // FieldByName.
    EXPECT_EQ(ds.FindField("name"), ds.FieldByName("NAME"));
    EXPECT_EQ(ds.FindField("fehlt"), nullptr);
    try {
        ds.FieldByName("fehlt");
        FAIL() << "no exception";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Feld 'fehlt' nicht gefunden");
    }
    QStringList names;
    ds.GetFieldNames(names);
    EXPECT_EQ(names, (QStringList{"ID", "NAME"}));
    EXPECT_EQ(ds.FieldByName("NAME")->ClassName(), "TStringField");
    EXPECT_EQ(ds.FieldByName("ID")->ClassName(), "TIntegerField");
    // FieldNo counts from 1 in definition order.
    EXPECT_EQ(ds.FieldByName("ID")->FieldNo(), 1);
    EXPECT_EQ(ds.ClassName(), "TClientDataSet");
}

TEST(DataSetFields, CalculatedAndLookupFieldsAreNotDataFields)
{
    TClientDataSet towns;
    towns.FieldDefs().Add("PLZ", ftString, 5);
    towns.FieldDefs().Add("ORT", ftString, 30);
    towns.CreateDataSet();
    towns.AppendRecord({"10115", "Berlin"});
    towns.AppendRecord({"80331", "München"});

    TClientDataSet people;
    people.FieldDefs().Add("NAME", ftString, 20);
    people.FieldDefs().Add("PLZ", ftString, 5);
    // Persistent data fields are created from the definitions first, so they exist alongside the
    // calculated and lookup fields added next.
    for (int i = 0; i < people.FieldDefs().Count(); ++i)
        people.FieldDefs()[i]->CreateField(&people);
    auto *upper = new TStringField(&people);
    upper->setFieldName("GROSS");
    upper->setSize(20);
    upper->setCalculated(true);
    upper->setDataSet(&people);
    // The lookup matches this record's PLZ against PLZ in towns and shows the ORT of that row.
    auto *town = new TStringField(&people);
    town->setFieldName("ORT");
    town->setSize(30);
    town->setFieldKind(TFieldKind::fkLookup);
    town->setLookupDataSet(&towns);
    town->setKeyFields("PLZ");
    town->setLookupKeyFields("PLZ");
    town->setLookupResultField("ORT");
    town->setDataSet(&people);
    // The handler runs in dsCalcFields state, and writing GROSS works there.
    people.setOnCalcFields([](TDataSet *ds) {
        EXPECT_EQ(ds->State(), dsCalcFields);
        ds->FieldByName("GROSS")->setAsString(ds->FieldByName("NAME")->AsString().toUpper());
    });
    people.CreateDataSet();
    EXPECT_EQ(people.FieldDefs().Count(), 2); // only the data fields define the table
    people.AppendRecord({"Anna", "80331"});

    EXPECT_EQ(people.FieldByName("GROSS")->AsString(), "ANNA");
    EXPECT_EQ(people.FieldByName("ORT")->AsString(), "München");
    EXPECT_EQ(towns.RecNo(), 2); // the lookup kept the other table on its record
    int dataFields = 0;
    for (TField *f : people.Fields())
        dataFields += f->FieldKind() == TFieldKind::fkData;
    EXPECT_EQ(dataFields, 2);
    EXPECT_TRUE(upper->Calculated());
    // A calculated field holds no data column, so its FieldNo is 0.
    EXPECT_EQ(upper->FieldNo(), 0);
}

TEST(DataSetLocate, FindsByOneOrSeveralFieldsWithOptionalCase)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    fillPeople(ds, 5);
    ds.First();
    EXPECT_TRUE(ds.Locate("NAME", "name 3", TLocateOption::loCaseInsensitive));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(ds.Locate("NAME", "name 4", {}));
    EXPECT_EQ(ds.RecNo(), 3); // position kept
    // Several fields are separated by ';', with their values given in the same order in a list.
    EXPECT_TRUE(ds.Locate("ID;NAME", QVariantList{4, "Name 4"}, {}));
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_TRUE(ds.Locate("ID", "2", {})); // value converted to the field's type
    EXPECT_EQ(ds.RecNo(), 2);
    // A partial key matches a prefix. 'Name 1' already matches, so RecNo becomes 1 even though the
    // cursor was on record 2.
    EXPECT_TRUE(ds.Locate("NAME", "Name", TLocateOption::loPartialKey));
    EXPECT_EQ(ds.RecNo(), 1);
    // Lookup returns the NAME for ID 5 without moving the cursor.
    EXPECT_EQ(ds.Lookup("ID", 5, "NAME"), QVariant("Name 5"));
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST(DataSetControls, DisableControlsSuppressesNotificationsUntilTheLastEnable)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    TDataSource source;
    int changes = 0;
    QList<TDataSetState> states;
    source.setOnDataChange([&](QObject *, TField *) { ++changes; });
    source.setOnStateChange([&](QObject *) { states << source.State(); });
    // Attaching the dataset already notifies the source, so the counters are reset afterwards.
    source.setDataSet(&ds);
    changes = 0;
    states.clear();

    // Disabling nests: two disables need two enables before controls hear anything.
    ds.DisableControls();
    ds.DisableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    fillPeople(ds, 3);
    ds.First();
    ds.EnableControls();
    EXPECT_EQ(changes, 0);
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    // The appends and First collapse into a single data change on the last enable.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(states.isEmpty()); // back in browse state, as before

    ds.Edit();
    EXPECT_EQ(states, QList<TDataSetState>{dsEdit});
}

// Logs each notification before passing it to the base link, so the log shows the order in which
// the data source delivers them.
class RecordingLink : public TFieldDataLink
{
public:
    QStringList log;

protected:
    void RecordChanged(TField *field) override
    {
        log << (field ? "field:" + field->FieldName() : QStringLiteral("record"));
        TFieldDataLink::RecordChanged(field);
    }
    void EditingChanged() override
    {
        log << (Editing() ? QStringLiteral("editing") : QStringLiteral("browsing"));
        TFieldDataLink::EditingChanged();
    }
    void UpdateData() override
    {
        log << QStringLiteral("update");
        TFieldDataLink::UpdateData();
    }
};

TEST(DataSetControls, DataSourceTellsLinksAboutStateRecordAndFieldChanges)
{
    TClientDataSet ds;
    definePeople(ds);
    ds.CreateDataSet();
    fillPeople(ds, 2);
    TDataSource source;
    source.setDataSet(&ds);
    RecordingLink link;
    link.setDataSource(&source);
    link.setFieldName("NAME");
    ASSERT_TRUE(link.Active());
    EXPECT_EQ(link.Field(), ds.FieldByName("NAME"));
    QString shown;
    // When the dataset posts, this handler writes the shown text into NAME.
    link.setOnUpdateData([&] { link.Field()->setAsString(shown); });

    link.log.clear();
    EXPECT_TRUE(link.Edit());
    ds.FieldByName("ID")->setAsInteger(9);
    shown = "vom Steuerelement";
    // The link is marked modified before Post, and the log then shows its update step between the
    // field change and the return to browsing.
    link.Modified();
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "vom Steuerelement");
    EXPECT_EQ(link.log, (QStringList{"editing", "record", "field:ID", "update", "browsing", "record"}));

    // Disabling the source detaches the link and reports dsInactive while the dataset itself stays
    // open.
    source.setEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.State(), dsInactive);
    source.setEnabled(true);
    ds.Close();
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.Field(), nullptr);
}

TEST(FieldDefs, CreateFieldMakesTheClassOfTheTypeUnderTheFullName)
{
    TClientDataSet ds;
    // Both definitions are added inside one update bracket.
    ds.FieldDefs().BeginUpdate();
    ds.FieldDefs().Add("FLAG", ftBoolean);
    ds.FieldDefs().Add("TEXT", ftWideString, 40);
    ds.FieldDefs().EndUpdate();
    // A name that differs only in case is refused as a duplicate.
    EXPECT_THROW(ds.FieldDefs().Add("flag", ftInteger), EDatabaseError);
    TField *flag = ds.FieldDefs()[0]->CreateField(&ds, nullptr, ds.FieldDefs()[0]->FullName(), true);
    TField *text = ds.FieldDefs()[1]->CreateField(&ds);
    EXPECT_EQ(flag->ClassName(), "TBooleanField");
    EXPECT_EQ(text->ClassName(), "TWideStringField");
    EXPECT_EQ(text->Size(), 40);
    EXPECT_EQ(flag->DataSet(), &ds);
    EXPECT_EQ(ds.FieldCount(), 2);
    // GetFieldClass maps a type to its field class; a type with no class gives a null result.
    EXPECT_EQ(ds.GetFieldClass(ftInteger).ClassName(), "TIntegerField");
    EXPECT_TRUE(ds.GetFieldClass(ftADT).isNull());
    ds.CreateDataSet();
    // Persistent fields existed before opening, so no default fields were made.
    EXPECT_FALSE(ds.DefaultFields());
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 2); // persistent fields stay
    // Deleting a field object removes it from its dataset's field list.
    delete text;
    EXPECT_EQ(ds.FieldCount(), 1);
}

} // namespace
