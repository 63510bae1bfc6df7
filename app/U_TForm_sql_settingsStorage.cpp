// The connection dialog's stored settings: the lock file TVX.CON, the settings text at the end of
// the executable, storing and resetting with the restart; and the write-access check.

#include "app/U_TForm_sql_settings.h"
#include "lib/KVTdatabase.h"
#include "lib/kvtIni.h"
#include "platform/gui/MessageDialog.h"
#include "platform/os/Shell.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/WriteCheck.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kConnection = QStringLiteral("CONNECTION");

} // namespace

QString TForm_sql_settings::memoText() const
{
    return kvt::joinLinesCrLf(kvt::splitLines(Memo1->Text()));
}

void TForm_sql_settings::setMemoText(const QString &text)
{
    // The memo keeps lines; their breaks come back as CR LF through memoText().
    Memo1->setText(kvt::splitLines(text).join(QLatin1Char('\n')) +
                   (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))
                        ? QStringLiteral("\n")
                        : QString()));
}

QString TForm_sql_settings::FindLockFile() const
{
    // Names are case-insensitive where the suite comes from, and files are copied between systems.
    if (QFileInfo(FmstrTVXconFileName).isFile())
        return FmstrTVXconFileName;
    const QFileInfo lockFile(FmstrTVXconFileName);
    const QDir folder = lockFile.absoluteDir();
    const QStringList found =
        folder.entryList({lockFile.fileName()}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return found.isEmpty() ? QString() : folder.filePath(found.first());
}

std::unique_ptr<TKVTini> TForm_sql_settings::loadStoredSettings()
{
    std::unique_ptr<TKVTini> lockSettings;
    if (const QString lockFile = FindLockFile(); !lockFile.isEmpty()) {
        lockSettings = TKVTini::CreateFromFile(lockFile, QString());
        pnlEinstellungReadOnly->setVisible(
            !lockSettings->ReadString(kConnection, QStringLiteral("SERVER"), QString()).isEmpty());
    }
    if (!pnlEinstellungReadOnly->isHidden())
        return lockSettings; // none when the lock file has gone since it locked the dialog

    lockSettings.reset();
    Memo1->clear();
    try {
        QByteArray stored;
        if (LoadTrailer(FExecutableFileName, stored))
            setMemoText(kvt::decodeText(stored).text);
    } catch (...) {
        // Stored settings that cannot be read count as none.
        Memo1->clear();
    }
    std::unique_ptr<TKVTini> settings = TKVTini::CreateFromTEXT(memoText(), QString());
    btnEinstellungZurueckSetzen->setEnabled(
        !settings->ReadString(kConnection, QStringLiteral("SERVER"), QString()).isEmpty());
    SetEditMode(true);
    return settings;
}

void TForm_sql_settings::btnEinstellungMerkenClick(QObject *Sender)
{
    const bool storing = Sender == btnEinstellungMerken;
    if (storing) {
        const QString question = QStringLiteral(
            "Die Verbindungsdaten werden in dieser Anwendung (ohne Passwort) fest hinterlegt.\r\n"
            "Möchten Sie fortfahren?\n\r\n\r"
            "ACHTUNG: Das Programm wird automatisch neu gestartet.");
        const kvt::MessageButton answer = kvt::showMessage({kvt::MessageKind::Warning, question, QString(),
                                                            kvt::MessageButton::Yes | kvt::MessageButton::No,
                                                            kvt::MessageButton::None, false});
        if (answer != kvt::MessageButton::Yes)
            return;
    }

    const std::unique_ptr<TKVTini> settings = TKVTini::CreateFromTEXT(QString(), QString());
    const TUniConnection &connection = *UniConnection_main;
    settings->WriteString(kConnection, QStringLiteral("PROVIDERNAME"),
                          storing ? connection.ProviderName() : QString());
    settings->WriteString(kConnection, QStringLiteral("USERNAME"),
                          storing ? connection.Username() : QString());
    settings->WriteString(kConnection, QStringLiteral("SERVER"), storing ? connection.Server() : QString());
    settings->WriteString(kConnection, QStringLiteral("DATABASE"),
                          storing ? connection.Database() : QString());
    settings->WriteInteger(kConnection, QStringLiteral("PORT"), storing ? connection.Port() : 0);
    setMemoText(settings->SaveText(false, QString()));
    StoreInExecutable();
}

void TForm_sql_settings::StoreInExecutable()
{
    // Raises (and changes nothing) when the backup cannot be removed or the copy cannot be made;
    // the dialog then stays open.
    StoreTextInExecutable(FExecutableFileName, kvt::toAnsi(memoText()));
    if (FRestart)
        FRestart(FExecutableFileName);
    else
        kvt::os::startDetached(FExecutableFileName, {}); // a failed start is not reported
    Close();
}

void TForm_sql_settings::CheckWriteAccess()
{
    if (!UniConnection_main->Connected())
        return;
    // The rows are the check in the dialect of the connection's provider.
    const std::vector<kvt::sql::WriteCheckStep> steps = kvt::sql::writeCheckSteps(*UniConnection_main);
    ListView1->clearItems();
    for (const kvt::sql::WriteCheckStep &step : steps)
        ListView1->addItem(step.statement, {step.routine, kvt::sql::kWriteCheckNotRun});

    TKVTUniQuery query;
    query.setConnection(UniConnection_main);
    const kvt::sql::WriteCheckRun run = kvt::sql::runWriteCheck(steps, [&query](const QString &statement) {
        query.SQL().setText(statement);
        query.Execute();
    });
    constexpr int kResultColumn = 1; // sub-item "Erfolgreich"
    for (int row = 0; row < run.marks.size(); ++row)
        ListView1->setSubItem(row, kResultColumn, run.marks.at(row));
    if (!run.passed())
        throw Exception(run.failure);
    setLamp(kLampGreen);
}
