#include "platform/os/SystemNames.h"

#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

// What a standard tool of the system prints, or nothing when it fails.
QString toolOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(SystemNames, ComputerNameIsTheFirstLabelOfTheHostName)
{
    const std::optional<QString> name = kvt::os::computerName();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->contains(QLatin1Char('.')));
    EXPECT_EQ(*name, QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0));
}

TEST(SystemNames, UserNameIsTheLoginNameOfTheEffectiveUser)
{
    // id(1) of coreutils asks the same user database; it fails where the id has no entry.
    const QString expected = toolOutput(QStringLiteral("id"), {QStringLiteral("-un")});
    const std::optional<QString> name = kvt::os::userName();
    if (expected.isEmpty())
        EXPECT_FALSE(name.has_value());
    else
        EXPECT_EQ(name.value_or(QString()), expected);
}
