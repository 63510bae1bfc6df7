#pragma once

// Shared by the DBF fuzz targets: a small table of every writable field type with varied values,
// held in memory, and the checks every target makes of an open table.

#include "platform/dbf/DbfTable.h"
#include "platform/dbf/MemoryFileSystem.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kvt::dbf::fuzz {

inline const QString kFolder = QStringLiteral("/m");
inline const QString kTable = QStringLiteral("/m/t.dbf");
inline const QString kMemo = QStringLiteral("/m/t.fpt");
inline const QString kIndex = QStringLiteral("/m/t.kvx");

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

// NAME C20, CITY C12, AMOUNT N10.2, COUNT N5, BORN D, ACTIVE L, NOTES M, CODE I, RATE F12.4; nine
// records (the fifth deleted) and two tags (NAME, and UPPER(CITY)+STR(COUNT,5) descending).
inline void createSampleTable(MemoryFileSystem &files)
{
    DbfTable::CreateTable(kTable,
                          {{QStringLiteral("NAME"), 'C', 20, 0},
                           {QStringLiteral("CITY"), 'C', 12, 0},
                           {QStringLiteral("AMOUNT"), 'N', 10, 2},
                           {QStringLiteral("COUNT"), 'N', 5, 0},
                           {QStringLiteral("BORN"), 'D', 8, 0},
                           {QStringLiteral("ACTIVE"), 'L', 1, 0},
                           {QStringLiteral("NOTES"), 'M', 10, 0},
                           {QStringLiteral("CODE"), 'I', 4, 0},
                           {QStringLiteral("RATE"), 'F', 12, 4}},
                          {}, files);
    DbfTable t(kFolder, QStringLiteral("t.dbf"), files);
    t.setExclusive(true);
    t.Open();
    const char *names[] = {"Müller", "  Abel", "Zoë Ärger", "", "Baum", "müller", "X", "Ölberg", "Ende"};
    const char *cities[] = {"Köln", "köln", "", "Berlin", "Aachen", "Zwickau", "  Bonn", "Ulm", "Köln"};
    for (int i = 0; i < 9; ++i) {
        t.AppendBlank();
        t.SetValue(1, QString::fromUtf8(names[i]));
        t.SetValue(2, QString::fromUtf8(cities[i]));
        if (i != 3)
            t.SetValue(3, (i - 4) * 1234.56);
        t.SetValue(4, (i * 7919) % 99999 - 500);
        if (i % 3 != 0)
            t.SetValue(5, QDate(1900 + i * 17, 1 + i, 1 + i * 3));
        if (i % 4 != 1)
            t.SetValue(6, i % 2 == 0);
        if (i % 2 == 0)
            t.SetValue(7, QString::fromUtf8("Notiz %1 – äöü\r\nzweite Zeile").arg(i).repeated(i + 1));
        t.SetValue(8, i * -100000 + 7);
        t.SetValue(9, i / 3.0);
    }
    t.Go(5);
    t.Delete();
    t.IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("NAME"), 0, false);
    t.IndexTag(QString(), QStringLiteral("CITYCOUNT"), QStringLiteral("UPPER(CITY)+STR(COUNT,5)"), 0, true);
    t.Close();
}

// Every tag, walked in its order, shows exactly the records the natural order shows.
inline void checkTagsAgreeWithTable(DbfTable &t)
{
    std::vector<quint32> natural;
    t.SetOrder(0);
    for (t.GoTop(); !t.Eof(); t.Skip(1))
        natural.push_back(t.RecNo());
    const int tags = int(t.GetIndexNames().size());
    for (int tag = 1; tag <= tags; ++tag) {
        t.SetOrder(tag);
        std::vector<quint32> ordered;
        for (t.GoTop(); !t.Eof() && ordered.size() <= natural.size(); t.Skip(1))
            ordered.push_back(t.RecNo());
        std::sort(ordered.begin(), ordered.end());
        if (ordered != natural) {
            QString detail = t.GetIndexNames().value(tag - 1) + QStringLiteral(": Marke");
            for (quint32 r : ordered)
                detail += QStringLiteral(" %1").arg(r);
            detail += QStringLiteral(", Tabelle");
            for (quint32 r : natural)
                detail += QStringLiteral(" %1").arg(r);
            broken("Indexmarke zeigt andere Sätze als die Tabelle", detail);
        }
    }
    t.SetOrder(0);
}

} // namespace kvt::dbf::fuzz
