// Settings files: reads any bytes as a settings file (byte-order mark detection, the plain-or-
// cipher decision, the cipher) and checks that Save writes what reads back: an enciphered file
// comes back exactly; a plain file passes the ANSI code page once, so the second round must change
// nothing. Input: byte 0 chooses the pass phrase as in FuzzSettingsText.cpp, the rest is the file.

#include "fuzz/FuzzSupport.h"
#include "lib/kvtIni.h"

namespace {

QStringList storeLines(const TKVTini &ini)
{
    QStringList lines;
    ini.GetStrings(lines);
    return lines;
}

std::unique_ptr<TKVTini> saveAndReload(TKVTini &ini, const QString &name, const QString &passphrase)
{
    const QString file = kvt::fuzz::scratchFile(name);
    ini.Save(TSaveType::stWithoutChange, passphrase, file);
    return TKVTini::CreateFromFile(file, passphrase);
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
    if (size < 1)
        return 0;
    QString passphrase;
    size_t at = 1;
    if (!(data[0] & 1)) {
        const size_t length = std::min<size_t>((data[0] >> 1) % 8, size - 1);
        passphrase = QString::fromLatin1(reinterpret_cast<const char *>(data + 1), qsizetype(length));
        at += length;
    }
    const QString file =
        kvt::fuzz::writeScratch(QStringLiteral("in.ini"), kvt::fuzz::bytes(data + at, size - at));

    const auto first = TKVTini::CreateFromFile(file, passphrase);
    QStringList sections;
    first->ReadSections(sections);
    for (const QString &section : sections)
        first->ReadString(section, QStringLiteral("SERVER"), QString());

    const auto second = saveAndReload(*first, QStringLiteral("second.ini"), passphrase);
    const auto third = saveAndReload(*second, QStringLiteral("third.ini"), passphrase);
    const QStringList lines = storeLines(*first);
    if (first->IsEncrypted() && !lines.isEmpty()) {
        require(second->IsEncrypted(), "verschlüsselte Datei wird als Klartext gespeichert");
        require(storeLines(*second) == lines, "verschlüsselte Datei liest sich nicht zurück",
                lines.join(QLatin1Char('\n')));
    }
    require(storeLines(*third) == storeLines(*second), "gespeicherte Datei liest sich nicht zurück",
            lines.join(QLatin1Char('\n')));
    return 0;
}
