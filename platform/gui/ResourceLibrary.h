#pragma once

// Reads the resources of a Windows resource library (a PE file, 32 or 64 bit) as data: the file is
// parsed, never loaded or run. Every offset is checked against the file, so a damaged or foreign
// file gives "not loadable" or an empty result, never a crash.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// A resource is identified by a number or by a name.
struct TResourceName
{
    bool isNumber = true;
    quint16 number = 0;
    QString name;
};

class TResourceLibrary
{
public:
    static constexpr quint16 rtIcon = 3;
    static constexpr quint16 rtGroupIcon = 14;

    // Null when the file cannot be read or is no PE file with a resource section.
    static std::unique_ptr<TResourceLibrary> LoadAsDataFile(const QString &fileName);

    // The names of the resources of a type, in the order the library lists them.
    std::vector<TResourceName> ResourceNames(quint16 type) const;
    // The data of a resource (its first language); empty when absent.
    QByteArray ResourceData(quint16 type, const TResourceName &name) const;
    // The icon of an icon-group resource: the group's first picture, at its stored size and
    // colours. A null image when the group or its picture is missing or damaged.
    QImage LoadIcon(const TResourceName &groupName) const;
    // The icons of all icon groups, in the library's order; none when there are no icon groups.
    // Empty optional when the file is damaged: a directory reaches past the file or loops back, or
    // a group's picture is missing or unreadable.
    std::optional<std::vector<QImage>> LoadGroupIcons() const;

private:
    struct Section
    {
        quint32 virtualAddress;
        quint32 virtualSize;
        quint32 rawOffset;
        quint32 rawSize;
    };
    struct Entry
    {
        TResourceName name;
        bool isDirectory;
        quint32 offset; // relative to the resource section
    };

    explicit TResourceLibrary(QByteArray bytes) : FBytes(std::move(bytes)) {}
    bool parseHeaders();
    bool rvaToOffset(quint32 rva, quint32 size, quint32 &offset) const;
    // Empty optional when the directory or one of its entries lies outside the file.
    std::optional<std::vector<Entry>> directoryEntries(quint32 directoryOffset) const;
    const Entry *findEntry(const std::vector<Entry> &entries, const TResourceName &name) const;
    bool readU16(quint64 offset, quint16 &value) const;
    bool readU32(quint64 offset, quint32 &value) const;

    QByteArray FBytes;
    std::vector<Section> FSections;
    quint32 FResourceOffset = 0; // file offset of the resource directory
    quint32 FResourceSize = 0;
};
