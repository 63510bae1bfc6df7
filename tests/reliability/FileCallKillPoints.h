#pragma once

// Kill points at the C library's file calls, for writers that do not go through the DBF engine's
// file system (the table exports write with QSaveFile). After watchFileCalls(folder, points) every
// opening of a file in folder for writing (an unnamed temporary file there included), every write
// to, truncation and sync of such a file, and every link, rename and removal of a name in folder
// is a kill point; a write that spans pages is made up to its first page boundary first, as for
// the engine's files (KillPoints.h).
//
// reliability_writer defines these C functions (open64, write, close, ftruncate, fsync,
// fdatasync, linkat, rename, renameat2, unlink) itself: the dynamic linker looks in the program
// before the C library, so Qt's calls come here, and each passes on to the C library's own
// function. The parent sees which call it stopped at in the "point N" line.

#include "tests/reliability/KillPoints.h"

namespace kvt::reliability {

// Once, before the writing starts; single-threaded writers only.
void watchFileCalls(const QString &folder, KillPoints &points);

} // namespace kvt::reliability
