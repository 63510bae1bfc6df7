// Verbinto: checks, and optionally stores, the connection data with which the suite reaches its
// SQL server. Takes no command line.

#include "app/U_TForm_main.h"
#include "lib/FormFunk.h"
#include "lib/KVTdatabase.h"
#include "lib/TVXINI.h"
#include "platform/gui/Application.h"

#include <QFileInfo>
#include <QFontDatabase>

namespace {

// The units' globals, created in the order of the units before the application starts and freed
// in reverse order after its message loop ended.
class UnitGlobals
{
public:
    UnitGlobals()
    {
        // KVTdatabase: the log manager comes first.
        InitializeKVTdatabase();
        // U_TKVTForm: the field-information dictionary is a static object, alive already.
        InitializeTVXINI();
    }
    ~UnitGlobals()
    {
        FinalizeTVXINI();
        // U_TKVTForm needs nothing; the log manager goes last.
        FinalizeKVTdatabase();
    }
    UnitGlobals(const UnitGlobals &) = delete;
    UnitGlobals &operator=(const UnitGlobals &) = delete;
};

// The forms are laid out for Tahoma. Where the system lacks it, the metric-compatible Tahoma of
// Debian's fonts-wine (outside the font paths) keeps texts within their controls.
void provideTahoma()
{
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
        return;
    for (const char *file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        if (QFileInfo::exists(QString::fromLatin1(file)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const UnitGlobals units;
    TGuiApplication application(argc, argv);
    Application().setTitle(QStringLiteral("Verbinto"));
    provideTahoma();

    // The first form created is the main form.
    const std::unique_ptr<TForm_main> mainForm = createForm<TForm_main>();
    Form_main = mainForm.get();
    Application().setMainForm(mainForm.get());
    const std::unique_ptr<TFormFunkionen> sharedResources = createForm<TFormFunkionen>();
    FormFunkionen = sharedResources.get();

    mainForm->Show();
    const int result = application.exec();

    FormFunkionen = nullptr;
    Form_main = nullptr;
    Application().setMainForm(nullptr);
    return result;
}
