#pragma once

// Input and output of kvt: UTF-8 text on the standard channels, and secrets read without ever
// passing through the command line (other users see a process's arguments).

#include <QString>

namespace kvt::cli {

void writeOut(const QString &text);
void writeErr(const QString &text);
// Flushes standard output; false when anything written to it was lost (a full disk, a closed pipe).
bool flushOut();

// Whether standard input is a terminal (where a prompt can ask for a secret).
bool inputIsTerminal();

// Reads one line from standard input, without its line break. On a terminal `prompt` goes to
// standard error and the input is not echoed. False when the input ends before any character.
bool readInputLine(const QString &prompt, QString &line);

// The first line of a file holding a secret, in UTF-8 or the encoding its byte-order mark names.
// Raises a German error when the file is missing, unreadable or its first line is empty; `what`
// names the secret in that message ("Passphrase-Datei").
QString readSecretFile(const QString &fileName, const QString &what);

} // namespace kvt::cli
