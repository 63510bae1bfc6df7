/*
 * Tests data-aware controls bound through a data source to an in-memory data set. The controls
 * show the current field value and stay read-only unless the data set is in edit state. Changes
 * are written back on Post, and lookup and radio selections map to stored key values. The fixture
 * holds one main record and a two-row place list.
 */
#include "platform/gui/DataControls.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class DataControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.FieldDefs().Add(QStringLiteral("NAME"), TFieldType::ftString, 20);
        table.FieldDefs().Add(QStringLiteral("AKTIV"), TFieldType::ftBoolean);
        table.FieldDefs().Add(QStringLiteral("ART"), TFieldType::ftString, 1);
        table.FieldDefs().Add(QStringLiteral("ORT_ID"), TFieldType::ftInteger);
        table.CreateDataSet();
        // The single record has ORT_ID 2, which is Bonn in the place list below; the lookup tests
        // depend on that key.
        table.InsertRecord({QStringLiteral("Meier"), true, QStringLiteral("B"), 2});
        source.setDataSet(&table);

        places.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
        places.FieldDefs().Add(QStringLiteral("ORT"), TFieldType::ftString, 20);
        places.CreateDataSet();
        places.InsertRecord({1, QStringLiteral("Berlin")});
        places.InsertRecord({2, QStringLiteral("Bonn")});
        placeSource.setDataSet(&places);
    }

    // Binds any control that has setDataSource and setDataField to the fixture's main source,
    // setting the source before the field name.
    template <typename Control> void bind(Control &control, const char *field)
    {
        control.setDataSource(&source);
        control.setDataField(QString::fromLatin1(field));
    }

    TClientDataSet table;
    TDataSource source;
    TClientDataSet places;
    TDataSource placeSource;
};

} // namespace

TEST_F(DataControlsTest, ControlsShowTheFieldAndAreReadOnlyWhileBrowsing)
{
    TDBEdit edit;
    bind(edit, "NAME");
    TDBMemo memo;
    bind(memo, "NAME");
    TDBCheckBox check;
    bind(check, "AKTIV");
    TDBComboBox combo;
    bind(combo, "NAME");
    EXPECT_EQ(edit.text(), QStringLiteral("Meier"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("Meier"));
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(combo.currentText(), QStringLiteral("Meier"));
    // The qualified call reads the Qt widget's effective read-only state, which follows the data
    // set's state.
    EXPECT_TRUE(edit.QLineEdit::isReadOnly());
    EXPECT_TRUE(memo.QPlainTextEdit::isReadOnly());
    check.click();
    EXPECT_TRUE(check.isChecked()) << "a click while browsing changes nothing";

    // Edit state lifts read-only. The click clears AKTIV, and typing "s" yields "Meiers". After
    // Post the edit is read-only again.
    table.Edit();
    EXPECT_FALSE(edit.QLineEdit::isReadOnly());
    EXPECT_FALSE(memo.QPlainTextEdit::isReadOnly());
    check.click();
    QTest::keyClicks(&edit, QStringLiteral("s"));
    table.Post();
    EXPECT_FALSE(table.FieldByName(QStringLiteral("AKTIV"))->AsBoolean());
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Meiers"));
    EXPECT_TRUE(edit.QLineEdit::isReadOnly());

    // The control's own read-only switch keeps it read-only even in edit state.
    edit.setReadOnly(true);
    table.Edit();
    EXPECT_TRUE(edit.QLineEdit::isReadOnly()) << "its own read-only switch wins";
    table.Cancel();
}

TEST_F(DataControlsTest, LookupComboShowsTheListFieldAndWritesTheKey)
{
    TDBLookupComboBox lookup;
    lookup.setListSource(&placeSource);
    lookup.setKeyField(QStringLiteral("ID"));
    lookup.setListField(QStringLiteral("ORT"));
    bind(lookup, "ORT_ID");
    EXPECT_EQ(lookup.count(), 2);
    // Key 2 is displayed as its list field text, Bonn.
    EXPECT_EQ(lookup.currentText(), QStringLiteral("Bonn"));
    table.Edit();
    // Choosing Berlin stores its key 1 on Post.
    lookup.setCurrentIndex(lookup.findText(QStringLiteral("Berlin")));
    table.Post();
    EXPECT_EQ(table.FieldByName(QStringLiteral("ORT_ID"))->Value().toInt(), 1);
}

TEST_F(DataControlsTest, ArrowKeysChangeNoComboBoxWhileBrowsing)
{
    TDBComboBox combo;
    combo.addItems({QStringLiteral("Meier"), QStringLiteral("Schulz")});
    bind(combo, "NAME");
    TDBLookupComboBox lookup;
    lookup.setListSource(&placeSource);
    lookup.setKeyField(QStringLiteral("ID"));
    lookup.setListField(QStringLiteral("ORT"));
    bind(lookup, "ORT_ID");
    // Index 0 is Bonn, so Down would move to Berlin at index 1.
    ASSERT_EQ(lookup.currentIndex(), 0) << "Bonn comes first, Berlin below it";

    // While browsing, arrow keys change neither combo, so the following Post keeps Meier and key
    // 2.
    QTest::keyClick(&combo, Qt::Key_Down);
    QTest::keyClick(&lookup, Qt::Key_Down);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Meier"));
    EXPECT_EQ(lookup.currentText(), QStringLiteral("Bonn"));
    table.Edit();
    table.Post();
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Meier"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("ORT_ID"))->Value().toInt(), 2);

    table.Edit();
    // In edit state Down moves the lookup to Berlin, so key 1 is stored.
    QTest::keyClick(&lookup, Qt::Key_Down);
    table.Post();
    EXPECT_EQ(table.FieldByName(QStringLiteral("ORT_ID"))->Value().toInt(), 1);
}

TEST_F(DataControlsTest, RadioGroupStoresTheValueOfTheChosenItem)
{
    TDBRadioGroup group;
    group.setItems({QStringLiteral("Akut"), QStringLiteral("Behandlung")});
    group.setValues({QStringLiteral("A"), QStringLiteral("B")});
    bind(group, "ART");
    // Values map to items by position, so the stored B selects item 1.
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_EQ(group.Buttons(0)->parentWidget(), &group);
    table.Edit();
    // Checking the first button in edit state stores its value A.
    group.Buttons(0)->setChecked(true);
    table.Post();
    EXPECT_EQ(table.FieldByName(QStringLiteral("ART"))->AsString(), QStringLiteral("A"));
}
