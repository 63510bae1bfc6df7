#pragma once

// The program's main form: a small empty window whose first showing opens the connection dialog
// once, and ends the program when the dialog has been closed.

#include "lib/U_TKVTForm.h"

#include <functional>
#include <memory>

class TForm_sql_settings;

class TForm_main : public TKVTForm
{
public:
    explicit TForm_main(QWidget *parent = nullptr);
    ~TForm_main() override;

    void FormCreate(QObject *Sender) override;
    void FormShow(QObject *Sender) override;

    // Creates, runs and frees the connection dialog, then asks the application to terminate, also
    // when one of these steps raised (the error goes to the standard error display).
    void openConnectionDialog();

    // How the dialog is made; a dialog without owner for the running program by default.
    using DialogFactory = std::function<std::unique_ptr<TForm_sql_settings>()>;
    void setDialogFactory(DialogFactory factory) { FDialogFactory = std::move(factory); }

private:
    DialogFactory FDialogFactory;
    bool FDialogOpened = false;
};

// The main form of the running program; null outside main().
extern TForm_main *Form_main;
