/*
 * Gives each information area its fixed text and defines the table of room types; both are
 * declared in Konst.h.
 */
#include "lib/Konst.h"

QString getLogInfoText(TLogInfoID pLogInfoID)
{
    // One case per enumerator of TLogInfoID, so adding an area means adding its text here too.
    switch (pLogInfoID) {
    case TLogInfoID::liAktuellePatienten:
        return QStringLiteral("Aktuelle Aufenthalte");
    case TLogInfoID::liEhemaligePatienten:
        return QStringLiteral("Ehemalige Aufenthalte");
    case TLogInfoID::liGeplantePaitienten:
        return QStringLiteral("Geplante Aufenthalte");
    case TLogInfoID::liBettenverwaltung:
        return QStringLiteral("Bettenverwaltung");
    case TLogInfoID::liEntlassungsbericht:
        return QStringLiteral("Entlassungsbericht");
    case TLogInfoID::liBasisdoku:
        return QStringLiteral("Basisdokumentation");
    case TLogInfoID::liDokumentenmanager:
        return QStringLiteral("Dokumentenmanager");
    case TLogInfoID::liDrucke:
        return QStringLiteral("Druckbereich");
    case TLogInfoID::liDruckvorlagen:
        return QStringLiteral("Druckvorlangen");
    case TLogInfoID::liBenutzerdaten:
        return QStringLiteral("Benutzerdaten");
    case TLogInfoID::liProgrammvorgaben:
        return QStringLiteral("Programmvorgaben");
    case TLogInfoID::li301Einlesen:
        return QStringLiteral("301-Meldungen-einlesen");
    case TLogInfoID::liAbrechnung:
        return QStringLiteral("Abrechnung");
    case TLogInfoID::liFakturierung:
        return QStringLiteral("Fakturierung");
    case TLogInfoID::liMedizinmodul:
        return QStringLiteral("Medizinmodul");
    case TLogInfoID::liReorg:
        return QStringLiteral("Reorg");
    case TLogInfoID::liDelete:
        return QStringLiteral("Löschung");
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer above 16;
    // it gets an empty text.
    return QString();
}

// The dbValue codes are single upper-case letters as stored in the database; the array order is
// the one the header promises.
const std::array<TZimmerTyp, 4> ZimmerTypen = {{
    {QStringLiteral("M"), QStringLiteral("Männerzimmer")},
    {QStringLiteral("W"), QStringLiteral("Frauenzimmer")},
    {QStringLiteral("D"), QStringLiteral("Dynamisch (Mann und Frau nicht möglich)")},
    {QStringLiteral("E"), QStringLiteral("Extern (Betten können mehrfach belegt werden)")},
}};
