// The five table exports overwrite their files while the writing process is killed (SIGKILL) at
// every file call and at random moments: afterwards each file holds, byte for byte, the export of
// the last finished round or of the next, never a mix or a cut file. A kill between the linking of
// the finished new file under a temporary name and its rename leaves that name behind: the target's
// name, a dot and six characters (QSaveFile's), at most one per kill.

#include "tests/reliability/CrashKill.h"
#include "tests/reliability/ExportRounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

using namespace kvt::reliability;
using namespace std::chrono_literals;

QByteArray contentOf(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(fehlt)");
}

// The tables and, per export, the files of an odd and of an even round, made once in this process.
class ExportCrash : public ::testing::TestWithParam<ExportKind>
{
protected:
    static void SetUpTestSuite()
    {
        FTables = std::make_unique<QTemporaryDir>();
        createExportTables(FTables->path());
    }
    static void TearDownTestSuite() { FTables.reset(); }

    void SetUp() override
    {
        for (int parity : {0, 1}) {
            const QString out = QDir(FReferences.path()).filePath(QString::number(parity));
            QDir().mkpath(out);
            exportRound(kind(), FTables->path(), parity, out);
            for (const QString &target : exportTargets(kind(), out))
                FExpected[parity].push_back(contentOf(target));
        }
        ASSERT_NE(FExpected[0], FExpected[1]);
    }

    ExportKind kind() const { return GetParam(); }

    // Target i after round k.
    const QByteArray &expected(int k, std::size_t i) { return FExpected[k % 2][i]; }

    CrashScenario scenario(int rounds)
    {
        return {[this](const QString &folder) {
                    const QStringList targets = exportTargets(kind(), folder);
                    for (std::size_t i = 0; i < std::size_t(targets.size()); ++i) {
                        QFile file(targets[qsizetype(i)]);
                        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                        file.write(expected(0, i));
                    }
                },
                [this, rounds](const QString &folder) {
                    return QStringList{QStringLiteral("export"), FTables->path(), folder,
                                       exportKindName(kind()), QString::number(rounds)};
                },
                [this](const QString &folder, int committed) { check(folder, committed); }};
    }

    void check(const QString &folder, int committed)
    {
        const QStringList targets = exportTargets(kind(), folder);
        std::vector<bool> advanced;
        for (std::size_t i = 0; i < std::size_t(targets.size()); ++i) {
            const QString &target = targets[qsizetype(i)];
            const QByteArray content = contentOf(target);
            const bool old = content == expected(committed, i);
            advanced.push_back(content == expected(committed + 1, i));
            EXPECT_TRUE(old || advanced.back())
                << QFileInfo(target).fileName().toStdString() << " ist weder Runde " << committed << " noch "
                << committed + 1 << " (" << content.size() << " Bytes)";
        }
        // The SPSS command file is finished before its data file.
        if (advanced.size() == 2 && advanced[1]) {
            EXPECT_TRUE(advanced[0]) << "Datendatei der neuen Runde neben der alten Befehlsdatei";
        }

        const QRegularExpression leftover(QStringLiteral("^kunden\\.(csv|sps|txt|sql)\\.[A-Za-z0-9]{6}$"));
        int leftovers = 0;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            if (targets.contains(QDir(folder).filePath(name)))
                continue;
            ++leftovers;
            EXPECT_TRUE(leftover.match(name).hasMatch()) << "unerwartete Datei " << name.toStdString();
            EXPECT_TRUE(targets.contains(QDir(folder).filePath(name.left(name.size() - 7))))
                << name.toStdString() << " gehört zu keiner Zieldatei";
        }
        EXPECT_LE(leftovers, 1);
    }

    static std::unique_ptr<QTemporaryDir> FTables;
    QTemporaryDir FReferences;
    std::map<int, std::vector<QByteArray>> FExpected;
};

std::unique_ptr<QTemporaryDir> ExportCrash::FTables;

TEST_P(ExportCrash, OverwritingLeavesTheOldOrTheNewFileAtEveryFileCall)
{
    // Opening, the writes, the sync, linking and renaming, for each file.
    EXPECT_GE(killAtEveryPoint(scenario(1)), kind() == ExportKind::Spss ? 10 : 6);
}

TEST_P(ExportCrash, OverwritingLeavesTheOldOrTheNewFileAtRandomMoments)
{
    killAtRandomMoments(scenario(100000), 20, 400ms, 50 + quint32(kind()));
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportCrash,
                         ::testing::Values(ExportKind::Csv, ExportKind::Spss, ExportKind::Sql,
                                           ExportKind::MsSql, ExportKind::MySql),
                         [](const ::testing::TestParamInfo<ExportKind> &info) {
                             return exportKindName(info.param).toStdString();
                         });

} // namespace
