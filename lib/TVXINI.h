#pragma once

// Unit TVXINI: the record of the first working directory, and the suite's reference to an object
// that carries a directory (this program never assigns it).

#include <QString>

#include <memory>

class TFirstWorkingDirectory
{
public:
    // Fdir: the current directory at the moment of creation, ASCII letters in upper case, ending
    // in a path delimiter; empty when there is no current directory.
    TFirstWorkingDirectory();
    explicit TFirstWorkingDirectory(const QString &currentDirectory);

    const QString &Fdir() const { return FFdir; }

private:
    QString FFdir;
};

// The suite object that carries a directory. Opaque here: the program never assigns one.
class TSuiteDirectoryHolder
{
public:
    virtual ~TSuiteDirectoryHolder() = default;
    virtual QString directory() const = 0;
};

// The unit's globals, created by the unit initialisation and freed by its finalisation.
extern std::unique_ptr<TFirstWorkingDirectory> FirstWorkingDirectory;
extern TSuiteDirectoryHolder *SuiteDirectoryHolder; // always empty in this program

void InitializeTVXINI();
void FinalizeTVXINI();
