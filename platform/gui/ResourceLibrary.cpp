/*
 * Parses a PE file held wholly in memory to reach its resource tree. LoadAsDataFile reads the
 * file, and parseHeaders walks from the DOS header to the optional header, takes the resource data
 * directory and records the section table, which rvaToOffset uses to turn virtual addresses into
 * file offsets. The tree has three levels, type, name and language; directoryEntries decodes one
 * directory level and findEntry picks an entry by number or case-insensitive name. ResourceData
 * descends all three levels, and LoadIcon and LoadGroupIcons build images on top of it. Every read
 * goes through readU16 or readU32, which refuse any offset reaching past the buffer.
 */
#include "platform/gui/ResourceLibrary.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

namespace {

// In a name field it marks a string offset; in a data field it marks a subdirectory offset.
constexpr quint32 highBit = 0x80000000u;
// The resource table is the third entry of the data directories.
constexpr int resourceDirectoryIndex = 2;
// Files over 256 MiB are rejected before any bytes are read, bounding memory use.
constexpr qint64 maximumFileSize = 256 * 1024 * 1024;

// A number never matches a string; strings compare case-insensitively.
bool sameName(const TResourceName &a, const TResourceName &b)
{
    if (a.isNumber != b.isNumber)
        return false;
    return a.isNumber ? a.number == b.number : a.name.compare(b.name, Qt::CaseInsensitive) == 0;
}

} // namespace

std::unique_ptr<TResourceLibrary> TResourceLibrary::LoadAsDataFile(const QString &fileName)
{
    QFile file(fileName);
    // open fails on a missing or unreadable file; the size limit is checked on the opened file.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize)
        return nullptr;
    std::unique_ptr<TResourceLibrary> library(new TResourceLibrary(file.readAll()));
    if (!library->parseHeaders())
        return nullptr;
    return library;
}

bool TResourceLibrary::readU16(quint64 offset, quint16 &value) const
{
    // Offsets are 64-bit, so adding a 32-bit field value and small displacements cannot wrap
    // before the bounds test.
    if (offset + 2 > quint64(FBytes.size()))
        return false;
    value = qFromLittleEndian<quint16>(FBytes.constData() + offset);
    return true;
}

bool TResourceLibrary::readU32(quint64 offset, quint32 &value) const
{
    if (offset + 4 > quint64(FBytes.size()))
        return false;
    value = qFromLittleEndian<quint32>(FBytes.constData() + offset);
    return true;
}

bool TResourceLibrary::parseHeaders()
{
    quint16 magic = 0;
    quint32 peOffset = 0;
    // The first check is the DOS header signature; the field at 0x3C holds the file offset of the
    // PE signature.
    if (!readU16(0, magic) || magic != 0x5A4D || !readU32(0x3C, peOffset))
        return false;
    quint32 signature = 0;
    if (!readU32(peOffset, signature) || signature != 0x00004550)
        return false;
    // The 20-byte COFF header follows the 4-byte PE signature.
    const quint64 coff = quint64(peOffset) + 4;
    quint16 sectionCount = 0, optionalSize = 0, optionalMagic = 0;
    // In the COFF header the section count sits at +2 and the optional header size at +16.
    if (!readU16(coff + 2, sectionCount) || !readU16(coff + 16, optionalSize))
        return false;
    const quint64 optional = coff + 20;
    if (!readU16(optional, optionalMagic))
        return false;
    quint64 directories = 0;
    quint64 directoryCountAt = 0;
    // 0x10B marks a 32-bit optional header and 0x20B a 64-bit one; the 64-bit header places its
    // directories 16 bytes later because its stack and heap size fields are 8 bytes each.
    if (optionalMagic == 0x10B) {
        directoryCountAt = optional + 92;
        directories = optional + 96;
    } else if (optionalMagic == 0x20B) {
        directoryCountAt = optional + 108;
        directories = optional + 112;
    } else {
        return false;
    }
    quint32 directoryCount = 0;
    // The count must reach index 2; a count of 2 holds only entries 0 and 1, so there is no
    // resource entry.
    if (!readU32(directoryCountAt, directoryCount) || directoryCount <= quint32(resourceDirectoryIndex))
        return false;
    // Each data directory entry is 8 bytes, address then size, so the resource entry starts 16
    // bytes in.
    const quint64 resourceDirectory = directories + 8 * resourceDirectoryIndex;
    // The entry must also lie within the optional header size the COFF header declares, not just
    // inside the file.
    if (resourceDirectory + 8 > optional + optionalSize)
        return false;
    quint32 resourceRva = 0, resourceSize = 0;
    if (!readU32(resourceDirectory, resourceRva) || !readU32(resourceDirectory + 4, resourceSize) ||
        resourceRva == 0)
        return false;

    // The section table follows the optional header directly; each 40-byte entry has virtual size
    // at +8, virtual address at +12, raw size at +16 and raw offset at +20.
    const quint64 sectionTable = optional + optionalSize;
    for (quint16 i = 0; i < sectionCount; ++i) {
        const quint64 at = sectionTable + 40ull * i;
        Section section{};
        if (!readU32(at + 8, section.virtualSize) || !readU32(at + 12, section.virtualAddress) ||
            !readU32(at + 16, section.rawSize) || !readU32(at + 20, section.rawOffset))
            return false;
        FSections.push_back(section);
    }
    // The directory header alone must lie inside the file; entries are checked one by one.
    if (!rvaToOffset(resourceRva, 16, FResourceOffset))
        return false;
    FResourceSize = resourceSize;
    return true;
}

// Finds the section whose virtual range, taken as the larger of virtual and raw size, covers rva
// to rva plus size, then requires those bytes to lie in the raw data and in the file. Example: a
// section at address 0x2000 with raw offset 0x600 maps rva 0x2010 to offset 0x610. A range in the
// covering section's tail beyond its raw size fails at once instead of trying later sections.
bool TResourceLibrary::rvaToOffset(quint32 rva, quint32 size, quint32 &offset) const
{
    for (const Section &section : FSections) {
        const quint64 start = section.virtualAddress;
        const quint64 extent = qMax(section.virtualSize, section.rawSize);
        if (rva < start || quint64(rva) + size > start + extent)
            continue;
        const quint64 delta = rva - start;
        if (delta + size > section.rawSize)
            return false;
        const quint64 fileOffset = quint64(section.rawOffset) + delta;
        if (fileOffset + size > quint64(FBytes.size()))
            return false;
        // The cast cannot truncate because the range was just checked against the byte array,
        // whose size is under the 256 MiB limit.
        offset = quint32(fileOffset);
        return true;
    }
    return false;
}

std::optional<std::vector<TResourceLibrary::Entry>>
TResourceLibrary::directoryEntries(quint32 directoryOffset) const
{
    std::vector<Entry> entries;
    // Directory offsets count from the resource directory start; each directory header is 16 bytes
    // with the named and numbered entry counts at +12 and +14.
    const quint64 directory = quint64(FResourceOffset) + directoryOffset;
    quint16 named = 0, numbered = 0;
    if (!readU16(directory + 12, named) || !readU16(directory + 14, numbered))
        return std::nullopt;
    // Entries follow the header at 8 bytes each, named entries first, so the order found here is
    // the order the library lists them.
    for (int i = 0; i < named + numbered; ++i) {
        const quint64 at = directory + 16 + 8ull * i;
        quint32 nameField = 0, dataField = 0;
        if (!readU32(at, nameField) || !readU32(at + 4, dataField))
            return std::nullopt;
        Entry entry;
        // With the high bit set, the low 31 bits give the offset of a UTF-16 string whose first 16
        // bits are its length in characters.
        if (nameField & highBit) {
            const quint64 nameAt = quint64(FResourceOffset) + (nameField & ~highBit);
            quint16 length = 0;
            // The whole string is bounds-checked once, so the character reads below need no
            // further checks.
            if (!readU16(nameAt, length) || nameAt + 2 + 2ull * length > quint64(FBytes.size()))
                return std::nullopt;
            entry.name.isNumber = false;
            for (quint16 c = 0; c < length; ++c)
                entry.name.name.append(
                    QChar(qFromLittleEndian<quint16>(FBytes.constData() + nameAt + 2 + 2 * c)));
        } else {
            // A numbered entry keeps only the low 16 bits as its id.
            entry.name.number = quint16(nameField & 0xFFFF);
        }
        // With the high bit clear, the offset points to a data entry whose first two fields are
        // the data RVA and the data size.
        entry.isDirectory = (dataField & highBit) != 0;
        entry.offset = dataField & ~highBit;
        entries.push_back(entry);
    }
    return entries;
}

// Returns the first match; the pointer refers into entries and is valid only while that vector
// lives.
const TResourceLibrary::Entry *TResourceLibrary::findEntry(const std::vector<Entry> &entries,
                                                           const TResourceName &name) const
{
    for (const Entry &entry : entries)
        if (sameName(entry.name, name))
            return &entry;
    return nullptr;
}

// Returns an empty list both when the type is absent and when the root directory is damaged.
std::vector<TResourceName> TResourceLibrary::ResourceNames(quint16 type) const
{
    std::vector<TResourceName> names;
    const auto types = directoryEntries(0);
    const Entry *typeEntry = types ? findEntry(*types, TResourceName{true, type, {}}) : nullptr;
    if (!typeEntry || !typeEntry->isDirectory)
        return names;
    // A damaged name directory also yields no names rather than an error.
    for (const Entry &entry : directoryEntries(typeEntry->offset).value_or(std::vector<Entry>{}))
        names.push_back(entry.name);
    return names;
}

QByteArray TResourceLibrary::ResourceData(quint16 type, const TResourceName &name) const
{
    const auto types = directoryEntries(0);
    const Entry *typeEntry = types ? findEntry(*types, TResourceName{true, type, {}}) : nullptr;
    if (!typeEntry || !typeEntry->isDirectory)
        return {};
    const auto names = directoryEntries(typeEntry->offset);
    const Entry *nameEntry = names ? findEntry(*names, name) : nullptr;
    if (!nameEntry || !nameEntry->isDirectory)
        return {};
    const auto languages = directoryEntries(nameEntry->offset);
    // Only the first language is used; a subdirectory at the language level counts as missing.
    if (!languages || languages->empty() || languages->front().isDirectory)
        return {};
    // The data entry holds a virtual address rather than a resource-relative offset, so it goes
    // through rvaToOffset with its size, which checks the whole block lies in the file.
    const quint64 dataEntry = quint64(FResourceOffset) + languages->front().offset;
    quint32 dataRva = 0, dataSize = 0, dataOffset = 0;
    if (!readU32(dataEntry, dataRva) || !readU32(dataEntry + 4, dataSize) ||
        !rvaToOffset(dataRva, dataSize, dataOffset))
        return {};
    return FBytes.mid(dataOffset, dataSize);
}

// Gives nullopt for a damaged root or group directory, an empty list when the library has no
// icon-group type, and otherwise one image per group; a single unreadable group makes the whole
// result nullopt.
std::optional<std::vector<QImage>> TResourceLibrary::LoadGroupIcons() const
{
    const auto types = directoryEntries(0);
    if (!types)
        return std::nullopt;
    const Entry *typeEntry = findEntry(*types, TResourceName{true, rtGroupIcon, {}});
    if (!typeEntry)
        return std::vector<QImage>{};
    // The group directory must be a directory of its own: one that points back to the root would
    // list the resource types as groups.
    if (!typeEntry->isDirectory || typeEntry->offset == 0)
        return std::nullopt;
    const auto groups = directoryEntries(typeEntry->offset);
    if (!groups)
        return std::nullopt;
    std::vector<QImage> icons;
    for (const Entry &group : *groups) {
        QImage icon = LoadIcon(group.name);
        if (icon.isNull())
            return std::nullopt;
        icons.push_back(std::move(icon));
    }
    return icons;
}

QImage TResourceLibrary::LoadIcon(const TResourceName &groupName) const
{
    // Icon group: reserved, type 1, count, then 14-byte entries whose last field is the number of
    // the icon resource holding the picture.
    const QByteArray group = ResourceData(rtGroupIcon, groupName);
    // At least the 6-byte header and one 14-byte entry are needed; only the first entry is used.
    if (group.size() < 6 + 14)
        return {};
    const auto *bytes = reinterpret_cast<const uchar *>(group.constData());
    // The type field must be 1 and the count nonzero.
    if (qFromLittleEndian<quint16>(bytes + 2) != 1 || qFromLittleEndian<quint16>(bytes + 4) == 0)
        return {};
    const uchar *entry = bytes + 6;
    // The 14-byte entry ends with a 16-bit resource id at +12, after width, height, colour count,
    // reserved, planes, bit count and a 32-bit byte size.
    const quint16 iconNumber = qFromLittleEndian<quint16>(entry + 12);
    const QByteArray picture = ResourceData(rtIcon, TResourceName{true, iconNumber, {}});
    if (picture.isEmpty())
        return {};

    // Rebuild a one-picture icon file: the file entry is the group entry with the data offset
    // in place of the resource number.
    QByteArray iconFile;
    // 22 is the 6-byte file header plus one 16-byte directory entry, which is also the offset
    // where the picture data begins.
    iconFile.reserve(22 + picture.size());
    // Header fields, little-endian: reserved 0, type 1, count 1.
    const uchar header[6] = {0, 0, 1, 0, 1, 0};
    iconFile.append(reinterpret_cast<const char *>(header), 6);
    // The first 8 bytes of the group entry, width through bit count, share the layout of the icon
    // file entry.
    iconFile.append(reinterpret_cast<const char *>(entry), 8);
    uchar tail[8];
    // The size written is the actual resource length, not the size stored in the group entry.
    qToLittleEndian<quint32>(quint32(picture.size()), tail);
    qToLittleEndian<quint32>(22u, tail + 4);
    iconFile.append(reinterpret_cast<const char *>(tail), 8);
    iconFile.append(picture);

    QBuffer buffer(&iconFile);
    buffer.open(QIODevice::ReadOnly);
    // The format is named explicitly because the buffer has no file name to guess from; read
    // returns a null image when decoding fails.
    QImageReader reader(&buffer, "ico");
    return reader.read();
}
