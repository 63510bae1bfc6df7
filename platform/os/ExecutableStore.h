#pragma once

// A program file that carries data at its end, and the safe way to store new data into it.
//
//   offset 0      n bytes   the program as built, followed by every earlier trailer
//   offset n      m bytes   the stored bytes
//   offset n + m  4 bytes   L = m + 4, 32-bit little-endian
//
// Only the last trailer counts. A freshly built program ends in four zero bytes (nothing stored).
//
// Storing never rewrites the program file in place: the new content (old content + trailer) is
// built in a temporary file beside it and flushed to disk, the old program keeps a second name as
// the backup (a hard link where the file system has them, else a copy), and the temporary file is
// renamed over the program. At no moment is there no program file under its name, and the running
// program keeps its own (old) file.
//
// Durability: the process killed at any moment leaves the program file with its old or its new
// content, never a mix, and executable; the backup name holds the old program, the one before it
// (a store that was killed before it made the new backup) or nothing (killed between removing the
// old backup and making the new one); a hidden temporary file ".NAME.XXXXXX" beside the program
// may be left over. When storeTrailer returns, the new program and the folder entry are flushed to
// disk, so a power failure after that keeps it as well. appendTrailer writes in place and promises
// nothing of the kind.

#include <QByteArray>
#include <QString>

#include <functional>

class QFile;
class QTemporaryFile;

namespace kvt::os {

// Reads the bytes of the last trailer of fileName into text. False (text unchanged) when the file
// does not exist or cannot be read, is shorter than four bytes, or its last four bytes give a
// length below 4 or larger than the file: all of these mean "nothing stored".
bool readTrailer(const QString &fileName, QByteArray &text);

// Appends text and its length L = size + 4 to fileName in place. False when the file does not
// exist or the bytes could not be written completely.
bool appendTrailer(const QString &fileName, const QByteArray &text);

// The backup name of a program: its path without extension followed by "_old.exe".
QString backupProgramName(const QString &program);

// The steps of storeTrailer, each true on success; tests replace one to make it fail.
struct TrailerStoreSteps
{
    std::function<bool(const QString &fileName)> remove;
    std::function<bool(QTemporaryFile &temporary)> createTemporary;
    // Writes the program's bytes and then the trailer for text into the open temporary file.
    std::function<bool(const QString &program, QFile &temporary, const QByteArray &text)> write;
    std::function<bool(const QString &fileName, const QString &permissionsOf)> copyPermissions;
    std::function<bool(QFile &file)> syncToDisk;
    // Gives the program's current content the backup name.
    std::function<bool(const QString &program, const QString &backup)> keepBackup;
    // Renames the finished temporary file over the program.
    std::function<bool(const QString &temporary, const QString &program)> replace;
};
const TrailerStoreSteps &realTrailerStoreSteps();

// Stores text as a new trailer of program (see above); backup receives the old content. Raises an
// Exception with a German message that names the failed step and says what is on disk: the
// program is unchanged whenever this raises. A backup left from before that cannot be deleted
// raises "Vorherige BAK-Datei konnt nicht gelöscht werden." before anything else happens.
void storeTrailer(const QString &program, const QByteArray &text, const QString &backup,
                  const TrailerStoreSteps &steps = realTrailerStoreSteps());

} // namespace kvt::os
