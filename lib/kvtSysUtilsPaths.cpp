// KVTSys: dates, identifiers, versions and paths.

#include "lib/kvtSysUtils.h"
#include "platform/os/Mounts.h"
#include "platform/os/VersionInfo.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <chrono>
#include <random>

// Gives a new random UUID in braces with upper-case hex digits.
QString NewGUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// Falls back to Drive itself when the mount table gives no network path for it.
QString GetUNCNameOfDrive(const QString &Drive)
{
    const QString network = kvt::os::networkPathOf(kvt::os::MountTable::current(), Drive);
    return network.isEmpty() ? Drive : network;
}

// Year is padded to four digits, month and day to two, so year 7, month 3, day 9 gives
// "0007-03-09".
QString KVTSys::DateToIsoDate(TDateTime Datum)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(Datum, year, month, day);
    return QString::asprintf("%04d-%02d-%02d", year, month, day);
}

QString KVTSys::DateTimeToIsoDateTime(TDateTime DatumZeit)
{
    // The long time format of the German setting: hh:mm:ss, hours of 24.
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(DatumZeit, hour, minute, second, msec);
    return DateToIsoDate(DatumZeit) + QStringLiteral("T") +
           QString::asprintf("%02d:%02d:%02d", hour, minute, second);
}

// Day, month and year come before the time, with no separators: fourteen digits for a four-digit
// year.
QString KVTSys::DateTimeToZeitstempel(TDateTime DatumZeit)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(DatumZeit, year, month, day);
    DecodeTime(DatumZeit, hour, minute, second, msec);
    return QString::asprintf("%02d%02d%04d%02d%02d%02d", day, month, year, hour, minute, second);
}

QString KVTSys::GetRandomNumberString(int ALength)
{
    // The bound is written as ALength nines (at most ten); for a length below 1 that text is empty
    // and its conversion fails.
    if (ALength < 1)
        throw EConvertError(QStringLiteral("'' ist kein gültiger Integerwert"));
    // With ALength 3 the bound becomes 999 and n is drawn from 0 to 998; n = 42 gives
    // "000000000042", whose last three characters are "042". Lengths above ten keep the bound at
    // ten nines.
    quint64 bound = 1;
    for (int i = 0; i < qMin(ALength, 10); ++i)
        bound *= 10;
    bound -= 1;
    // Seeded anew from the clock on every call.
    std::mt19937_64 generator(quint64(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    const quint64 n = std::uniform_int_distribution<quint64>(0, bound - 1)(generator);
    const QString digits = QStringLiteral("0000000000") + QString::number(n);
    return digits.right(ALength);
}

QString KVTSys::GetFileVersion(const QString &strFileName)
{
    const auto info = kvt::os::readFileVersionInfo(strFileName);
    if (!info)
        return QStringLiteral("NoVersionInfo");
    const auto &v = info->fileVersion;
    QString result = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    if (info->fileFlags & kvt::os::VersionFlagDebug)
        result += QStringLiteral(" debug");
    if (info->fileFlags & kvt::os::VersionFlagPreRelease)
        result += QStringLiteral(" beta");
    if (info->fileFlags & kvt::os::VersionFlagPrivateBuild)
        result += QStringLiteral(" private");
    if (info->fileFlags & kvt::os::VersionFlagSpecialBuild)
        result += QStringLiteral(" special");
    return result;
}

// Returns false as soon as one of the first four parts is not a number, as with "NoVersionInfo";
// outputs written before that stay written. Each value is cast to quint16.
bool KVTSys::GetFileVersion(const QString &strFileName, quint16 &V1, quint16 &V2, quint16 &V3, quint16 &V4)
{
    // Split at points and blanks; the flag words after the fourth part are ignored.
    static const QRegularExpression delimiters(QStringLiteral("[. ]"));
    const QStringList parts = GetFileVersion(strFileName).split(delimiters);
    quint16 *targets[] = {&V1, &V2, &V3, &V4};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = parts.value(i).toInt(&ok);
        if (!ok)
            return false;
        *targets[i] = quint16(value);
    }
    return true;
}

// Drops one trailing '/' and then the last part, keeping a trailing '/': "/a/b/" and "/a/b" both
// give "/a/", "/a" gives "/", and a name without any '/' gives that name plus '/'.
QString KVTSys::GetParentFolder(const QString &strFolder)
{
    QString folder = strFolder;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return folder + QLatin1Char('/');
    return folder.left(slash) + QLatin1Char('/');
}

// Creates the desktop folder when it is missing; with no known location, or when creating it
// fails, the result is "/".
QString KVTSys::GetDesktopPath()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir().mkpath(desktop))
        return QStringLiteral("/");
    return desktop.endsWith(QLatin1Char('/')) ? desktop : desktop + QLatin1Char('/');
}

QString KVTSys::ConvertPathToUNC(const QString &FileName, bool blnFailIfDoesNotExist)
{
    Q_UNUSED(blnFailIfDoesNotExist);
    // Only absolute local paths have a mount; "//server/share" is already a network name.
    if (!FileName.startsWith(QLatin1Char('/')) || FileName.startsWith(QLatin1String("//")))
        return FileName;
    return GetUNCNameOfDrive(FileName);
}

// Relative paths and "//" paths count as not local; absolute ones are judged from the mount table,
// with isRemovableBlockDevice passed in as the device test.
bool KVTSys::isPathOnLocalDrive(const QString &FilePath)
{
    if (!FilePath.startsWith(QLatin1Char('/')) || FilePath.startsWith(QLatin1String("//")))
        return false;
    return kvt::os::isOnLocalDisk(kvt::os::MountTable::current(), FilePath, kvt::os::isRemovableBlockDevice);
}

QString KVTSys::GetAssociatedProgramName(const QString &fromFile)
{
    if (!QFileInfo::exists(fromFile))
        return QString();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fromFile);
    if (!type.isValid())
        return QString();
    // QMimeType::comment() answers in the default locale's language; the suite speaks German.
    const QLocale previous;
    // The German default holds only for the comment() call; the previous default is restored right
    // after, so callers keep their locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString comment = type.comment();
    QLocale::setDefault(previous);
    return comment;
}
