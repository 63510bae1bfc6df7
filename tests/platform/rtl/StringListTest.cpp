/*
 * Checks TStringList: text with line breaks, item access, name=value pairs, change events,
 * delimited text and files. Each test builds its own list, so no state is shared between them. The
 * event tests show how OnChanging and OnChange bracket each change, and how BeginUpdate/EndUpdate
 * folds many changes into one pair.
 */
#include "platform/rtl/StringList.h"

#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(StringList, TextUsesCrLfAndSplitsAtEveryLineBreak)
{
    TStringList list;
    // CR alone, LF alone and CRLF each end a line. Text writes every line, the last one included,
    // with CRLF.
    list.setText("a\r\nb\nc\rd\r\n");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
    list.setText("");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
}

TEST(StringList, ItemsAddInsertDeleteAndIndexOfWithoutCase)
{
    TStringList list;
    EXPECT_EQ(list.Add("Eins"), 0);
    list.Add("Zwei");
    list.Insert(0, "Null");
    // setStrings replaces the item. IndexOf then matches it ignoring case, until case sensitivity
    // is switched on.
    list.setStrings(2, "ZWEI");
    EXPECT_EQ(list.IndexOf("zwei"), 2);
    EXPECT_EQ(list.IndexOf("drei"), -1);
    list.Delete(0);
    EXPECT_EQ(list.toQStringList(), (QStringList{"Eins", "ZWEI"}));
    try {
        // After the deletion two items remain, so index 2 is past the end and the message names
        // it.
        list.Strings(2);
        FAIL() << "no exception";
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), "Listenindex überschreitet das Maximum (2)");
    }
    list.setCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("zwei"), -1);
}

TEST(StringList, NameValueAccess)
{
    TStringList list;
    list.setText("SERVER=db1\r\nPORT=3306\r\nleer");
    EXPECT_EQ(list.Values("server"), "db1");
    EXPECT_EQ(list.Names(1), "PORT");
    EXPECT_EQ(list.ValueFromIndex(1), "3306");
    // A line without '=' has no value.
    EXPECT_EQ(list.Values("leer"), "");
    list.setValues("PORT", "3307");
    list.setValues("USER", "anna");
    // Setting an empty value removes the line, while setting a new name appends it.
    list.setValues("SERVER", "");
    EXPECT_EQ(list.toQStringList(), (QStringList{"PORT=3307", "leer", "USER=anna"}));
}

TEST(StringList, ChangeEventsFireAroundEveryChangeAndOnceAroundAnUpdate)
{
    TStringList list;
    QStringList log;
    list.setOnChanging([&](QObject *sender) {
        EXPECT_EQ(sender, &list);
        log << QStringLiteral("changing %1").arg(list.Count());
    });
    list.setOnChange([&](QObject *) { log << QStringLiteral("change %1").arg(list.Count()); });
    list.Add("a");
    list.setText("x\r\ny");
    list.Clear();
    // OnChanging sees the count before a change and OnChange the count after it. setText and Clear
    // each fire one pair, however many lines they touch.
    EXPECT_EQ(log,
              (QStringList{"changing 0", "change 1", "changing 1", "change 2", "changing 2", "change 0"}));

    log.clear();
    list.BeginUpdate();
    list.Add("1");
    list.BeginUpdate();
    list.Add("2");
    list.EndUpdate();
    list.Add("3");
    // Within an update only the first change fires OnChanging, and the inner EndUpdate fires
    // nothing. OnChange fires once when the outer update ends, with all three items present.
    EXPECT_EQ(log, (QStringList{"changing 0"}));
    list.EndUpdate();
    EXPECT_EQ(log, (QStringList{"changing 0", "change 3"}));
}

TEST(StringList, AHandlerMayRewriteTheListWhileDetached)
{
    // The pattern of a normalising handler: remove itself, rewrite, install itself again.
    TStringList list;
    std::function<void(QObject *)> normalise = [&](QObject *) {
        // Detaching first keeps Assign from calling this handler again while it rewrites the list.
        list.setOnChange(nullptr);
        QStringList lines = list.toQStringList();
        for (QString &line : lines) {
            line = line.toLower();
            if (!line.endsWith('\\'))
                line += '\\';
        }
        // Assign replaces the whole content with the normalised lines in one step.
        list.Assign(lines);
        list.setOnChange(normalise);
    };
    list.setOnChange(normalise);
    list.setText("C:\\Daten\r\nd:\\x\\");
    EXPECT_EQ(list.toQStringList(), (QStringList{"c:\\daten\\", "d:\\x\\"}));
}

TEST(StringList, DelimitedTextQuotesAndSplits)
{
    TStringList list;
    // Quotes keep commas and doubled quotes inside one item. Without a strict delimiter, a space
    // outside quotes also splits, and trailing commas give empty items. When written back, items
    // holding the delimiter or a quote are quoted and plain ones are not.
    list.setDelimitedText("a,\"b,c\",\"d \"\"e\"\"\" f,,");
    EXPECT_EQ(list.toQStringList(), (QStringList{"a", "b,c", "d \"e\"", "f", "", ""}));
    EXPECT_EQ(list.DelimitedText(), "a,\"b,c\",\"d \"\"e\"\"\",f,,");

    // With a strict delimiter only the delimiter itself splits, so the space stays inside the
    // item.
    list.setStrictDelimiter(true);
    list.setDelimiter(';');
    list.setDelimitedText("eins zwei;drei");
    EXPECT_EQ(list.toQStringList(), (QStringList{"eins zwei", "drei"}));
}

TEST(StringList, FilesAreWrittenInTheAnsiCodePageWithCrLf)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("liste.txt");
    TStringList list;
    list.Add("Größe");
    list.Add("€ 5");
    list.SaveToFile(file);
    // In the ANSI code page ö, ß and € take one byte each, with € as 0x80. Each line ends in CRLF.
    EXPECT_EQ(kvt::readFileBytes(file), QByteArray("Gr\xf6\xdf"
                                                   "e\r\n\x80 5\r\n"));
    TStringList loaded;
    loaded.LoadFromFile(file);
    EXPECT_EQ(loaded.toQStringList(), list.toQStringList());
    // Loading a file that does not exist raises EFOpenError.
    EXPECT_THROW(loaded.LoadFromFile(dir.filePath("fehlt.txt")), EFOpenError);
}

} // namespace
