/*
 * Turns a failed driver call into the provider's exception text. failureClassText gives the German
 * heading of a class and failureCheckHint the line on what to check. driverMessage and
 * nativeErrorCode take the text and the number out of a QSqlError. systemErrorNumber pulls an
 * operating-system error number out of a client library's text, so that a provider can choose a
 * class from it. Both overloads of classifiedError end in the text overload, which puts heading,
 * driver text and hint together.
 */
#include "platform/sql/DriverError.h"

#include <QRegularExpression>

namespace kvt::sql {

QString failureClassText(FailureClass failure)
{
    // The three network classes share one heading; only their check hints tell them apart. None
    // gives an empty heading, and classifiedError then uses the driver text alone.
    switch (failure) {
    case FailureClass::None:
        return QString();
    case FailureClass::Unreachable:
    case FailureClass::HostNotFound:
    case FailureClass::ConnectionRefused:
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
    case FailureClass::TlsFailed:
        return QStringLiteral("Verschlüsselte Verbindung (TLS) fehlgeschlagen");
    case FailureClass::RecordLocked:
        return QStringLiteral("Datensatz ist durch einen anderen Benutzer gesperrt");
    case FailureClass::ValueOutOfRange:
        return QStringLiteral("Wert außerhalb des zulässigen Bereichs der Spalte");
    case FailureClass::ValueTooLong:
        return QStringLiteral("Wert zu lang für die Spalte");
    }
    // Reached only for a value outside the named enumerators, for example a cast number; such a
    // value gets no heading.
    return QString();
}

QString failureCheckHint(FailureClass failure)
{
    switch (failure) {
    case FailureClass::Unreachable:
        return QStringLiteral("Bitte prüfen: Ist der Server über das Netzwerk erreichbar (Kabel, VPN, "
                              "Firewall), und ist der Servername richtig?");
    case FailureClass::HostNotFound:
        return QStringLiteral("Bitte prüfen: Ist der Servername richtig geschrieben, und ist er im "
                              "Netzwerk (DNS) bekannt? Sonst die IP-Adresse des Servers eingeben.");
    case FailureClass::ConnectionRefused:
        return QStringLiteral("Bitte prüfen: Läuft der Datenbankserver, und ist der Port richtig? Unter "
                              "dieser Adresse nimmt auf diesem Port niemand Verbindungen an.");
    case FailureClass::NoSqlServer:
        return QStringLiteral("Bitte prüfen: Gehört der Port zu diesem Datenbankserver, und ist der "
                              "passende Provider gewählt?");
    case FailureClass::Timeout:
        return QStringLiteral("Bitte prüfen: Antwortet der Server unter diesem Namen und Port, oder hält "
                              "eine Firewall die Verbindung auf?");
    case FailureClass::LoginFailed:
        return QStringLiteral("Bitte prüfen: Anmeldename und Passwort (auf Groß- und Kleinschreibung "
                              "achten), und ob der Benutzer sich von diesem Rechner aus anmelden darf.");
    case FailureClass::UnknownDatabase:
        return QStringLiteral("Bitte prüfen: Ist der Datenbankname richtig geschrieben, und ist die "
                              "Datenbank für diesen Benutzer freigegeben?");
    case FailureClass::TlsFailed:
        return QStringLiteral("Bitte prüfen: Verlangt der Server eine verschlüsselte Verbindung (TLS), "
                              "oder lehnt er sie ab? Die TLS-Einstellungen von Server und Client müssen "
                              "zusammenpassen.");
    // None and the classes about locks and column values get no hint, so classifiedError adds no
    // second line for them.
    case FailureClass::None:
    case FailureClass::RecordLocked:
    case FailureClass::ValueOutOfRange:
    case FailureClass::ValueTooLong:
        break;
    }
    return QString();
}

QString driverMessage(const QSqlError &error)
{
    const QString databaseText = error.databaseText().trimmed();
    // The database's own message wins. It is trimmed before the test, so a message of only blanks
    // counts as empty and Qt's driver text is used instead.
    return databaseText.isEmpty() ? error.driverText().trimmed() : databaseText;
}

int nativeErrorCode(const QSqlError &error)
{
    // Qt may join several codes with ';': the first is the one that ended the call.
    return error.nativeErrorCode().section(QLatin1Char(';'), 0, 0).trimmed().toInt();
}

int systemErrorNumber(const QString &driverText)
{
    // libmariadb ends its connect errors in "(111)" or ", system error: 110".
    static const QRegularExpression number(QStringLiteral(R"((?:system error: |\()(-?\d+)\)?\s*$)"));
    // The pattern is anchored at the end and allows trailing blanks, and the closing parenthesis
    // is optional. "Can't connect ... (111)" gives 111, "..., system error: 110" gives 110, and a
    // text with no match gives 0.
    const QRegularExpressionMatch match = number.match(driverText);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

EUniError classifiedError(FailureClass failure, const QString &driverText, int code)
{
    // For example, LoginFailed with "Access denied" gives "Anmeldung fehlgeschlagen: Access
    // denied", followed by "\n" and the LoginFailed check line.
    QString message = failure == FailureClass::None
                          ? driverText
                          : failureClassText(failure) + QLatin1String(": ") + driverText;
    const QString hint = failureCheckHint(failure);
    if (!hint.isEmpty())
        message += QLatin1Char('\n') + hint;
    return EUniError(message, code);
}

EUniError classifiedError(FailureClass failure, const QSqlError &error)
{
    return classifiedError(failure, driverMessage(error), nativeErrorCode(error));
}

} // namespace kvt::sql
