// The writing child of the crash and load tests. It rewrites one file (or table) round after
// round and reports on standard output, unbuffered, so that the parent can kill it with SIGKILL
// at any moment and then check what is on disk:
//   ready            set up, the writing starts now
//   committed K      round K (or record K) is complete: the call that writes it has returned
//   point N WHAT     stopped at kill point N (--pause-at N), waiting to be killed
//   done ...         finished without being killed
//
//   reliability_writer append-shared FOLDER COUNT        appends customers, each committed at once
//   reliability_writer append-exclusive FOLDER COUNT N   appends customers, Flush after every N
//   reliability_writer pack FOLDER                       packs KUNDEN.DBF once
//   reliability_writer index FOLDER ROUNDS               adds and drops a tag, round after round
//   reliability_writer restructure FOLDER                adds a field the way AddDBFields does
//   reliability_writer replace FOLDER                    creates an empty table over KUNDEN.DBF
//   reliability_writer settings FILE ROUNDS              saves settings, plain and enciphered
//   reliability_writer executable FILE ROUNDS            stores a text into the program file
//   reliability_writer icons FOLDER ROUNDS               exports an image list as icons + script
//   reliability_writer load FOLDER WORKER OPERATIONS     appends and edits a shared table under locks
//   reliability_writer export TABLES OUT KIND ROUNDS     overwrites a table export in OUT (ExportRounds.h)
// Options: --pause-at N stops at the N-th file operation (DBF scenarios, executable, export).

#include "lib/FormFunk.h"
#include "lib/kvtIni.h"
#include "platform/gui/ImageList.h"
#include "platform/os/ExecutableStore.h"
#include "platform/rtl/Exceptions.h"
#include "tests/reliability/CustomerTable.h"
#include "tests/reliability/ExportRounds.h"
#include "tests/reliability/FileCallKillPoints.h"
#include "tests/reliability/KillPoints.h"
#include "tests/reliability/RewriteVersions.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>

#include <cstdio>
#include <thread>

namespace {

using kvt::dbf::DbfTable;
using kvt::dbf::FileSystem;
using namespace kvt::reliability;

struct Arguments
{
    QString scenario;
    QStringList values;
    int pauseAt = 0;

    int number(int i) const { return values.value(i).toInt(); }
};

Arguments parse(const QStringList &arguments)
{
    Arguments parsed;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--pause-at") && i + 1 < arguments.size())
            parsed.pauseAt = arguments[++i].toInt();
        else if (parsed.scenario.isEmpty())
            parsed.scenario = arguments[i];
        else
            parsed.values << arguments[i];
    }
    return parsed;
}

void committed(int k)
{
    announce(QStringLiteral("committed %1").arg(k));
}

void appendShared(FileSystem &files, const Arguments &a)
{
    DbfTable table(a.values[0], kTableName, files);
    table.Open();
    const int first = int(table.QueryRecCount());
    announce(QStringLiteral("ready"));
    for (int n = first + 1; n <= first + a.number(1); ++n) {
        table.AppendBlank();
        writeCustomer(table, n);
        table.Commit();
        committed(n);
    }
    table.Close();
}

void appendExclusive(FileSystem &files, const Arguments &a)
{
    DbfTable table(a.values[0], kTableName, files);
    table.setExclusive(true);
    table.Open();
    const int first = int(table.QueryRecCount());
    const int batch = a.number(2);
    announce(QStringLiteral("ready"));
    for (int n = first + 1; n <= first + a.number(1); ++n) {
        table.AppendBlank();
        writeCustomer(table, n);
        if ((n - first) % batch == 0) {
            table.Flush();
            committed(n);
        }
    }
    table.Close();
}

void pack(FileSystem &files, const Arguments &a)
{
    DbfTable table(a.values[0], kTableName, files);
    table.setExclusive(true);
    table.Open();
    announce(QStringLiteral("ready"));
    table.Pack();
    committed(1);
    table.Close();
}

void index(FileSystem &files, const Arguments &a)
{
    DbfTable table(a.values[0], kTableName, files);
    table.setExclusive(true);
    table.Open();
    announce(QStringLiteral("ready"));
    for (int k = 1; k <= a.number(1); ++k) {
        if (k % 2 == 1)
            table.IndexTag(QString(), QStringLiteral("EXTRA"), QStringLiteral("UPPER(NAME)+STR(NR,8)"), 0,
                           true);
        else
            table.DeleteTag(QStringLiteral("EXTRA"));
        committed(k);
    }
    table.Close();
}

// The engine's part of adding a field: structure table, the table moved to its backup name, a new
// table from the structure, the records appended from the backup, reindexed and packed.
void restructure(FileSystem &files, const Arguments &a)
{
    const QString folder = a.values[0];
    const QString table = tablePath(folder);
    const QString backup = table + QStringLiteral(".bak");
    const QString structure = QDir(folder).filePath(QStringLiteral("tmpStruc.dbf"));
    announce(QStringLiteral("ready"));
    {
        DbfTable old(folder, kTableName, files);
        old.setExclusive(true);
        old.Open();
        old.CopyStructureExtended(structure);
    }
    {
        DbfTable rows(folder, QStringLiteral("tmpStruc.dbf"), files);
        rows.setExclusive(true);
        rows.Open();
        rows.AppendBlank();
        rows.SetValue(1, QStringLiteral("PLZ"));
        rows.SetValue(2, QStringLiteral("C"));
        rows.SetValue(3, 5);
        rows.SetValue(4, 0);
        rows.Close();
    }
    DbfTable::RenameTable(table, backup, files);
    DbfTable::CreateFrom(table, structure, kvt::dbf::ttSXFOX, {}, files);
    {
        DbfTable fresh(folder, kTableName, files);
        fresh.setExclusive(true);
        fresh.Open();
        fresh.AppendFrom(backup);
        fresh.Reindex();
        fresh.Pack();
        fresh.Close();
    }
    files.remove(structure);
    committed(1);
}

void replace(FileSystem &files, const Arguments &a)
{
    announce(QStringLiteral("ready"));
    DbfTable::CreateTable(tablePath(a.values[0]),
                          {{QStringLiteral("NR"), 'N', 8, 0}, {QStringLiteral("TEXT"), 'M', 10, 0}}, {},
                          files);
    committed(1);
}

void settings(const Arguments &a)
{
    announce(QStringLiteral("ready"));
    for (int k = 1; k <= a.number(1); ++k) {
        const auto ini = TKVTini::CreateFromTEXT(settingsText(k), QString());
        ini->Save(settingsRoundEnciphered(k) ? TSaveType::stEncryptedText : TSaveType::stPlainText, QString(),
                  a.values[0]);
        committed(k);
    }
}

void executable(KillPoints &points, const Arguments &a)
{
    const QString program = a.values[0];
    const kvt::os::TrailerStoreSteps steps = killPointSteps(points);
    announce(QStringLiteral("ready"));
    for (int k = 1; k <= a.number(1); ++k) {
        kvt::os::storeTrailer(program, trailerText(k), kvt::os::backupProgramName(program), steps);
        committed(k);
    }
}

void icons(const Arguments &a)
{
    TFormFunkionen form;
    TImageList list(nullptr, 32, 32);
    const QString script = QDir(a.values[0]).filePath(QStringLiteral("bilder.rc"));
    announce(QStringLiteral("ready"));
    for (int k = 1; k <= a.number(1); ++k) {
        fillImageList(list, k);
        form.SaveImageListToRCfile(&list, script);
        committed(k);
    }
}

// Round k exports the table of round k over the files of the round before.
void exports(KillPoints &points, const Arguments &a)
{
    const ExportKind kind = exportKindNamed(a.values[2]);
    watchFileCalls(a.values[1], points);
    announce(QStringLiteral("ready"));
    for (int k = 1; k <= a.number(3); ++k) {
        exportRound(kind, a.values[0], k, a.values[1]);
        committed(k);
    }
}

// One worker of the load test: appends its own records (OWNER = worker, SEQ counting) and edits
// random records (EDITS + 1, NAME rewritten, which moves its key), each under its record lock.
void load(FileSystem &files, const Arguments &a)
{
    const int worker = a.number(1);
    DbfTable table(a.values[0], kTableName, files);
    table.Open();
    QRandomGenerator random(quint32(worker) * 7919u);
    int appends = 0;
    int edits = 0;
    announce(QStringLiteral("ready"));
    for (int op = 0; op < a.number(2); ++op) {
        const quint32 count = table.QueryRecCount();
        if (count == 0 || random.bounded(2) == 0) {
            // The blank record is in the table at once and not locked: another worker may lock and
            // edit it before it is filled. So it is locked and read again before it is filled.
            table.AppendBlank();
            const quint32 appended = table.RecNo();
            while (!table.RLock(appended))
                std::this_thread::yield();
            table.Go(appended);
            ++appends;
            table.SetValue(QStringLiteral("NR"), worker * 100000 + appends);
            table.SetValue(QStringLiteral("NAME"), QStringLiteral("Kunde %1-%2").arg(worker).arg(appends));
            table.SetValue(QStringLiteral("OWNER"), worker);
            table.SetValue(QStringLiteral("SEQ"), appends);
            table.Commit();
            table.Unlock(appended);
            continue;
        }
        const quint32 recNo = 1 + random.bounded(count);
        while (!table.RLock(recNo))
            std::this_thread::yield();
        table.Go(recNo);
        const int done = table.GetValue(QStringLiteral("EDITS")).toInt() + 1;
        table.SetValue(QStringLiteral("EDITS"), done);
        table.SetValue(QStringLiteral("NAME"), QStringLiteral("Kunde %1 Änderung %2 von %3")
                                                   .arg(table.GetValue(QStringLiteral("NR")).toInt())
                                                   .arg(done)
                                                   .arg(worker));
        table.Commit();
        table.Unlock(recNo);
        ++edits;
    }
    table.Close();
    announce(QStringLiteral("done %1 %2").arg(appends).arg(edits));
}

} // namespace

int main(int argc, char **argv)
{
    const Arguments a = parse([&] {
        QStringList list;
        for (int i = 0; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application;
    if (a.scenario == QLatin1String("icons"))
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);

    KillPoints points(a.pauseAt);
    kvt::reliability::KillPointFileSystem files(FileSystem::posix(), points);
    try {
        if (a.scenario == QLatin1String("append-shared"))
            appendShared(files, a);
        else if (a.scenario == QLatin1String("append-exclusive"))
            appendExclusive(files, a);
        else if (a.scenario == QLatin1String("pack"))
            pack(files, a);
        else if (a.scenario == QLatin1String("index"))
            index(files, a);
        else if (a.scenario == QLatin1String("restructure"))
            restructure(files, a);
        else if (a.scenario == QLatin1String("replace"))
            replace(files, a);
        else if (a.scenario == QLatin1String("settings"))
            settings(a);
        else if (a.scenario == QLatin1String("executable"))
            executable(points, a);
        else if (a.scenario == QLatin1String("icons"))
            icons(a);
        else if (a.scenario == QLatin1String("load"))
            load(files, a);
        else if (a.scenario == QLatin1String("export"))
            exports(points, a);
        else {
            std::fprintf(stderr, "unbekanntes Szenario %s\n", qPrintable(a.scenario));
            return 2;
        }
    } catch (const Exception &error) {
        std::fprintf(stderr, "Fehler: %s\n", qPrintable(error.Message()));
        return 1;
    }
    announce(QStringLiteral("done"));
    return 0;
}
