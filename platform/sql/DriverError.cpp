#include "platform/sql/DriverError.h"

namespace kvt::sql {

QString failureClassText(FailureClass failure)
{
    switch (failure) {
    case FailureClass::None:
        return QString();
    case FailureClass::Unreachable:
        return QStringLiteral(
            "Server nicht erreichbar (Netzwerk nicht erreichbar oder Verbindung abgelehnt)");
    case FailureClass::NoSqlServer:
        return QStringLiteral("Verbindungsaufbau fehlgeschlagen (unter dieser Adresse antwortet kein "
                              "passender Datenbankserver)");
    case FailureClass::LoginFailed:
        return QStringLiteral("Anmeldung fehlgeschlagen");
    case FailureClass::UnknownDatabase:
        return QStringLiteral("Unbekannte Datenbank");
    case FailureClass::Timeout:
        return QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau");
    case FailureClass::RecordLocked:
        return QStringLiteral("Datensatz ist durch einen anderen Benutzer gesperrt");
    case FailureClass::ValueOutOfRange:
        return QStringLiteral("Wert außerhalb des zulässigen Bereichs der Spalte");
    case FailureClass::ValueTooLong:
        return QStringLiteral("Wert zu lang für die Spalte");
    }
    return QString();
}

QString driverMessage(const QSqlError &error)
{
    const QString databaseText = error.databaseText().trimmed();
    return databaseText.isEmpty() ? error.driverText().trimmed() : databaseText;
}

int nativeErrorCode(const QSqlError &error)
{
    // Qt may join several codes with ';': the first is the one that ended the call.
    return error.nativeErrorCode().section(QLatin1Char(';'), 0, 0).trimmed().toInt();
}

EUniError classifiedError(FailureClass failure, const QSqlError &error)
{
    const QString text = driverMessage(error);
    const QString message =
        failure == FailureClass::None ? text : failureClassText(failure) + QLatin1String(": ") + text;
    return EUniError(message, nativeErrorCode(error));
}

} // namespace kvt::sql
