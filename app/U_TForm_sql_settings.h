#pragma once

// Unit of the connection dialog. The dialog keeps the connection data of the last successful
// connect inside the program's own executable, as a trailer:
//
//   offset 0      n bytes   the executable as built, followed by every earlier trailer
//   offset n      m bytes   the settings text in the ANSI code page, without byte-order mark
//   offset n + m  4 bytes   L = m + 4, 32-bit little-endian
//
// Only the last trailer counts. A freshly built executable ends in four zero bytes.

#include <QByteArray>
#include <QString>

// Reads the text of the last trailer of FileName into Stream. False (Stream unchanged) when the
// file does not exist or cannot be read, is shorter than four bytes, or its last four bytes give a
// length below 4 or larger than the file: all of these mean "no stored settings".
bool LoadTrailer(const QString &FileName, QByteArray &Stream);

// Appends Stream and its length L = size + 4 to FileName. False when the file does not exist or
// the bytes could not be written completely.
bool AppendTrailer(const QString &FileName, const QByteArray &Stream);

// The backup name of an executable: its path without extension followed by "_old.exe".
QString backupExecutableName(const QString &executable);

// Writes text (already encoded) as a new trailer into a fresh copy of the executable:
// the executable is renamed to its backup name, copied back (keeping its permission bits) and
// the trailer appended. If the copy or the append fails, the backup is moved back so that the
// program stays as it was, and an Exception with a German message is raised; so is a folder that
// cannot be written, before anything changes. A backup that cannot be deleted raises
// an Exception with the text "Vorherige BAK-Datei konnt nicht gelöscht werden.". Starting the new copy is the
// caller's business.
void StoreTextInExecutable(const QString &executable, const QByteArray &text);
