/*
 * The main form sits centred on the primary screen and, on its first showing, queues the
 * connection dialog for the next event-loop pass. openConnectionDialog builds the dialog through
 * the replaceable factory, runs it modally, and then terminates the application. FDialogOpened
 * stops later showings from opening the dialog again.
 */
#include "app/U_TForm_main.h"

#include "app/U_TForm_sql_settings.h"
#include "platform/gui/Application.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

TForm_main *Form_main = nullptr;

TForm_main::TForm_main(QWidget *parent) : TKVTForm(parent)
{
    setObjectName(QStringLiteral("Form_main"));
    setCaption(QStringLiteral("Verbinto"));
    setClientSize(124, 45);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // This is the default factory; setDialogFactory can replace it before the form is first shown.
    FDialogFactory = [] { return createForm<TForm_sql_settings>(); };
}

TForm_main::~TForm_main() = default;

void TForm_main::FormCreate(QObject *Sender)
{
    setHotKeyInfo(true, true, true);
    TKVTForm::FormCreate(Sender);
}

void TForm_main::FormShow(QObject *Sender)
{
    TKVTForm::FormShow(Sender);
    if (FDialogOpened)
        return;
    FDialogOpened = true;
    // Opened once the main window is on the screen, so that it stays visible behind the dialog.
    QTimer::singleShot(0, this, [this] { openConnectionDialog(); });
}

void TForm_main::openConnectionDialog()
{
    Application().guard(
        [this] {
            const std::unique_ptr<TForm_sql_settings> dialog = FDialogFactory();
            dialog->setSQLServerSettings();
        },
        this);
    Application().Terminate();
}
