// Windows resource libraries and version resources of PE files: reads any bytes (made to start
// with "MZ") as a resource library (directories, names, icon groups and the pictures they name)
// and as the version resource. Every outcome but a result or "not loadable" is a finding.

#include "fuzz/FuzzSupport.h"
#include "platform/gui/ResourceLibrary.h"
#include "platform/os/VersionInfo.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kvt::fuzz::initQt<QGuiApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray file = kvt::fuzz::bytes(data, size);
    file.replace(0, qMin<qsizetype>(2, file.size()), "MZ");
    const QString name = kvt::fuzz::writeScratch(QStringLiteral("library.dll"), file);

    kvt::os::readFileVersionInfo(name);
    const std::unique_ptr<TResourceLibrary> library = TResourceLibrary::LoadAsDataFile(name);
    if (!library)
        return 0;
    for (const TResourceName &group : library->ResourceNames(TResourceLibrary::rtGroupIcon))
        library->LoadIcon(group);
    for (const TResourceName &icon : library->ResourceNames(TResourceLibrary::rtIcon))
        library->ResourceData(TResourceLibrary::rtIcon, icon);
    library->LoadGroupIcons();
    return 0;
}
