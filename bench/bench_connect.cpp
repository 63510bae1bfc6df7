// The connection dialog's connect beside a raw QSqlDatabase::open with the same data on the same
// MariaDB: from a click on Connect to the yellow lamp (the login runs in a worker while the dialog
// serves its events, then the server's description is read for the lamp's hint), against adding
// and opening a Qt SQL connection. Both close the connection of the round before first.
// Also how long giving up a connect to a silent server takes, from Esc to the red lamp with the
// message shown.
// Needs the test database: eval "$(scripts/test-db start)" before running; without it the program
// says so and ends.

#include "app/U_TForm_sql_settings.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/AnsiText.h"
#include "platform/sql/MySqlProvider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

struct Database
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString name;
};
Database gDatabase;

std::unique_ptr<TForm_sql_settings> openDialog(const QTemporaryDir &folder, int port)
{
    const QString program = folder.filePath(QStringLiteral("verbinto"));
    kvt::writeFileBytes(program, QByteArray(4, '\0'));
    auto dialog = createForm<TForm_sql_settings>(nullptr, program);
    dialog->SetEditMode(false);
    dialog->cbWriteCheckAccess->setChecked(false);
    const int mysql = dialog->edProvider->findText(QStringLiteral("MySQL"));
    dialog->edProvider->setCurrentIndex(mysql);
    emit dialog->edProvider->activated(mysql);
    dialog->edUserName->setText(gDatabase.user);
    dialog->edPassword->setText(gDatabase.password);
    dialog->edServer->setText(gDatabase.host);
    dialog->edPort->setText(QString::number(port));
    dialog->edDatabase->setText(gDatabase.name);
    return dialog;
}

void BM_Dialog_ConnectToYellowLamp(benchmark::State &state)
{
    const kvt::MessageRecorder messages;
    const QTemporaryDir folder;
    const auto dialog = openDialog(folder, gDatabase.port);
    for (auto _ : state) {
        dialog->btConnect->Click();
        if (dialog->Shape1->BrushColor() != kLampYellow) {
            state.SkipWithError("the lamp did not turn yellow");
            break;
        }
    }
    dialog->UniConnection_main->Disconnect();
}

// A raw Qt SQL connection with the dialog's data and driver options. Like the dialog's Connect, a
// round closes the connection of the round before and opens a new one.
class RawConnection
{
public:
    explicit RawConnection(const QString &name) : FName(name) {}
    ~RawConnection() { close(); }

    bool reopen()
    {
        close();
        QSqlDatabase db = QSqlDatabase::addDatabase(kvt::sql::MySqlProvider::driverName(), FName);
        db.setHostName(gDatabase.host);
        db.setPort(gDatabase.port);
        db.setUserName(gDatabase.user);
        db.setPassword(gDatabase.password);
        db.setDatabaseName(gDatabase.name);
        db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5;CLIENT_FOUND_ROWS"));
        return db.open();
    }

private:
    void close()
    {
        if (!QSqlDatabase::contains(FName))
            return;
        QSqlDatabase::database(FName, false).close();
        QSqlDatabase::removeDatabase(FName);
    }

    QString FName;
};

void BM_RawQSqlDatabase_Open(benchmark::State &state)
{
    RawConnection raw(QStringLiteral("bench.raw"));
    for (auto _ : state) {
        if (!raw.reopen()) {
            state.SkipWithError("the raw connection did not open");
            break;
        }
    }
}

// Both in turns, so that the load of a shared machine falls on both alike: the time is the dialog's,
// the counters give the raw open's time and the ratio of the two.
void BM_Dialog_ConnectOverRawOpen(benchmark::State &state)
{
    const kvt::MessageRecorder messages;
    const QTemporaryDir folder;
    const auto dialog = openDialog(folder, gDatabase.port);
    RawConnection raw(QStringLiteral("bench.turns"));
    qint64 dialogNs = 0;
    qint64 rawNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        dialog->btConnect->Click();
        const qint64 dialogRound = timer.nsecsElapsed();
        if (dialog->Shape1->BrushColor() != kLampYellow) {
            state.SkipWithError("the lamp did not turn yellow");
            break;
        }
        timer.restart();
        if (!raw.reopen()) {
            state.SkipWithError("the raw connection did not open");
            break;
        }
        rawNs += timer.nsecsElapsed();
        dialogNs += dialogRound;
        state.SetIterationTime(double(dialogRound) / 1e9);
    }
    dialog->UniConnection_main->Disconnect();
    if (state.iterations() > 0 && rawNs > 0) {
        state.counters["raw_us"] = double(rawNs) / 1e3 / double(state.iterations());
        state.counters["ratio"] = double(dialogNs) / double(rawNs);
    }
}

// From Esc to the end of the click: the attempt given up, the lamp red, the message shown.
void BM_Dialog_EscToRedLamp(benchmark::State &state)
{
    const kvt::MessageRecorder messages;
    QTcpServer silent; // takes connections into its backlog and never answers
    silent.listen(QHostAddress::LocalHost);
    const QTemporaryDir folder;
    const auto dialog = openDialog(folder, silent.serverPort());
    for (auto _ : state) {
        QElapsedTimer sinceEsc;
        QTimer::singleShot(20, dialog.get(), [&] {
            sinceEsc.start();
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dialog->edPassword, &esc);
        });
        dialog->btConnect->Click();
        state.SetIterationTime(double(sinceEsc.nsecsElapsed()) / 1e9);
        if (dialog->Shape1->BrushColor() != kLampRed || dialog->Connecting()) {
            state.SkipWithError("the connect was not given up");
            break;
        }
    }
    // The logins given up end when the silent server goes.
    silent.close();
}

} // namespace

BENCHMARK(BM_Dialog_ConnectToYellowLamp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawQSqlDatabase_Open)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dialog_ConnectOverRawOpen)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dialog_EscToRedLamp)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gDatabase = {qEnvironmentVariable("KVT_TEST_MYSQL_HOST"),
                 qEnvironmentVariableIntValue("KVT_TEST_MYSQL_PORT"),
                 qEnvironmentVariable("KVT_TEST_MYSQL_USER"), qEnvironmentVariable("KVT_TEST_MYSQL_PASSWORD"),
                 qEnvironmentVariable("KVT_TEST_MYSQL_DATABASE")};
    if (gDatabase.host.isEmpty() || gDatabase.port == 0) {
        std::fprintf(stderr, "bench_connect: keine Testdatenbank (KVT_TEST_MYSQL_* fehlt); vorher "
                             "eval \"$(scripts/test-db start)\" ausführen\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
