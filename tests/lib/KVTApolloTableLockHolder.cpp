// A second process for the lock tests of TKVTApolloTable: opens a table, takes a real record lock
// and holds it until its standard input closes.
// Usage: kvt_apollo_lock_holder <folder> <table> <record number>
// Prints "locked" once the lock is held; exits with 2 when the lock cannot be taken.

#include "platform/dbf/DbfTable.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "Aufruf: %s <Ordner> <Tabelle> <Satznummer>\n", argv[0]);
        return 1;
    }
    try {
        kvt::dbf::DbfTable table(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
        table.Open();
        if (!table.RLock(quint32(QByteArray(argv[3]).toUInt())))
            return 2;
        std::printf("locked\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
