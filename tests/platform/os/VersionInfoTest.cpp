/*
 * Checks readFileVersionInfo on three kinds of input: an ELF sample carrying a version note,
 * hand-built PE32 images, and 64-bit Windows executables compiled with MinGW-w64 where those tools
 * exist. Plain files, missing files, truncated files and a resource pointer outside the file must
 * all yield an empty optional. PeVersionTest compiles main.c once per suite into a shared
 * temporary folder and links a fresh resource for each case. FReady records whether that first
 * step worked and is handed to KVT_REQUIRE_TOOL by each test.
 */
#include "platform/os/VersionInfo.h"

#include "tests/support/RequiredTool.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using kvt::os::readFileVersionInfo;

namespace {

TEST(VersionInfo, ReadsTheNoteOfAProgramBuiltWithIt)
{
    const auto info = readFileVersionInfo(QStringLiteral(KVT_VERSION_NOTE_SAMPLE));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->fileVersion, (std::array<quint16, 4>{4, 19, 1, 1}));
    EXPECT_EQ(info->fileFlags, 3u);
    EXPECT_EQ(info->fileDescription, QStringLiteral("Testet die SQL-Verbindung"));
    EXPECT_EQ(info->productVersion, QStringLiteral("4.19"));
}

TEST(VersionInfo, FilesWithoutVersionDataGiveNothing)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file starts with the MZ signature but has nothing after it, so rejecting it depends on
    // checks beyond the signature.
    file.write("MZ but nothing else");
    file.close();
    EXPECT_FALSE(readFileVersionInfo(text).has_value());
    EXPECT_FALSE(readFileVersionInfo(dir.filePath(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(
        readFileVersionInfo(QCoreApplication::applicationFilePath()).has_value()); // ELF without note
}

// A minimal 32-bit PE (PE32, as the suite's own Windows programs) holding only a resource section
// with a version resource; the root directory also has a named entry, which the lookup must skip.
QByteArray pe32WithVersion(quint32 fileVersionMS, quint32 fileVersionLS, quint32 flags)
{
    // Headers occupy the first 0x200 bytes and the resource section's raw data starts at 0x200.
    // All values are little-endian, as PE requires.
    QByteArray file(0x400, '\0');
    const auto put16 = [&file](int at, quint16 v) { qToLittleEndian(v, file.data() + at); };
    const auto put32 = [&file](int at, quint32 v) { qToLittleEndian(v, file.data() + at); };
    file[0] = 'M';
    file[1] = 'Z';
    // e_lfanew at 0x3C points to the PE signature at 0x40. The COFF header follows at 0x44 and the
    // optional header at 0x44 + 20 = 0x58.
    put32(0x3C, 0x40);
    file.replace(0x40, 4, QByteArray("PE\0\0", 4));
    put16(0x44, 0x14C); // i386
    put16(0x46, 1);     // one section
    put16(0x54, 0xE0);  // size of the optional header
    const int optional = 0x58;
    put16(optional, 0x10B);
    // Data directories start at offset 96 of a PE32 optional header. The resource directory is
    // entry 2, at 96 + 2 * 8, holding its RVA and then its size.
    put32(optional + 92, 16);          // NumberOfRvaAndSizes
    put32(optional + 96 + 16, 0x1000); // resource directory RVA
    put32(optional + 96 + 20, 0x100);
    // The section table follows the 0xE0-byte optional header, at 0x58 + 0xE0 = 0x138.
    const int section = optional + 0xE0;
    file.replace(section, 5, ".rsrc");
    put32(section + 8, 0x200);   // VirtualSize
    put32(section + 12, 0x1000); // VirtualAddress
    put32(section + 16, 0x200);  // SizeOfRawData
    // RVA 0x1000 maps to file offset 0x200, so an RVA r inside the section lies at file offset r -
    // 0x1000 + 0x200.
    put32(section + 20, 0x200);  // PointerToRawData
    const int rsrc = 0x200;
    // A resource directory header is 16 bytes, with the named-entry count at +12 and the id-entry
    // count at +14. Entries follow at +16, named ones first.
    put16(rsrc + 12, 1); // root: one named and one id entry
    put16(rsrc + 14, 1);
    // The high bit on an entry's offset marks a subdirectory, and offsets count from the section
    // start, so this is the directory at 0x220.
    put32(rsrc + 16, 0x80000000u | 0x70); // named entry (name string not read)
    put32(rsrc + 20, 0x80000000u | 0x20);
    put32(rsrc + 24, 16); // RT_VERSION
    put32(rsrc + 28, 0x80000000u | 0x20);
    put16(rsrc + 0x20 + 14, 1); // names
    put32(rsrc + 0x20 + 16, 1);
    put32(rsrc + 0x20 + 20, 0x80000000u | 0x38);
    put16(rsrc + 0x38 + 14, 1); // languages
    put32(rsrc + 0x38 + 16, 0x407);
    put32(rsrc + 0x38 + 20, 0x50); // data entry
    // The data entry's RVA 0x1080 maps to file offset 0x280, the block below, and its size of 92
    // equals the block's length.
    put32(rsrc + 0x50, 0x1000 + 0x80);
    put32(rsrc + 0x54, 92);
    const int block = rsrc + 0x80;
    // The block header holds wLength 92 and wValueLength 52, the size of the fixed info. The type
    // word at +4 stays 0 and the UTF-16 key starts at +6.
    put16(block, 92);
    put16(block + 2, 52);
    const char key[] = "VS_VERSION_INFO";
    for (int i = 0; key[i]; ++i)
        put16(block + 6 + 2 * i, quint16(key[i]));
    // The 15-character key plus its terminator takes 32 bytes: 6 + 32 = 38, padded to the next
    // 4-byte boundary, 40.
    const int fixed = block + 40;
    // The fixed info starts with its signature and structure version, then the file version as MS
    // and LS words. The product version stays zero, followed by the flags mask 0x3F and the flags.
    put32(fixed, 0xFEEF04BDu);
    put32(fixed + 4, 0x10000);
    put32(fixed + 8, fileVersionMS);
    put32(fixed + 12, fileVersionLS);
    put32(fixed + 24, 0x3F);
    put32(fixed + 28, flags);
    return file;
}

TEST(VersionInfo, ReadsThirtyTwoBitWindowsFiles)
{
    QTemporaryDir dir;
    const QString dll = dir.filePath(QStringLiteral("res32.dll"));
    QFile file(dll);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 0x00040013 splits into 4 and 0x13 = 19, and 0x00010002 into 1 and 2, giving 4.19.1.2.
    file.write(pe32WithVersion(0x00040013, 0x00010002, 0x22));
    file.close();
    const auto info = readFileVersionInfo(dll);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->fileVersion, (std::array<quint16, 4>{4, 19, 1, 2}));
    EXPECT_EQ(info->fileFlags, 0x22u);

    // A resource entry pointing outside the file gives nothing, not a crash.
    QByteArray broken = pe32WithVersion(1, 2, 0);
    // Overwrites the data entry's RVA at file offset 0x250, so the resource data would lie far
    // beyond the 0x400-byte file.
    qToLittleEndian<quint32>(0x7FFFFFF0u, broken.data() + 0x200 + 0x50);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();
    EXPECT_FALSE(readFileVersionInfo(dll).has_value());
}

// Builds Windows executables with a version resource with the MinGW-w64 tools.
class PeVersionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // If either tool is missing, FReady stays false and no folder is created.
        if (QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-gcc")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres")).isEmpty())
            return;
        // Lives for the whole suite so that buildExe can reuse main.o; TearDownTestSuite deletes
        // it.
        FDir = new QTemporaryDir;
        writeFile(QStringLiteral("main.c"), "int main(void) { return 0; }\n");
        FReady =
            run(QStringLiteral("x86_64-w64-mingw32-gcc"), {QStringLiteral("-c"), QStringLiteral("main.c"),
                                                           QStringLiteral("-o"), QStringLiteral("main.o")});
    }
    static void TearDownTestSuite()
    {
        delete FDir;
        FDir = nullptr;
    }

    // An executable whose resource says version 4.19.1.1 with the given flags; empty on failure.
    static QString buildExe(const QString &name, quint32 flags)
    {
        const QByteArray rc = "1 VERSIONINFO\n"
                              "FILEVERSION 4,19,1,1\nPRODUCTVERSION 4,19,0,0\n"
                              "FILEFLAGSMASK 0x3F\nFILEFLAGS " +
                              QByteArray::number(flags) +
                              "\nFILEOS 0x40004\nFILETYPE 0x1\n"
                              "BEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"040704E4\"\n  BEGIN\n"
                              "   VALUE \"FileDescription\", \"Testet die SQL-Verbindung\"\n  END\n END\n"
                              " BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x407, 1252\n END\n"
                              "END\n";
        writeFile(name + QStringLiteral(".rc"), rc);
        // Compiles the resource into a COFF object and links it with the shared main.o; a failure
        // at either step returns an empty path.
        if (!run(QStringLiteral("x86_64-w64-mingw32-windres"),
                 {name + QStringLiteral(".rc"), QStringLiteral("-O"), QStringLiteral("coff"),
                  QStringLiteral("-o"), name + QStringLiteral(".res.o")}) ||
            !run(QStringLiteral("x86_64-w64-mingw32-gcc"),
                 {QStringLiteral("main.o"), name + QStringLiteral(".res.o"), QStringLiteral("-o"),
                  name + QStringLiteral(".exe")}))
            return QString();
        return FDir->filePath(name + QStringLiteral(".exe"));
    }

    static void writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(FDir->filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(FDir->path());
        process.start(program, arguments);
        // A timeout, a crash and a non-zero exit all count as failure.
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    static inline QTemporaryDir *FDir = nullptr;
    static inline bool FReady = false;
};

TEST_F(PeVersionTest, ReadsFixedFileInfoWithUnmaskedFlags)
{
    KVT_REQUIRE_TOOL(FReady, "MinGW-w64", "binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64");
    struct Case
    {
        const char *name;
        quint32 flags;
    } cases[] = {{"plain", 0}, {"debugbeta", 3}, {"all", 0x3F}};
    for (const Case &c : cases) {
        const QString exe = buildExe(QString::fromLatin1(c.name), c.flags);
        ASSERT_FALSE(exe.isEmpty()) << c.name;
        const auto info = readFileVersionInfo(exe);
        ASSERT_TRUE(info.has_value()) << c.name;
        EXPECT_EQ(info->fileVersion, (std::array<quint16, 4>{4, 19, 1, 1})) << c.name;
        EXPECT_EQ(info->fileFlags, c.flags) << c.name;
    }
}

TEST_F(PeVersionTest, TruncatedExecutableGivesNothing)
{
    KVT_REQUIRE_TOOL(FReady, "MinGW-w64", "binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64");
    const QString exe = buildExe(QStringLiteral("cut"), 0);
    ASSERT_FALSE(exe.isEmpty());
    QFile file(exe);
    // The same file is cut twice, so the second resize shortens an already truncated file. 70
    // bytes still holds the 64-byte DOS header.
    for (const qint64 keep : {qint64(512), qint64(70)}) {
        ASSERT_TRUE(file.resize(keep));
        EXPECT_FALSE(readFileVersionInfo(exe).has_value()) << keep;
    }
}

} // namespace
