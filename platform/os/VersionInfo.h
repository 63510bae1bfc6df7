#pragma once

// Version data of an executable or library file, from either of two forms:
// - the ELF note of VersionNote.h that our programs carry;
// - the version resource of a Windows PE file (VS_FIXEDFILEINFO in the RT_VERSION resource).

#include <QString>

#include <array>
#include <optional>

namespace kvt::os {

// The file-flag bits both forms use.
enum FileVersionFlag : quint32
{
    VersionFlagDebug = 0x01,
    VersionFlagPreRelease = 0x02,
    VersionFlagPatched = 0x04,
    VersionFlagPrivateBuild = 0x08,
    VersionFlagInfoInferred = 0x10,
    VersionFlagSpecialBuild = 0x20,
};

struct FileVersionInfo
{
    std::array<quint16, 4> fileVersion{};
    quint32 fileFlags = 0;   // not masked
    QString fileDescription; // ELF note only
    QString productVersion;  // ELF note only
};

// Empty optional when the file cannot be read or carries no version data.
std::optional<FileVersionInfo> readFileVersionInfo(const QString &fileName);

} // namespace kvt::os
