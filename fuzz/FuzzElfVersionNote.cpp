// The version note of ELF programs: reads any bytes (made to start with the ELF magic) for the
// note, through section headers, program headers and note lists, in both byte orders and both
// word sizes. A found note must carry the texts within the file.

#include "fuzz/FuzzSupport.h"
#include "platform/os/VersionInfo.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kvt::fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray file = kvt::fuzz::bytes(data, size);
    file.replace(0, qMin<qsizetype>(4, file.size()),
                 QByteArray("\x7F"
                            "ELF",
                            4));
    const QString name = kvt::fuzz::writeScratch(QStringLiteral("program"), file);
    if (const auto info = kvt::os::readFileVersionInfo(name)) {
        kvt::fuzz::require(info->fileDescription.size() < file.size() &&
                               info->productVersion.size() < file.size(),
                           "Versionstexte länger als die Datei");
    }
    return 0;
}
