/*
 * Holds the directory that is current when InitializeTVXINI runs; FinalizeTVXINI frees it, and
 * SuiteDirectoryHolder starts null.
 */
#include "lib/TVXINI.h"

#include <QDir>

std::unique_ptr<TFirstWorkingDirectory> FirstWorkingDirectory;
TSuiteDirectoryHolder *SuiteDirectoryHolder = nullptr;

namespace {

// Only a to z are raised; letters such as umlauts keep their case.
QString upperAscii(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return result;
}

} // namespace

TFirstWorkingDirectory::TFirstWorkingDirectory() : TFirstWorkingDirectory(QDir::currentPath()) {}

TFirstWorkingDirectory::TFirstWorkingDirectory(const QString &currentDirectory)
{
    if (currentDirectory.isEmpty())
        return;
    FFdir = upperAscii(QDir::toNativeSeparators(currentDirectory));
    // Example on Windows: "c:\kvt" becomes "C:\KVT\".
    if (!FFdir.endsWith(QDir::separator()))
        FFdir += QDir::separator();
}

void InitializeTVXINI()
{
    FirstWorkingDirectory = std::make_unique<TFirstWorkingDirectory>();
}

void FinalizeTVXINI()
{
    FirstWorkingDirectory.reset();
}
