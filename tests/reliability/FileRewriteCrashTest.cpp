// Whole files the library rewrites, written by a process that is killed (SIGKILL) at random
// moments (and, for the program file, before and after every step): afterwards each file holds
// exactly its old or its new content.

#include "lib/kvtIni.h"
#include "platform/gui/ImageList.h"
#include "platform/os/ExecutableStore.h"
#include "platform/rtl/AnsiText.h"
#include "tests/reliability/CrashKill.h"
#include "tests/reliability/RewriteVersions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using namespace kvt::reliability;
using namespace std::chrono_literals;

QByteArray contentOf(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList storeLines(const QString &text)
{
    QStringList lines;
    TKVTini::CreateFromTEXT(text, QString())->GetStrings(lines);
    return lines;
}

TEST(FileRewriteCrash, SettingsSaveLeavesTheOldOrTheNewFile)
{
    const auto settingsFile = [](const QString &folder) {
        return QDir(folder).filePath(QStringLiteral("tvx.ini"));
    };
    const CrashScenario scenario{
        [](const QString &) {},
        [settingsFile](const QString &folder) {
            return QStringList{QStringLiteral("settings"), settingsFile(folder), QStringLiteral("100000")};
        },
        [settingsFile](const QString &folder, int committed) {
            if (committed == 0 && !QFileInfo::exists(settingsFile(folder)))
                return; // killed before the first file was in place
            const auto ini = TKVTini::CreateFromFile(settingsFile(folder), QString());
            const int round = ini->ReadInteger(QStringLiteral("RUNDE"), QStringLiteral("NR"), 0);
            ASSERT_TRUE(round == committed || round == committed + 1) << round << " nach " << committed;
            QStringList lines;
            ini->GetStrings(lines);
            EXPECT_EQ(ini->IsEncrypted(), settingsRoundEnciphered(round));
            // Plain files pass the ANSI code page; every character of these texts is in it.
            EXPECT_TRUE(lines == storeLines(settingsText(round)))
                << "Inhalt von Runde " << round << " verändert";
        }};
    killAtRandomMoments(scenario, 40, 600ms, 30);
}

// The program with its trailers: exactly the content after the last finished round or after the
// next; the backup, when there is one, holds a program of an earlier round.
CrashScenario programScenario()
{
    static const QByteArray program = [] {
        QByteArray bytes(6 * 1024 * 1024, '\0');
        QRandomGenerator random(40);
        for (char &b : bytes)
            b = char(random.bounded(256));
        return bytes;
    }();
    const auto programFile = [](const QString &folder) {
        return QDir(folder).filePath(QStringLiteral("verbinto.exe"));
    };
    return {
        [programFile](const QString &folder) {
            QFile file(programFile(folder));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(program);
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        },
        [programFile](const QString &folder) {
            return QStringList{QStringLiteral("executable"), programFile(folder), QStringLiteral("100000")};
        },
        [programFile](const QString &folder, int committed) {
            const QByteArray content = contentOf(programFile(folder));
            EXPECT_TRUE(content == programAfter(program, committed) ||
                        content == programAfter(program, committed + 1))
                << "Programmdatei ist weder Runde " << committed << " noch " << committed + 1 << " ("
                << content.size() << " Bytes)";
            EXPECT_TRUE(QFileInfo(programFile(folder)).isExecutable());
            const QString backup = kvt::os::backupProgramName(programFile(folder));
            if (QFileInfo::exists(backup)) {
                const QByteArray saved = contentOf(backup);
                EXPECT_TRUE(saved == programAfter(program, committed) ||
                            (committed > 0 && saved == programAfter(program, committed - 1)))
                    << "Sicherung hält keinen früheren Stand";
            }
            QByteArray text;
            if (committed > 0 || content != program) {
                EXPECT_TRUE(kvt::os::readTrailer(programFile(folder), text) &&
                            text.startsWith("[CONNECTION]"));
            }
        }};
}

TEST(FileRewriteCrash, StoringIntoTheProgramLeavesTheOldOrTheNewProgramAtEveryStep)
{
    CrashScenario scenario = programScenario();
    const auto arguments = scenario.arguments;
    scenario.arguments = [arguments](const QString &folder) {
        QStringList list = arguments(folder);
        list[2] = QStringLiteral("2");
        return list;
    };
    EXPECT_GT(killAtEveryPoint(scenario), 10);
}

TEST(FileRewriteCrash, StoringIntoTheProgramLeavesTheOldOrTheNewProgramAtRandomMoments)
{
    killAtRandomMoments(programScenario(), 30, 400ms, 31);
}

// The icon export: the script and every icon file are each whole, of the last finished round or
// of the one being written (an icon the shorter list no longer has stays from an earlier round).
TEST(FileRewriteCrash, IconExportLeavesEveryFileWhole)
{
    const auto iconsOfRound = [](int k) {
        TImageList list(nullptr, 32, 32);
        fillImageList(list, k);
        std::vector<QByteArray> icons;
        for (int i = 0; i < list.Count(); ++i)
            icons.push_back(iconFileBytes(list.GetImage(i)));
        return icons;
    };
    const CrashScenario scenario{
        [](const QString &) {},
        [](const QString &folder) {
            return QStringList{QStringLiteral("icons"), folder, QStringLiteral("100000")};
        },
        [&](const QString &folder, int committed) {
            const QString script = QDir(folder).filePath(QStringLiteral("bilder.rc"));
            if (QFileInfo::exists(script)) {
                const QByteArray text = contentOf(script);
                EXPECT_TRUE(text == resourceScript(committed) || text == resourceScript(committed + 1))
                    << "Skript ist weder Runde " << committed << " noch " << committed + 1;
            } else {
                EXPECT_EQ(committed, 0);
            }
            std::vector<std::vector<QByteArray>> rounds;
            for (int k = qMax(1, committed - 1); k <= committed + 1; ++k)
                rounds.push_back(iconsOfRound(k));
            for (const QString &name : QDir(folder).entryList({QStringLiteral("*.ico")}, QDir::Files)) {
                const int index = QFileInfo(name).baseName().toInt() - 1;
                const QByteArray icon = contentOf(QDir(folder).filePath(name));
                bool known = false;
                for (const auto &round : rounds)
                    known = known ||
                            (index >= 0 && index < int(round.size()) && round[std::size_t(index)] == icon);
                EXPECT_TRUE(known) << name.toStdString() << " ist keine ganze Bilddatei einer Runde";
            }
        }};
    killAtRandomMoments(scenario, 30, 800ms, 32);
}

} // namespace
