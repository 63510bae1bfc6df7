// Log records: the texts of unit Konst, table entries, the log user, log jobs and their copies of
// the changed record (directly, or through a temporary DBF table), and log messages.

#include "lib/KVTdatabase.h"
#include "lib/Konst.h"
#include "lib/kvtLog.h"
#include "platform/data/ClientDataSet.h"
#include "platform/dbf/DbfTable.h"
#include "platform/os/SystemNames.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The expected texts are UTF-8 literals in this source, so they are turned into QString here to
// compare characters such as "ä" and "ö" correctly.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Checks the seventeen log info texts by position in TLogInfoID, the stored value of laDebug, and
// the four room types, spelling out the first and last entries.
TEST(Konst, LogInfoTextsAndRoomTypes)
{
    const char *texts[] = {"Aktuelle Aufenthalte",
                           "Ehemalige Aufenthalte",
                           "Geplante Aufenthalte",
                           "Bettenverwaltung",
                           "Entlassungsbericht",
                           "Basisdokumentation",
                           "Dokumentenmanager",
                           "Druckbereich",
                           "Druckvorlangen",
                           "Benutzerdaten",
                           "Programmvorgaben",
                           "301-Meldungen-einlesen",
                           "Abrechnung",
                           "Fakturierung",
                           "Medizinmodul",
                           "Reorg",
                           "Löschung"};
    // Each index from 0 to 16 is cast to TLogInfoID, so the order of the array must match the
    // order of the enumeration. The streamed index names the entry that fails.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(getLogInfoText(TLogInfoID(i)), text(texts[i])) << i;
    // Looking the same text up by the enumerator name pins its spelling by name as well as by
    // position.
    EXPECT_EQ(getLogInfoText(TLogInfoID::liDruckvorlagen), QStringLiteral("Druckvorlangen"));
    // laDebug must have the byte value 5; the action is stored as a quint8, and logRows reads the
    // logAction column back as an integer.
    EXPECT_EQ(quint8(TLogAction::laDebug), 5);

    // This is an ASSERT and not an EXPECT because the index-3 accesses below would run past the
    // end of a shorter list.
    ASSERT_EQ(ZimmerTypen.size(), 4u);
    EXPECT_EQ(ZimmerTypen[0].dbValue, QStringLiteral("M"));
    EXPECT_EQ(ZimmerTypen[0].Text, text("Männerzimmer"));
    EXPECT_EQ(ZimmerTypen[3].dbValue, QStringLiteral("E"));
    EXPECT_EQ(ZimmerTypen[3].Text, text("Extern (Betten können mehrfach belegt werden)"));
}

// ---------------------------------------------------------------------------------------------------
// Table entries

TEST(LogTable, NamesAreLoweredOnlyFromAToZAndCutTo255Bytes)
{
    TLogJob job;
    // A 300-character name is lowered to 'x' and cut to 255, because Name[0] holds the length in
    // one byte.
    job.addTable(QString(300, u'X'), true);
    job.addTable(text("ÄRZTE.DBF"), false);
    ASSERT_EQ(job.getLogTableCount(), 2);
    // Name is length-prefixed: byte 0 holds the length and the characters follow from byte 1.
    const TLogTable first = job.getLogTable(0);
    EXPECT_EQ(first.Name[0], 255);
    EXPECT_EQ(first.nameText(), QString(255, u'x'));
    EXPECT_EQ(first.Changed, 1);
    const TLogTable second = job.getLogTable(1);
    // Only A to Z are lowered, so "ÄRZTE.DBF" becomes "Ärzte.dbf": the ASCII letters get small,
    // but the Ä stays capital.
    EXPECT_EQ(second.nameText(), text("Ärzte.dbf"));
    EXPECT_EQ(second.Name[1], 0xC4); // Ä in the ANSI code page
    // Changed holds 1 or 0 for the flag passed to addTable.
    EXPECT_EQ(second.Changed, 0);
    // An index beyond the last gives an empty entry.
    EXPECT_EQ(job.getLogTable(2).Name[0], 0);
}

TEST(LogTable, TheTablesTextIsTheEntriesByteForByte)
{
    TLogJob job;
    // A job without entries gives an empty text rather than a zero-filled block.
    EXPECT_TRUE(job.getLogTabesDataAsString().isEmpty());
    job.addTable(QStringLiteral("Kunden.DBF"), true);
    job.addTable(QStringLiteral("kvt_q.name"), false);
    const QString tables = job.getLogTabesDataAsString();
    // Each entry is 257 bytes (one length byte, 255 name bytes and the Changed byte), so two
    // entries give 514 characters.
    ASSERT_EQ(tables.size(), 514);
    // rawTextToBytes maps each character back to one byte, undoing the one-character-per-byte
    // text.
    const QByteArray bytes = kvt::rawTextToBytes(tables);
    EXPECT_EQ(bytes.at(0), 10);
    EXPECT_EQ(bytes.mid(1, 10), QByteArray("kunden.dbf"));
    // The unused part of the first name, 255 - 10 = 245 bytes at offsets 11 to 255, is
    // zero-filled.
    EXPECT_EQ(bytes.mid(11, 245), QByteArray(245, '\0'));
    // Offset 256 is the first entry's Changed flag (1). The second entry starts at 257 with its
    // length byte, so its name begins at 258.
    EXPECT_EQ(bytes.at(256), 1);
    EXPECT_EQ(bytes.mid(258, 10), QByteArray("kvt_q.name"));
    // The last byte, offset 513, is the second entry's Changed flag, 0 for false. "kvt_q.name" was
    // already lower case and is stored unchanged.
    EXPECT_EQ(bytes.at(513), 0);
}

// ---------------------------------------------------------------------------------------------------
// Log user

TEST(LogUser, NamesWithTheirFallbacks)
{
    using Answer = std::function<std::optional<QString>()>;
    // A name source can answer nothing, raise an exception or give a text; each of these three is
    // built here.
    const Answer fails = [] { return std::nullopt; };
    const Answer raises = []() -> std::optional<QString> { throw Exception(QStringLiteral("kaputt")); };
    // says captures the name by value, so every Answer in the case table keeps its own text.
    const auto says = [](QString name) { return Answer([name] { return std::optional<QString>(name); }); };
    // Each case holds the two sources and the PC name and OS user name they must produce. A
    // 22-character computer name is cut to its first 15 characters. A 256-character user name is
    // kept, but 257 characters fall back to "Unknown". No answer gives "" and "Unknown", an empty
    // computer name stays empty, and an exception from either source gives "" and "Fehler beim
    // Auslesen".
    const struct
    {
        Answer computer;
        Answer user;
        QString pcName;
        QString osUserName;
    } cases[] = {
        {says("praxis01"), says("anna"), "praxis01", "anna"},
        {says("empfang-und-verwaltung"), says(QString(256, u'u')), "empfang-und-ver", QString(256, u'u')},
        {fails, fails, "", "Unknown"},
        {says(""), says(QString(257, u'u')), "", "Unknown"},
        {raises, raises, "", "Fehler beim Auslesen"},
    };
    // The log time must lie between two Now() readings taken around construction; user id, MNr and
    // version always start out empty.
    for (const auto &c : cases) {
        const TDateTime before = Now();
        // TLogUserSource puts the two lookups in from outside, so every fallback can be reached
        // without touching the real system.
        const TLogUser user(TLogUserSource{c.computer, c.user});
        EXPECT_EQ(user.PCName(), c.pcName);
        EXPECT_EQ(user.OSUserName(), c.osUserName);
        EXPECT_GE(user.TVXLogDateTime(), before);
        EXPECT_LE(user.TVXLogDateTime(), Now());
        EXPECT_EQ(user.UserID(), 0);
        EXPECT_EQ(user.MNr(), 0u);
        EXPECT_TRUE(user.TVXVersion().isEmpty());
    }
}

TEST(LogUser, ThisSystemsNames)
{
    const TLogUser user;
    // The real computer and user names go through the same cut to 15 characters and the same
    // "Unknown" fallback as the injected ones.
    EXPECT_EQ(user.PCName(), kvt::os::computerName().value_or(QString()).left(15));
    EXPECT_EQ(user.OSUserName(), kvt::os::userName().value_or(QStringLiteral("Unknown")));
}

// ---------------------------------------------------------------------------------------------------
// Log jobs

TEST(LogJob, NewJobAndItsSetters)
{
    // Now() is read before the job exists, so its LogDateTime can be checked not to lie earlier.
    const TDateTime before = Now();
    TLogJob job;
    // A new job has action laNone, no table entries, no user and an inactive data copy.
    EXPECT_EQ(job.LogAction(), TLogAction::laNone);
    EXPECT_GE(job.LogDateTime(), before);
    EXPECT_EQ(job.getLogTableCount(), 0);
    EXPECT_EQ(job.LogUser(), nullptr);
    EXPECT_FALSE(job.Data()->Active());

    // setTmpDir appends '/' unless the path already ends with one. An empty path stays empty and
    // gets no '/'.
    const struct
    {
        const char *given;
        const char *stored;
    } dirs[] = {{"/tmp/log", "/tmp/log/"}, {"/tmp/log/", "/tmp/log/"}, {"", ""}};
    // The same job is reused, so each call replaces the previous directory.
    for (const auto &d : dirs) {
        job.setTmpDir(text(d.given));
        EXPECT_EQ(job.TmpDir(), text(d.stored));
    }

    TLogUser user;
    job.setUserReference(&user);
    // A null reference is ignored: after &user and then nullptr, the job still points at user.
    job.setUserReference(nullptr);
    EXPECT_EQ(job.LogUser(), &user);
}

TEST(LogJob, SetDataWithoutDataSetRaisesAndLeavesTheJob)
{
    TLogJob job;
    try {
        job.setData(nullptr, TLogAction::laEdit);
        // Reached only if setData returns normally, which makes the test fail.
        FAIL() << "no exception";
    } catch (const Exception &error) {
        EXPECT_EQ(error.Message(), text("DataSet ungültig!"));
    }
    EXPECT_EQ(job.LogAction(), TLogAction::laNone);
}

// The copy keeps only data fields. The calculated "doppelt" is dropped, and "nr" and "name" keep
// their type, size and the current record's values.
TEST(LogJob, OnlyDataFieldsAreCopiedWithTheirDefinitionsAndValues)
{
    TClientDataSet source;
    auto *nr = new TIntegerField(&source);
    nr->setFieldName(QStringLiteral("nr"));
    nr->setDataSet(&source);
    auto *name = new TStringField(&source);
    name->setFieldName(QStringLiteral("name"));
    name->setSize(20);
    name->setDataSet(&source);
    auto *twice = new TIntegerField(&source);
    twice->setFieldName(QStringLiteral("doppelt"));
    twice->setCalculated(true);
    twice->setDataSet(&source);
    // The handler gives "doppelt" a value (2 * nr), so its absence from the copy shows that
    // calculated fields are left out, not copied empty.
    source.setOnCalcFields([](TDataSet *data) {
        data->FieldByName(QStringLiteral("doppelt"))
            ->setAsInteger(2 * data->FieldByName(QStringLiteral("nr"))->AsInteger());
    });
    source.CreateDataSet();
    source.AppendRecord({1, QStringLiteral("eins")});
    source.AppendRecord({2, QStringLiteral("zwei")});
    // The cursor stands on record 1, and only that record is copied; record 2 ("zwei") must not
    // appear.
    source.First();

    TLogJob job;
    job.setData(&source, TLogAction::laEdit);
    EXPECT_EQ(job.LogAction(), TLogAction::laEdit);
    // setData leaves the source's controls enabled, as it found them.
    EXPECT_FALSE(source.ControlsDisabled());
    TClientDataSet *copy = job.Data();
    ASSERT_TRUE(copy->Active());
    EXPECT_EQ(copy->FieldDefs().GetItemNames(), QStringList({"nr", "name"}));
    EXPECT_EQ(copy->FieldByName(QStringLiteral("name"))->Size(), 20);
    EXPECT_EQ(copy->FieldByName(QStringLiteral("name"))->DataType(), TFieldType::ftString);
    EXPECT_EQ(copy->RecordCount(), 1);
    EXPECT_EQ(copy->FieldByName(QStringLiteral("nr"))->AsInteger(), 1);
    EXPECT_EQ(copy->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("eins"));

    // The data text is the packet, each byte one character, and reads back as the same record.
    TClientDataSet read;
    // The text turns back into bytes and loads as a data packet, the same way decodeData reads the
    // log table.
    read.setData(kvt::rawTextToBytes(job.getDataAsString()));
    EXPECT_EQ(read.FieldDefs().GetItemNames(), QStringList({"nr", "name"}));
    EXPECT_EQ(read.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("eins"));
}

TEST(LogJob, ControlsDisabledByTheCallerStayDisabled)
{
    TClientDataSet source;
    source.FieldDefs().Add(QStringLiteral("nr"), TFieldType::ftInteger);
    source.CreateDataSet();
    source.AppendRecord({7});
    source.DisableControls();
    TLogJob job;
    job.setData(&source, TLogAction::laInsert);
    EXPECT_TRUE(source.ControlsDisabled());
    source.EnableControls();
    EXPECT_FALSE(source.ControlsDisabled());
}

TEST(LogJob, ANewJobsDataTextIsEmpty)
{
    // A job that never received data gives an empty data text.
    const TLogJob job;
    EXPECT_TRUE(job.getDataAsString().isEmpty());
}

// --- DBF tables: the temporary copy

// The machine's files; opening a file below `failing` fails once, as a file another program
// removed or locked would. Counts the files created below `watched`.
class WatchedFiles final : public kvt::dbf::FileSystem
{
public:
    // Only files created under this prefix are counted; an empty prefix counts nothing.
    QString watched;
    // Opening a file under this prefix fails. The prefix is cleared on the first hit, so only one
    // open fails.
    QString failing;
    int created = 0;

    // The failing open is checked before delegating. Every other open, including those after the
    // failure, goes to the POSIX file system.
    std::unique_ptr<kvt::dbf::FileAccess> openExisting(const QString &fileName, bool writable) override
    {
        if (!failing.isEmpty() && fileName.startsWith(failing)) {
            failing.clear();
            throw EApolloError(QStringLiteral("Datei gesperrt: ") + fileName);
        }
        return posix().openExisting(fileName, writable);
    }
    // A creation under watched is counted first; the file itself is always created by the POSIX
    // file system.
    std::unique_ptr<kvt::dbf::FileAccess> create(const QString &fileName) override
    {
        if (!watched.isEmpty() && fileName.startsWith(watched))
            ++created;
        return posix().create(fileName);
    }
    // The remaining operations pass straight through without counting or failing.
    bool exists(const QString &fileName) const override { return posix().exists(fileName); }
    bool isWritable(const QString &fileName) const override { return posix().isWritable(fileName); }
    bool remove(const QString &fileName) override { return posix().remove(fileName); }
    void rename(const QString &from, const QString &to) override { posix().rename(from, to); }
    void link(const QString &from, const QString &to) override { posix().link(from, to); }
};

// Sets up KUNDEN.DBF with a numeric field, two character fields and a memo field, holding two
// records (Anna/Kiel and Bert/Ulm). The table lives in one temporary directory, and a second one
// receives the job's temporary copies.
class LogJobDbf : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both directories must exist before anything is written, or every later step would fail
        // for an unrelated reason.
        ASSERT_TRUE(dir.isValid() && tmp.isValid());
        // watched is the copy directory with its trailing '/', so only files created for the job's
        // copy are counted and the source table is not.
        files.watched = tmpDir();
        kvt::dbf::DbfTable::CreateTable(
            dir.filePath(QStringLiteral("KUNDEN.DBF")),
            {{"NR", 'N', 5, 0}, {"NAME", 'C', 20, 0}, {"ORT", 'C', 20, 0}, {"NOTIZ", 'M', 10, 0}}, {});
        // This table keeps the default file system and has logging off, so filling it is neither
        // counted nor logged.
        TKVTApolloTable table;
        table.setLogMode(TLogMode::lmOff);
        table.setDatabaseName(dir.path());
        table.setTableName(QStringLiteral("KUNDEN.DBF"));
        table.Open();
        table.AppendRecord(
            {1, QStringLiteral("Anna"), QStringLiteral("Kiel"), QStringLiteral("erste Notiz")});
        table.AppendRecord({2, QStringLiteral("Bert"), QStringLiteral("Ulm"), QStringLiteral("zweite")});
    }

    // The trailing '/' matches the form setTmpDir stores and makes the prefix checks in
    // WatchedFiles match only files inside that directory.
    QString tmpDir() const { return tmp.path() + u'/'; }

    // The table on its second record, with all its fields or only NR and NAME.
    std::unique_ptr<TKVTApolloTable> open(bool allFields)
    {
        auto table = std::make_unique<TKVTApolloTable>();
        table->setLogMode(TLogMode::lmOff);
        // Going through files means the counters and the one-time failure apply to everything this
        // table and the job open or create.
        table->setFileSystem(files);
        table->setDatabaseName(dir.path());
        table->setTableName(QStringLiteral("KUNDEN.DBF"));
        // Fields declared before Open limit the table to NR and NAME; this is what makes the table
        // show fewer fields than the file has.
        if (!allFields) {
            auto *nr = new TIntegerField(table.get());
            nr->setFieldName(QStringLiteral("NR"));
            nr->setDataSet(table.get());
            auto *name = new TStringField(table.get());
            name->setFieldName(QStringLiteral("NAME"));
            name->setSize(20);
            name->setDataSet(table.get());
        }
        table->Open();
        // Next moves from record 1 to record 2, so the copies must hold Bert, Ulm and "zweite".
        table->Next();
        return table;
    }

    // Hidden files are listed too, so leftovers with a leading dot would also be found.
    QStringList leftInTmp() const { return QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    QTemporaryDir tmp;
    WatchedFiles files;
};

TEST_F(LogJobDbf, ATableShowingAllItsFieldsIsCopiedWithoutTemporaryFile)
{
    const auto table = open(true);
    TLogJob job;
    job.setTmpDir(tmp.path());
    job.setData(table.get(), TLogAction::laEdit);
    EXPECT_EQ(files.created, 0);
    EXPECT_EQ(job.Data()->FieldDefs().GetItemNames(), QStringList({"NR", "NAME", "ORT", "NOTIZ"}));
    // trimmed() makes the check compare only the name and not the padding of the width-20 field.
    EXPECT_EQ(job.Data()->FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), QStringLiteral("Bert"));
}

TEST_F(LogJobDbf, ATableShowingFewerFieldsIsCopiedWholeThroughATemporaryTable)
{
    const auto table = open(false);
    ASSERT_EQ(table->FieldCount(), 2);
    TLogJob job;
    job.setTmpDir(tmp.path());
    job.setData(table.get(), TLogAction::laEdit);
    // At least one file was created in the copy directory, which shows the temporary path was
    // taken.
    EXPECT_GE(files.created, 1);
    TClientDataSet *copy = job.Data();
    EXPECT_EQ(copy->FieldDefs().GetItemNames(), QStringList({"NR", "NAME", "ORT", "NOTIZ"}));
    EXPECT_EQ(copy->FieldByName(QStringLiteral("NR"))->AsInteger(), 2);
    EXPECT_EQ(copy->FieldByName(QStringLiteral("ORT"))->AsString().trimmed(), QStringLiteral("Ulm"));
    EXPECT_EQ(copy->FieldByName(QStringLiteral("NOTIZ"))->AsString(), QStringLiteral("zweite"));
    // Table, memo and index file of the copy are gone.
    EXPECT_EQ(leftInTmp(), QStringList());
    EXPECT_FALSE(table->ControlsDisabled());
    EXPECT_EQ(table->FieldByName(QStringLiteral("NR"))->AsInteger(), 2);
}

TEST_F(LogJobDbf, AFailedTemporaryCopyRaisesAndLeavesNoFileBehind)
{
    const auto table = open(false);
    // Set only after open(), so the source table outside tmp opens normally and the failure hits
    // the copy's first open.
    files.failing = tmpDir();
    TLogJob job;
    job.setTmpDir(tmp.path());
    EXPECT_THROW(job.setData(table.get(), TLogAction::laEdit), EApolloError);
    EXPECT_GE(files.created, 1);
    EXPECT_EQ(leftInTmp(), QStringList());
    EXPECT_FALSE(table->ControlsDisabled());
}

TEST_F(LogJobDbf, AnEmptyTmpDirRefusesTheTemporaryCopy)
{
    const auto table = open(false);
    TLogJob job;
    try {
        job.setData(table.get(), TLogAction::laEdit);
        FAIL() << "no exception";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("TmpDir ist leer"))) << error.what();
    }
    EXPECT_EQ(files.created, 0);
}

// ---------------------------------------------------------------------------------------------------
// Log messages

TEST(LogMessage, KeepsJobKindAndTime)
{
    const TDateTime before = Now();
    TLogJob job;
    // The message keeps the job pointer, the kind 2 and its creation time, and it starts with an
    // empty text that setMsg replaces.
    TLogMessage message(&job, 2);
    EXPECT_EQ(message.LogJob(), &job);
    EXPECT_EQ(message.Type(), 2);
    EXPECT_TRUE(message.Msg().isEmpty());
    EXPECT_GE(message.DateTime(), before);
    message.setMsg(QStringLiteral("Warnung: x"));
    EXPECT_EQ(message.Msg(), QStringLiteral("Warnung: x"));
}

} // namespace
