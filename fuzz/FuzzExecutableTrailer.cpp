// The settings stored at the end of the program file: reads the trailer of any file the way the
// connection dialog does (trailer, text decoding, settings parser), then stores a new text into
// the same file and checks that exactly that text reads back, that the backup holds the old
// program and that the new program is the old one with the trailer appended.
// Input: two bytes (little-endian) give the length of the new text at the end; the rest before it
// is the program file.

#include "fuzz/FuzzSupport.h"
#include "lib/kvtIni.h"
#include "platform/os/ExecutableStore.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QtEndian>

namespace {

QByteArray fileContent(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<fehlt>");
    return file.readAll();
}

// What the dialog makes of stored bytes: decoded text, lines with CR LF, parsed as settings.
void parseLikeTheDialog(const QByteArray &stored)
{
    const QString text = kvt::joinLinesCrLf(kvt::splitLines(kvt::decodeText(stored).text));
    const auto settings = TKVTini::CreateFromTEXT(text, QString());
    settings->ReadString(QStringLiteral("CONNECTION"), QStringLiteral("SERVER"), QString());
    settings->ReadInteger(QStringLiteral("CONNECTION"), QStringLiteral("PORT"), -1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kvt::fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using kvt::fuzz::require;
    if (size < 2)
        return 0;
    const size_t textLength = std::min<size_t>(qFromLittleEndian<quint16>(data), size - 2);
    const QByteArray program = kvt::fuzz::bytes(data + 2, size - 2 - textLength);
    const QByteArray newText = kvt::fuzz::bytes(data + size - textLength, textLength);
    const QString programFile = kvt::fuzz::writeScratch(QStringLiteral("verbinto.exe"), program);
    const QString backup = kvt::os::backupProgramName(programFile);
    QFile::remove(backup);

    QByteArray stored;
    if (kvt::os::readTrailer(programFile, stored)) {
        require(program.size() >= 4 && stored.size() <= program.size() - 4, "Trailer länger als die Datei");
        const quint32 length = qFromLittleEndian<quint32>(program.constData() + program.size() - 4);
        require(length == quint32(stored.size()) + 4 &&
                    stored == program.mid(program.size() - length, stored.size()),
                "Trailer liest andere Bytes als die Längenangabe nennt");
        parseLikeTheDialog(stored);
    }

    kvt::os::storeTrailer(programFile, newText, backup);
    QByteArray readBack;
    require(kvt::os::readTrailer(programFile, readBack) && readBack == newText,
            "gespeicherter Text liest sich nicht zurück");
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(quint32(newText.size() + 4), length.data());
    require(fileContent(programFile) == program + newText + length,
            "neue Programmdatei ist nicht alt + Trailer");
    require(fileContent(backup) == program, "Sicherung hält nicht das alte Programm");
    return 0;
}
