// Settings text: parses any text as settings (plain or cipher text, which the reader tells apart by
// itself) and checks that the store survives being written out and read back, plain and
// enciphered. Input: byte 0 chooses the pass phrase (odd: the default one; even: the next
// (byte0 / 2) % 8 bytes as Latin-1), the rest is the text in any encoding a settings file may
// have (byte-order mark, else the ANSI code page).

#include "fuzz/FuzzSupport.h"
#include "lib/kvtIni.h"
#include "platform/rtl/AnsiText.h"

namespace {

QStringList storeLines(const TKVTini &ini)
{
    QStringList lines;
    ini.GetStrings(lines);
    return lines;
}

// Every read access of the store on every entry.
void readEverything(const TKVTini &ini)
{
    QStringList sections;
    ini.ReadSections(sections);
    for (const QString &section : sections) {
        QStringList keys;
        ini.ReadSection(section, keys);
        for (const QString &key : keys) {
            ini.ReadString(section, key, QString());
            ini.ReadInteger(section, key, -1);
            ini.ReadBool(section, key, false);
        }
        ini.ReadSectionValues(section, keys);
    }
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
    const QString text = kvt::decodeText(kvt::fuzz::bytes(data + at, size - at)).text;

    const auto ini = TKVTini::CreateFromTEXT(text, passphrase);
    readEverything(*ini);
    const QStringList lines = storeLines(*ini);

    // Written as plain text and read back: the same store.
    const QString plain = ini->SaveText(false, passphrase);
    const auto fromPlain = TKVTini::CreateFromTEXT(plain, passphrase);
    require(storeLines(*fromPlain) == lines, "Klartext liest sich nicht zurück", plain);

    // Enciphered and read back: the same store, and taken for cipher text.
    const QString cipher = ini->SaveText(true, passphrase);
    const auto fromCipher = TKVTini::CreateFromTEXT(cipher, passphrase);
    require(storeLines(*fromCipher) == lines, "Chiffretext liest sich nicht zurück", plain);
    require(lines.isEmpty() || fromCipher->IsEncrypted(), "Chiffretext gilt als Klartext", plain);
    return 0;
}
