#include "platform/gui/Forms.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RecordingForm : public TForm
{
public:
    RecordingForm(const QString &name, QStringList &log) : FName(name), FLog(log) {}

protected:
    void DoActivate() override { FLog << FName + QStringLiteral("+"); }
    void DoDeactivate() override { FLog << FName + QStringLiteral("-"); }

private:
    QString FName;
    QStringList &FLog;
};

// The activation hooks follow the application's own windows, as on the original platform: switching
// to another program (no window of ours active) and back leaves the form active without a call.
TEST(Forms, ActivationFollowsTheApplicationsOwnWindowsOnly)
{
    QStringList log;
    RecordingForm a(QStringLiteral("A"), log), b(QStringLiteral("B"), log);
    QWidget plain; // a window of ours that is no form, such as a message box
    for (QWidget *window : std::initializer_list<QWidget *>{&a, &b, &plain}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    QApplication::setActiveWindow(&a);
    QCoreApplication::processEvents();
    log.clear();

    const struct
    {
        QWidget *activated; // null: another program
        QStringList calls;
    } steps[] = {
        {nullptr, {}},      {&a, {}},         {&b, {"A-", "B+"}}, {nullptr, {}},
        {&a, {"B-", "A+"}}, {&plain, {"A-"}}, {nullptr, {}},      {&a, {"A+"}},
    };
    int n = 0;
    for (const auto &step : steps) {
        QApplication::setActiveWindow(step.activated);
        QCoreApplication::processEvents();
        EXPECT_EQ(log, step.calls) << "step " << n++;
        log.clear();
    }
    a.hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList{"A-"}) << "hiding the active form deactivates it";
}

} // namespace
