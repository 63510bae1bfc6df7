// Ctrl+Shift+F1 on a form: the field information of the focused control, through real key presses
// on forms shown offscreen and the message recorder.

#include "lib/KVTdatabase.h"
#include "lib/U_TKVTForm.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/dbf/DbfTable.h"
#include "platform/gui/DataControls.h"
#include "platform/gui/Editors.h"
#include "platform/gui/MessageDialog.h"
#include "platform/gui/StdCtrls.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using kvt::MessageKind;

namespace {

// A table class of the suite that this program does not have; it counts by its name only, here
// spelt in other letter cases.
class TKvtUniTable : public TClientDataSet
{
};

// Descendants: they count as any other data set.
class TKundenTabelle : public TKVTApolloTable
{
};
class TKvtUniTableMitExtras : public TKvtUniTable
{
};
class TKundenQuery : public TKVTUniQuery
{
};

// The kind and text of the one message box a case expects.
struct Shown
{
    MessageKind kind;
    QString text;
};

std::optional<Shown> info(const QString &text)
{
    return Shown{MessageKind::Information, text};
}
std::optional<Shown> error(const QString &text)
{
    return Shown{MessageKind::Error, text};
}
// An empty expectation, meaning no box may appear.
const std::optional<Shown> nothing;

// One control on a form: place() puts it there and returns the widget to focus (null: none).
struct FieldInfoCase
{
    const char *name;
    // Creates the control on the form and returns the widget that gets the focus before the key
    // press; null leaves the focus unset.
    std::function<QWidget *(QWidget *form)> place;
    std::optional<Shown> fieldNameOnly; // blnKompletteFeldInfo off
    std::optional<Shown> complete;      // blnKompletteFeldInfo on
};

// Creates a data-aware control bound to source and field. A null source or an empty field name are
// cases of their own.
template <typename Control> Control *bound(QWidget *form, TDataSource *source, const char *field)
{
    auto *control = new Control(form, QStringLiteral("dbControl"));
    control->setDataSource(source);
    control->setDataField(QString::fromLatin1(field));
    return control;
}

// Puts the editor into FieldInfoDictionary only when an entry is given; without one the hotkey
// shows nothing for it.
template <typename Editor> Editor *registered(QWidget *form, std::optional<TFieldInfo> entry)
{
    auto *editor = new Editor(form, QStringLiteral("cxEditor"));
    if (entry)
        FieldInfoDictionary.AddOrSetValue(editor, *entry);
    return editor;
}

// The type text "wird ersetzt" never shows up. The text and combo editors show Char(n) from their
// MaxLength instead.
const TFieldInfo kundenName{"Kunden", "name", "wird ersetzt"};

void pressFieldInfo(QWidget *target)
{
    // A real key click, so the keystroke takes the same path as a user's Ctrl+Shift+F1.
    QTest::keyClick(target, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
}

void expectShown(const kvt::MessageRecorder &messages, const std::optional<Shown> &expected)
{
    if (!expected) {
        // gtest builds the streamed message only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(messages.requests().empty()) << messages.requests().front().text.toStdString();
        return;
    }
    // Exactly one box must appear, with the expected kind and text and an Ok button only.
    ASSERT_EQ(messages.requests().size(), 1u);
    const kvt::MessageRequest &shown = messages.requests().front();
    EXPECT_EQ(int(shown.kind), int(expected->kind));
    EXPECT_EQ(shown.text.toStdString(), expected->text.toStdString());
    EXPECT_EQ(shown.buttons, kvt::MessageButtons(kvt::MessageButton::Ok));
    // An empty caption counts as the application title, so both forms of the caption pass.
    EXPECT_EQ(shown.caption.isEmpty() ? kvt::applicationTitle() : shown.caption, kvt::applicationTitle());
}

class FieldInfoHotKey : public ::testing::Test
{
protected:
    // Resets the hotkey settings to (false, true, false), so the switches a test turned on do not
    // carry over to the next one.
    void TearDown() override { TKVTForm::setHotKeyInfo(false, true, false); }

    // Shows a form with the control of the case, focuses it and presses the hotkey, once with
    // each setting of the complete-info switch.
    void run(const FieldInfoCase &c)
    {
        // Each case runs twice, on a fresh form each time: the first argument turns the hotkey on
        // and the third chooses complete information.
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (complete ? ", complete" : ", field name only"));
            TKVTForm::setHotKeyInfo(true, true, complete);
            TKVTForm form;
            QWidget *focus = c.place(&form);
            form.Show();
            form.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            // A null focus leaves the form itself as the receiver of the key.
            if (focus) {
                focus->setFocus();
                ASSERT_TRUE(focus->hasFocus());
            }
            kvt::MessageRecorder messages;
            // The key goes to whatever holds the focus, for example a combo box's inner edit
            // rather than the combo itself, and falls back to the form.
            pressFieldInfo(QApplication::focusWidget() ? QApplication::focusWidget() : &form);
            expectShown(messages, complete ? c.complete : c.fieldNameOnly);
        }
    }
};

// A DBF table Kunden.dbf on disk (the table name keeps its letter cases) standing on record 2, and
// in-memory tables.
class FieldInfoTables : public FieldInfoHotKey
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The seven fields cover the types C, N, L and M with widths and decimals, which the
        // complete texts show as, for example, "N  (10,2)".
        kvt::dbf::DbfTable::CreateTable(dir.filePath(QStringLiteral("Kunden.dbf")),
                                        {{"NAME", 'C', 20, 0},
                                         {"BETRAG", 'N', 10, 2},
                                         {"AKTIV", 'L', 1, 0},
                                         {"ORT", 'C', 15, 0},
                                         {"KUNDNR", 'N', 6, 0},
                                         {"ART", 'C', 1, 0},
                                         {"NOTIZ", 'M', 10, 0}},
                                        {});
        dbf = openKunden<TKVTApolloTable>();
        for (const char *name : {"Meier", "Huber", "Maier"}) {
            dbf->Append();
            dbf->FieldByName(QStringLiteral("NAME"))->setAsString(QString::fromLatin1(name));
            dbf->Post();
        }
        // Three records are appended and the cursor goes to record 2 (Huber), which the texts show
        // as "Datensatz:    2".
        dbf->Go(2);
        dbfSource.setDataSet(dbf.get());
        // Same file, but never opened; complete information then gives the error box for a closed
        // data set.
        closedDbf = std::make_unique<TKVTApolloTable>();
        closedDbf->setDatabaseName(dir.path());
        closedDbf->setTableName(QStringLiteral("Kunden.dbf"));
        closedSource.setDataSet(closedDbf.get());
        descendantDbf = openKunden<TKundenTabelle>();
        descendantDbfSource.setDataSet(descendantDbf.get());

        // memory, uniTable and its subclass share the same NAME and ANZAHL fields with one record.
        // Only uniTable's NAME gets the origin "kunden.name", which its complete text shows as the
        // table.
        fillMemory(memory);
        memorySource.setDataSet(&memory);
        // Only a NAME field and no record at all.
        empty.FieldDefs().Add(QStringLiteral("NAME"), TFieldType::ftString, 20);
        empty.CreateDataSet();
        emptySource.setDataSet(&empty);
        fillMemory(uniTable);
        uniTable.FieldByName(QStringLiteral("NAME"))->setOrigin(QStringLiteral("kunden.name"));
        uniTableSource.setDataSet(&uniTable);
        fillMemory(uniTableDescendant);
        uniTableDescendantSource.setDataSet(&uniTableDescendant);
    }

    template <typename Table> std::unique_ptr<Table> openKunden()
    {
        auto table = std::make_unique<Table>();
        table->setLogMode(TLogMode::lmOff);
        table->setDatabaseName(dir.path());
        table->setTableName(QStringLiteral("Kunden.dbf"));
        table->Open();
        return table;
    }

    // Defines NAME (20) and ANZAHL, creates the set and inserts the single record Meier, 3.
    static void fillMemory(TClientDataSet &table)
    {
        table.FieldDefs().Add(QStringLiteral("NAME"), TFieldType::ftString, 20);
        table.FieldDefs().Add(QStringLiteral("ANZAHL"), TFieldType::ftInteger, 0);
        table.CreateDataSet();
        table.InsertRecord({QStringLiteral("Meier"), 3});
    }

    QTemporaryDir dir;
    std::unique_ptr<TKVTApolloTable> dbf;
    std::unique_ptr<TKVTApolloTable> closedDbf;
    std::unique_ptr<TKundenTabelle> descendantDbf;
    TClientDataSet memory;
    TClientDataSet empty;
    TKvtUniTable uniTable;
    TKvtUniTableMitExtras uniTableDescendant;
    TDataSource dbfSource, closedSource, descendantDbfSource, memorySource, emptySource, uniTableSource,
        uniTableDescendantSource;
};

} // namespace

TEST(DataSetClassName, IsTheObjectsOwnClassWhichDescendantsDoNotInherit)
{
    TKVTApolloTable dbf;
    TKundenTabelle descendant;
    TKvtUniTable uniTable;
    TClientDataSet memory;
    EXPECT_EQ(dbf.ClassName(), QStringLiteral("TKVTApolloTable"));
    // Even through a TApolloTable reference the name is TKundenTabelle, so it follows the object
    // and not the static type.
    EXPECT_EQ(static_cast<TApolloTable &>(descendant).ClassName(), QStringLiteral("TKundenTabelle"));
    EXPECT_EQ(uniTable.ClassName(), QStringLiteral("TKvtUniTable")) << "without namespaces";
    EXPECT_EQ(memory.ClassName(), QStringLiteral("TClientDataSet"));
    EXPECT_TRUE(dbf.ClassNameIs(QStringLiteral("tkvtapollotable")));
    EXPECT_FALSE(descendant.ClassNameIs(QStringLiteral("TKVTApolloTable")));
    EXPECT_FALSE(dbf.ClassNameIs(QStringLiteral("TApolloTable")));
}

TEST_F(FieldInfoTables, EveryControlKindWithAndWithoutCompleteInformation)
{
    // Builds the complete text for a DBF field: its name, the table name as spelt on disk, record
    // 2 and the type as letter, width and decimals.
    const auto dbfText = [](const char *field, const char *type) {
        return info(
            QStringLiteral("Feld:      %1\nTabelle:  Kunden.dbf\nDatensatz:    2\nFeldinformation:  %2")
                .arg(QLatin1String(field), QLatin1String(type)));
    };
    const std::vector<FieldInfoCase> cases{
        // Data-aware controls on the DBF table: its name as it is, the record, letter, width, decimals.
        {"data-aware edit", [&](QWidget *f) { return bound<TDBEdit>(f, &dbfSource, "name"); }, info("NAME"),
         dbfText("NAME", "C  (20,0)")},
        {"data-aware edit on a numeric field",
         [&](QWidget *f) { return bound<TDBEdit>(f, &dbfSource, "Betrag"); }, info("BETRAG"),
         dbfText("BETRAG", "N  (10,2)")},
        {"data-aware check box", [&](QWidget *f) { return bound<TDBCheckBox>(f, &dbfSource, "aktiv"); },
         info("AKTIV"), dbfText("AKTIV", "L  (1,0)")},
        {"data-aware combo box (its inner edit has the focus)",
         [&](QWidget *f) { return bound<TDBComboBox>(f, &dbfSource, "ort"); }, info("ORT"),
         dbfText("ORT", "C  (15,0)")},
        {"data-aware lookup combo box",
         [&](QWidget *f) { return bound<TDBLookupComboBox>(f, &dbfSource, "kundnr"); }, info("KUNDNR"),
         dbfText("KUNDNR", "N  (6,0)")},
        {"data-aware memo", [&](QWidget *f) { return bound<TDBMemo>(f, &dbfSource, "notiz"); }, info("NOTIZ"),
         dbfText("NOTIZ", "M  (10,0)")},
        {"button of a data-aware radio group",
         [&](QWidget *f) {
             // The focus goes to button 1 ("B"), yet the information comes from the group's field
             // ART.
             auto *group = bound<TDBRadioGroup>(f, &dbfSource, "art");
             group->setItems({QStringLiteral("A"), QStringLiteral("B")});
             return static_cast<QWidget *>(group->Buttons(1));
         },
         info("ART"), dbfText("ART", "C  (1,0)")},
        {"closed DBF table", [&](QWidget *f) { return bound<TDBEdit>(f, &closedSource, "name"); },
         info("NAME"), error("Operation bei geschlossener Datenmenge nicht möglich")},
        {"descendant of the DBF table class",
         [&](QWidget *f) { return bound<TDBEdit>(f, &descendantDbfSource, "name"); }, info("NAME"),
         info("Feld:      NAME\nTabelle:  \nFeldinformation:  ")},
        // Other data sets.
        {"in-memory table", [&](QWidget *f) { return bound<TDBEdit>(f, &memorySource, "name"); },
         info("NAME"), info("Feld:      NAME\nTabelle:  \nFeldinformation:  ")},
        {"empty in-memory table", [&](QWidget *f) { return bound<TDBEdit>(f, &emptySource, "name"); },
         info("NAME"), info("Feld:      NAME\nTabelle:  \nFeldinformation:  ")},
        {"table class named TKVTUniTable in other letter cases",
         [&](QWidget *f) { return bound<TDBEdit>(f, &uniTableSource, "name"); }, info("NAME"),
         info("Feld:      NAME\nTabelle:  kunden.name\nDatensatz:    1\nFeldinformation:  C (20)")},
        {"descendant of TKVTUniTable",
         [&](QWidget *f) { return bound<TDBEdit>(f, &uniTableDescendantSource, "anzahl"); }, info("ANZAHL"),
         info("Feld:      ANZAHL\nTabelle:  \nFeldinformation:  ")},
        {"data-aware edit without data source",
         [&](QWidget *f) { return bound<TDBEdit>(f, nullptr, "name"); }, info("NAME"),
         info("Feld:      NAME\nTabelle:  \nFeldinformation:  ")},
        {"data-aware edit without data field", [&](QWidget *f) { return bound<TDBEdit>(f, &dbfSource, ""); },
         nothing, nothing},
        // Editor wrappers: table, field and type from the registry entry.
        {"text edit with length limit",
         [](QWidget *f) {
             // MaxLength 30 gives Char(30) in place of the registry's type text; the next case,
             // without a limit, gives Char().
             auto *editor = registered<TTextEditor>(f, kundenName);
             editor->Properties().setMaxLength(30);
             return editor;
         },
         info("NAME"), info("Feld:      NAME\nTabelle:  KUNDEN\nFeldinformation:  Char(30)")},
        {"text edit without length limit", [](QWidget *f) { return registered<TTextEditor>(f, kundenName); },
         info("NAME"), info("Feld:      NAME\nTabelle:  KUNDEN\nFeldinformation:  Char()")},
        {"text edit without registry entry",
         [](QWidget *f) { return registered<TTextEditor>(f, std::nullopt); }, nothing, nothing},
        {"mask edit (type from the registry)",
         [](QWidget *f) {
             // Here the registry's Char(5) is shown and the mask's MaxLength 9 is not; table and
             // field are upper-cased.
             auto *editor = registered<TMaskEditor>(f, TFieldInfo{"adressen", "plz", "Char(5)"});
             editor->Properties().setMaxLength(9);
             return editor;
         },
         info("PLZ"), info("Feld:      PLZ\nTabelle:  ADRESSEN\nFeldinformation:  Char(5)")},
        {"combo box",
         [](QWidget *f) {
             // As with the text editor, MaxLength 12 sets the shown type Char(12).
             auto *editor = registered<TComboEditor>(f, kundenName);
             editor->Properties().setMaxLength(12);
             return editor;
         },
         info("NAME"), info("Feld:      NAME\nTabelle:  KUNDEN\nFeldinformation:  Char(12)")},
        {"colour combo box",
         [](QWidget *f) {
             // A colour combo shows the registry's type text unchanged.
             return registered<TColorComboEditor>(f, TFieldInfo{"farben", "farbe", "Integer"});
         },
         info("FARBE"), info("Feld:      FARBE\nTabelle:  FARBEN\nFeldinformation:  Integer")},
        {"date edit",
         [](QWidget *f) {
             // Date and time editors show DateTime whatever the registry says ("x" here).
             return registered<TDateEditor>(f, TFieldInfo{"Kunden", "gebdat", "x"});
         },
         info("GEBDAT"), info("Feld:      GEBDAT\nTabelle:  KUNDEN\nFeldinformation:  DateTime")},
        {"time edit",
         [](QWidget *f) {
             return registered<TTimeEditor>(f, TFieldInfo{"termine", "zeit", "x"});
         },
         info("ZEIT"), info("Feld:      ZEIT\nTabelle:  TERMINE\nFeldinformation:  DateTime")},
        {"check box",
         [](QWidget *f) {
             // A check box shows Boolean whatever the registry says.
             return registered<TCheckEditor>(f, TFieldInfo{"Kunden", "aktiv", "x"});
         },
         info("AKTIV"), info("Feld:      AKTIV\nTabelle:  KUNDEN\nFeldinformation:  Boolean")},
        {"check box without registry entry",
         [](QWidget *f) { return registered<TCheckEditor>(f, std::nullopt); }, nothing, nothing},
        {"button of a radio group",
         [](QWidget *f) {
             auto *group = registered<TRadioGroupEditor>(f, TFieldInfo{"Kunden", "art", "Char(1)"});
             group->addItem(QStringLiteral("A"));
             // A button inside the group gets the focus; the information comes from the group's
             // registry entry.
             return group->Buttons(0);
         },
         info("ART"), info("Feld:      ART\nTabelle:  KUNDEN\nFeldinformation:  Char(1)")},
        {"button of a check group",
         [](QWidget *f) {
             auto *group = registered<TCheckGroupEditor>(f, TFieldInfo{"Kunden", "flags", "Bits"});
             group->addItem(QStringLiteral("A"));
             group->addItem(QStringLiteral("B"));
             // The second button of a check group, with the registry type "Bits" shown as it is.
             return group->Buttons(1);
         },
         info("FLAGS"), info("Feld:      FLAGS\nTabelle:  KUNDEN\nFeldinformation:  Bits")},
        // Nothing to tell.
        {"plain edit", [](QWidget *f) { return new TEdit(f, QStringLiteral("edPlain")); }, nothing, nothing},
        {"no focused control", [](QWidget *) { return nullptr; }, nothing, nothing},
    };
    for (const FieldInfoCase &c : cases)
        run(c);
    // After all cases the DBF table is still on record 2 in browse state, so asking for
    // information moved or edited nothing.
    EXPECT_EQ(dbf->RecNo(), 2);
    EXPECT_EQ(dbf->State(), TDataSetState::dsBrowse) << "showing the information changes nothing";
}

TEST_F(FieldInfoTables, BoxTellsOfTheActiveFormWhenTheKeyReachesAnotherFormsActionList)
{
    TKVTForm::setHotKeyInfo(true, true, true);
    TKVTForm other;
    auto *otherEdit = bound<TDBEdit>(&other, &memorySource, "anzahl");
    other.Show();
    TKVTForm active;
    auto *edit = bound<TDBEdit>(&active, &dbfSource, "name");
    active.Show();
    active.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active));
    edit->setFocus();
    // Makes sure the key really goes to a control of an inactive form.
    ASSERT_FALSE(other.isActiveWindow());

    kvt::MessageRecorder messages;
    pressFieldInfo(otherEdit);
    expectShown(messages,
                info("Feld:      NAME\nTabelle:  Kunden.dbf\nDatensatz:    2\nFeldinformation:  C  (20,0)"));
}

// TKVTUniQuery on the test MariaDB: the table from the field's origin, the record, type and size.
TEST_F(FieldInfoHotKey, QueryOnTheTestDatabase)
{
    KVT_REQUIRE_TEST_DATABASE(config);
    const auto connection = kvt::test::mysqlConnection(*config);
    connection->Connect();
    // CREATE OR REPLACE means a table left from an earlier run does not matter.
    connection->ExecSQL(
        QStringLiteral("CREATE OR REPLACE TABLE fi_kunde (id INT PRIMARY KEY, name VARCHAR(30))"));
    connection->ExecSQL(QStringLiteral("INSERT INTO fi_kunde VALUES (1, 'Meier'), (2, 'Huber')"));
    // Every query gets logging off, the same connection and the same two-column SELECT in id
    // order.
    const auto query = [&](TKVTUniQuery &q) {
        q.setLogMode(TLogMode::lmOff);
        q.setConnection(connection.get());
        q.SQL().setText(QStringLiteral("SELECT id, name FROM fi_kunde ORDER BY id"));
    };
    TKVTUniQuery plain;
    query(plain);
    plain.Open();
    // plain moves to record 2 (Huber), hence "Datensatz:    2". The subclass stays on record 1 but
    // shows no table or record at all.
    plain.Next();
    TKundenQuery descendant;
    query(descendant);
    descendant.Open();
    // A field list that does not follow the columns, and a calculated field (it has no number).
    TKVTUniQuery arranged;
    query(arranged);
    // Fields are created in the order name, then id, against the column order. The calculated
    // field "anzeige" has no column at all. The expected text still names fi_kunde.name, so the
    // mismatch must not point at the id column.
    arranged.FieldDefs().Update();
    arranged.FieldDefs().Items(1)->CreateField(&arranged);
    arranged.FieldDefs().Items(0)->CreateField(&arranged);
    arranged.setNewCalcField(QStringLiteral("anzeige"), TFieldType::ftString, 40);
    arranged.Open();
    TDataSource plainSource, descendantSource, arrangedSource;
    plainSource.setDataSet(&plain);
    descendantSource.setDataSet(&descendant);
    arrangedSource.setDataSet(&arranged);

    // VARCHAR(30) shows as "C (30)" and INT as "N (0)". The calculated field has no table but
    // shows its record and "C (40)".
    const std::vector<FieldInfoCase> cases{
        {"query", [&](QWidget *f) { return bound<TDBEdit>(f, &plainSource, "name"); }, info("NAME"),
         info("Feld:      NAME\nTabelle:  fi_kunde.name\nDatensatz:    2\nFeldinformation:  C (30)")},
        {"query, integer column", [&](QWidget *f) { return bound<TDBEdit>(f, &plainSource, "ID"); },
         info("ID"), info("Feld:      ID\nTabelle:  fi_kunde.id\nDatensatz:    2\nFeldinformation:  N (0)")},
        {"descendant of the query class",
         [&](QWidget *f) { return bound<TDBEdit>(f, &descendantSource, "name"); }, info("NAME"),
         info("Feld:      NAME\nTabelle:  \nFeldinformation:  ")},
        {"query whose field list does not follow the columns",
         [&](QWidget *f) { return bound<TDBEdit>(f, &arrangedSource, "name"); }, info("NAME"),
         info("Feld:      NAME\nTabelle:  fi_kunde.name\nDatensatz:    1\nFeldinformation:  C (30)")},
        {"calculated field of a query",
         [&](QWidget *f) { return bound<TDBEdit>(f, &arrangedSource, "anzeige"); }, info("ANZEIGE"),
         info("Feld:      ANZEIGE\nTabelle:  \nDatensatz:    1\nFeldinformation:  C (40)")},
    };
    for (const FieldInfoCase &c : cases)
        run(c);
    // The queries are closed before the table is dropped, and the drop leaves the test database as
    // it was found.
    plain.Close();
    descendant.Close();
    arranged.Close();
    connection->ExecSQL(QStringLiteral("DROP TABLE fi_kunde"));
}
