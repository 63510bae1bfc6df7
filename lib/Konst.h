#pragma once

// Unit Konst: the kinds of logged changes, the application areas of information entries with their
// texts, and the room types of the suite.

#include <QString>
#include <QtGlobal>

#include <array>

// The kind of a logged change; its ordinal is the log table's column "logAction".
enum class TLogAction : quint8
{
    laNone = 0,   // no action noted (value of a new job)
    laDelete = 1, // a record is deleted
    laEdit = 2,   // a record was changed
    laInsert = 3, // a record was inserted
    laInfo = 4,   // information entry
    laDebug = 5,  // debugging information entry (only while the log manager's Debug is on)
};

// The area of the application an information entry concerns.
enum class TLogInfoID : quint8
{
    liAktuellePatienten = 0,
    liEhemaligePatienten = 1,
    liGeplantePaitienten = 2,
    liBettenverwaltung = 3,
    liEntlassungsbericht = 4,
    liBasisdoku = 5,
    liDokumentenmanager = 6,
    liDrucke = 7,
    liDruckvorlagen = 8,
    liBenutzerdaten = 9,
    liProgrammvorgaben = 10,
    li301Einlesen = 11,
    liAbrechnung = 12,
    liFakturierung = 13,
    liMedizinmodul = 14,
    liReorg = 15,
    liDelete = 16,
};

// The fixed text of an area ("Aktuelle Aufenthalte" ...). The suite's log readers know the text of
// liDruckvorlagen as "Druckvorlangen", so it stays so.
QString getLogInfoText(TLogInfoID pLogInfoID);

// A room type: its one-letter code in the database and its display text.
struct TZimmerTyp
{
    QString dbValue;
    QString Text;
};

// The four room types, in the suite's order: M, W, D, E.
extern const std::array<TZimmerTyp, 4> ZimmerTypen;
