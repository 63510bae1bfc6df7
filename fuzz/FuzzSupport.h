#pragma once

// What every fuzz target shares: a Qt application object (image plug-ins and text codecs need
// one), a scratch folder on a memory file system for the readers that take a file name, and the
// one way a target reports a broken property (abort, which libFuzzer records as a crash).

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kvt::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Creates the application object once; call from LLVMFuzzerInitialize. It is never destroyed:
// at exit Qt's own globals may already be gone.
template <typename Application = QCoreApplication> void initQt(int *argc, char ***argv)
{
    static int count = *argc;
    static Application *application = new Application(count, *argv);
    (void)application;
}

// A folder that lives as long as the process, on /dev/shm where it exists (no disk traffic for
// the millions of small files a run writes).
inline const QString &scratchFolder()
{
    static const QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                          ? QStringLiteral("/dev/shm/kvt-fuzz-XXXXXX")
                                          : QDir::tempPath() + QStringLiteral("/kvt-fuzz-XXXXXX"));
    static const QString path = folder.isValid() ? folder.path() : QString();
    if (path.isEmpty())
        std::abort();
    return path;
}

inline QString scratchFile(const QString &name)
{
    return scratchFolder() + QLatin1Char('/') + name;
}

// Puts bytes into a scratch file and returns its name.
inline QString writeScratch(const QString &name, const QByteArray &content)
{
    const QString path = scratchFile(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::abort();
    return path;
}

// A property of the code under test does not hold for this input.
[[noreturn]] inline void broken(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "Eigenschaft verletzt: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

inline void require(bool condition, const char *what, const QString &detail = QString())
{
    if (!condition)
        broken(what, detail);
}

} // namespace kvt::fuzz
