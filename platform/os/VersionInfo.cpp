/*
 * Reads version data from a file's headers without loading the file. readFileVersionInfo picks ELF
 * or PE by the first bytes. readElf collects note areas from the section headers, or from PT_NOTE
 * program headers when there are none, and findNote walks each area for the KVT note. PeImage maps
 * RVAs through the section table and descends the resource tree to the block that readPe decodes.
 * All reads go through FileBytes and Decoder, so offsets or sizes beyond the data give empty
 * arrays and zeros, which end in nullopt.
 */
#include "platform/os/VersionInfo.h"

#include "platform/os/VersionNote.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace kvt::os {

namespace {

// Bounded reads at offsets of an open file; any read past the end gives an empty array.
class FileBytes
{
public:
    explicit FileBytes(const QString &fileName) : FFile(fileName) { FOpen = FFile.open(QIODevice::ReadOnly); }
    bool isOpen() const { return FOpen; }
    quint64 size() const { return quint64(FFile.size()); }

    QByteArray read(quint64 offset, quint64 length)
    {
        // Comparing length with size - offset instead of adding offset and length keeps huge
        // header values from wrapping, and reads above 64 MiB are refused. Example: size 100,
        // offset 90, length 20 gives an empty array.
        if (!FOpen || offset > size() || length > size() - offset || length > (64u << 20))
            return {};
        if (!FFile.seek(qint64(offset)))
            return {};
        QByteArray data = FFile.read(qint64(length));
        // A short read also gives an empty array, so callers get all of it or nothing.
        return quint64(data.size()) == length ? data : QByteArray();
    }

private:
    QFile FFile;
    bool FOpen = false;
};

// Integers of a byte array in a given byte order; 0 when out of range (callers check sizes).
struct Decoder
{
    const QByteArray &data;
    bool littleEndian = true;

    template <typename T> T get(qsizetype offset) const
    {
        if (offset < 0 || offset + qsizetype(sizeof(T)) > data.size())
            return 0;
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + offset);
        return littleEndian ? qFromLittleEndian<T>(p) : qFromBigEndian<T>(p);
    }
};

// ---- ELF ---------------------------------------------------------------------------------------

struct NoteArea
{
    quint64 offset = 0;
    quint64 size = 0;
    // findNote uses 8 only when this is 8, otherwise 4.
    quint64 align = 4;
};

std::optional<FileVersionInfo> parseVersionNote(const QByteArray &desc, bool littleEndian)
{
    const Decoder d{desc, littleEndian};
    // Descriptor as in VersionNote.h: the layout word, four 16-bit parts at 4, flags at 12 and the
    // NUL-terminated texts from 16. Any other layout value is not read.
    if (desc.size() < 16 || d.get<quint32>(0) != KVT_NOTE_LAYOUT)
        return std::nullopt;
    FileVersionInfo info;
    for (int i = 0; i < 4; ++i)
        info.fileVersion[i] = d.get<quint16>(4 + 2 * i);
    info.fileFlags = d.get<quint32>(12);
    const QList<QByteArray> texts = desc.mid(16).split('\0');
    if (!texts.isEmpty())
        info.fileDescription = QString::fromUtf8(texts.value(0));
    info.productVersion = QString::fromUtf8(texts.value(1));
    return info;
}

std::optional<FileVersionInfo> findNote(FileBytes &file, const NoteArea &area, bool littleEndian)
{
    const QByteArray notes = file.read(area.offset, area.size);
    const Decoder d{notes, littleEndian};
    const quint64 align = area.align == 8 ? 8 : 4;
    // Rounds up to the alignment: padded(5) is 8 with align 4, padded(9) is 16 with align 8.
    const auto padded = [align](quint64 n) { return (n + align - 1) & ~(align - 1); };
    quint64 pos = 0;
    // Each note is a 12-byte header (namesz, descsz, type), then the padded name, then the padded
    // descriptor; with namesz 4 the descriptor starts at pos + 16. A descriptor that runs past the
    // area ends the walk.
    while (pos + 12 <= quint64(notes.size())) {
        const quint64 nameSize = d.get<quint32>(qsizetype(pos));
        const quint64 descSize = d.get<quint32>(qsizetype(pos + 4));
        const quint32 type = d.get<quint32>(qsizetype(pos + 8));
        const quint64 nameAt = pos + 12;
        const quint64 descAt = nameAt + padded(nameSize);
        if (descAt + descSize > quint64(notes.size()))
            break;
        // The name must be exactly the four bytes "KVT" and NUL, so notes of type 1 under other
        // names are skipped.
        if (type == KVT_NOTE_TYPE_VERSION && nameSize == 4 &&
            notes.mid(qsizetype(nameAt), 4) == QByteArray("KVT", 4))
            return parseVersionNote(notes.mid(qsizetype(descAt), qsizetype(descSize)), littleEndian);
        pos = descAt + padded(descSize);
    }
    return std::nullopt;
}

std::optional<FileVersionInfo> readElf(FileBytes &file)
{
    const QByteArray ident = file.read(0, 64);
    if (ident.size() < 52)
        return std::nullopt;
    // ident[4] is the class (2 for ELF64) and ident[5] the data encoding (1 for little-endian);
    // they select the field offsets and byte order below.
    const bool is64 = ident[4] == 2;
    const bool littleEndian = ident[5] == 1;
    const Decoder d{ident, littleEndian};
    std::vector<NoteArea> areas;

    // Section headers first; program headers (PT_NOTE) serve files stripped of their sections.
    const quint64 shoff = is64 ? d.get<quint64>(0x28) : d.get<quint32>(0x20);
    const quint16 shentsize = d.get<quint16>(is64 ? 0x3A : 0x2E);
    const quint16 shnum = d.get<quint16>(is64 ? 0x3C : 0x30);
    // e_shoff, e_shentsize and e_shnum locate the section table, which is read at once. An
    // unreadable table contributes no areas.
    const QByteArray sections = file.read(shoff, quint64(shentsize) * shnum);
    const Decoder s{sections, littleEndian};
    for (quint64 i = 0; !sections.isEmpty() && i < shnum; ++i) {
        const qsizetype at = qsizetype(i * shentsize);
        // sh_type is at 4. Note sections give sh_offset, sh_size and sh_addralign at 0x18, 0x20,
        // 0x30 in ELF64 and at 0x10, 0x14, 0x20 in ELF32.
        if (s.get<quint32>(at + 4) != 7) // SHT_NOTE
            continue;
        if (is64)
            areas.push_back(
                {s.get<quint64>(at + 0x18), s.get<quint64>(at + 0x20), s.get<quint64>(at + 0x30)});
        else
            areas.push_back(
                {s.get<quint32>(at + 0x10), s.get<quint32>(at + 0x14), s.get<quint32>(at + 0x20)});
    }
    const quint64 phoff = is64 ? d.get<quint64>(0x20) : d.get<quint32>(0x1C);
    const quint16 phentsize = d.get<quint16>(is64 ? 0x36 : 0x2A);
    const quint16 phnum = d.get<quint16>(is64 ? 0x38 : 0x2C);
    const QByteArray segments = file.read(phoff, quint64(phentsize) * phnum);
    const Decoder p{segments, littleEndian};
    // Program headers are used only while no note section was found. p_offset, p_filesz and
    // p_align fill the area.
    for (quint64 i = 0; areas.empty() && !segments.isEmpty() && i < phnum; ++i) {
        const qsizetype at = qsizetype(i * phentsize);
        if (p.get<quint32>(at) != 4) // PT_NOTE
            continue;
        if (is64)
            areas.push_back(
                {p.get<quint64>(at + 0x08), p.get<quint64>(at + 0x20), p.get<quint64>(at + 0x30)});
        else
            areas.push_back(
                {p.get<quint32>(at + 0x04), p.get<quint32>(at + 0x10), p.get<quint32>(at + 0x1C)});
    }
    for (const NoteArea &area : areas) {
        if (auto info = findNote(file, area, littleEndian))
            return info;
    }
    return std::nullopt;
}

// ---- PE ----------------------------------------------------------------------------------------

struct Section
{
    quint32 virtualAddress = 0;
    quint32 virtualSize = 0;
    quint32 rawSize = 0;
    quint32 rawOffset = 0;
};

// Leads from a PE file to its version resource. load() must succeed first, since readRva and
// versionResource rely on the section table and the resource RVA it fills.
class PeImage
{
public:
    explicit PeImage(FileBytes &file) : FFile(file) {}

    bool load()
    {
        const QByteArray dos = FFile.read(0, 64);
        if (dos.size() < 64 || !dos.startsWith("MZ"))
            return false;
        // e_lfanew at 0x3C locates the PE signature, which the 20-byte COFF header follows.
        const quint32 peAt = Decoder{dos}.get<quint32>(0x3C);
        const QByteArray coff = FFile.read(peAt, 24);
        if (coff.size() < 24 || !coff.startsWith(QByteArray("PE\0\0", 4)))
            return false;
        const Decoder c{coff};
        const quint16 sectionCount = c.get<quint16>(6);
        const quint16 optionalSize = c.get<quint16>(20);
        const QByteArray optional = FFile.read(peAt + 24, optionalSize);
        const Decoder o{optional};
        const quint16 magic = o.get<quint16>(0);
        // Data directories start at 112 in a PE32+ optional header (magic 0x20B) and at 96 in PE32
        // (0x10B). The count of directories precedes them, and resources are entry 2 of 8 bytes
        // each, hence dirs + 16.
        const qsizetype dirs = magic == 0x20B ? 112 : magic == 0x10B ? 96 : -1;
        if (dirs < 0 || o.get<quint32>(dirs - 4) < 3) // NumberOfRvaAndSizes must reach the resources
            return false;
        FResourceRva = o.get<quint32>(dirs + 2 * 8);
        const QByteArray table = FFile.read(quint64(peAt) + 24 + optionalSize, quint64(sectionCount) * 40);
        const Decoder t{table};
        for (qsizetype i = 0; i < sectionCount && !table.isEmpty(); ++i) {
            const qsizetype at = i * 40;
            // Section table entries are 40 bytes: VirtualSize at 8, VirtualAddress at 12,
            // SizeOfRawData at 16 and PointerToRawData at 20.
            FSections.push_back({t.get<quint32>(at + 12), t.get<quint32>(at + 8), t.get<quint32>(at + 16),
                                 t.get<quint32>(at + 20)});
        }
        return FResourceRva != 0;
    }

    QByteArray readRva(quint32 rva, quint32 length)
    {
        for (const Section &s : FSections) {
            // A section spans its larger size, and the RVA's distance into it is added to its file
            // offset. Example: RVA 0x3010 in a section at 0x3000 with raw offset 0x1200 reads at
            // 0x1210.
            const quint32 extent = std::max(s.virtualSize, s.rawSize);
            if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
                return FFile.read(quint64(s.rawOffset) + (rva - s.virtualAddress), length);
        }
        return {};
    }

    // The version resource: type 16, then the first name and the first language.
    QByteArray versionResource()
    {
        quint32 entry = 0;
        // The levels are type, name and language. A set high bit marks a subdirectory whose offset
        // is the low 31 bits, relative to the resource section. The third level must point to a
        // data entry instead.
        if (!findEntry(0, 16, entry) || !(entry & 0x80000000u) ||
            !findEntry(entry & 0x7FFFFFFFu, -1, entry) || !(entry & 0x80000000u) ||
            !findEntry(entry & 0x7FFFFFFFu, -1, entry) || (entry & 0x80000000u))
            return {};
        const QByteArray data = readRva(FResourceRva + entry, 16);
        const Decoder d{data};
        if (data.size() < 16)
            return {};
        // A data entry holds the data's RVA, which is not relative to the resource section,
        // followed by its size.
        return readRva(d.get<quint32>(0), d.get<quint32>(4));
    }

private:
    // In the directory at offset dirAt of the resource section, the entry with the id (or the first
    // entry for id -1); its OffsetToData field goes to result.
    bool findEntry(quint32 dirAt, int id, quint32 &result)
    {
        const QByteArray head = readRva(FResourceRva + dirAt, 16);
        if (head.size() < 16)
            return false;
        const Decoder h{head};
        // Named entries come first. A name with the high bit set refers to a string and never
        // matches an id.
        const quint32 named = h.get<quint16>(12);
        const quint32 count = named + h.get<quint16>(14);
        const QByteArray entries = readRva(FResourceRva + dirAt + 16, count * 8);
        const Decoder e{entries};
        for (quint32 i = 0; i < count && !entries.isEmpty(); ++i) {
            const quint32 name = e.get<quint32>(i * 8);
            if (id < 0 || (!(name & 0x80000000u) && name == quint32(id))) {
                result = e.get<quint32>(i * 8 + 4);
                return true;
            }
        }
        return false;
    }

    FileBytes &FFile;
    quint32 FResourceRva = 0;
    std::vector<Section> FSections;
};

std::optional<FileVersionInfo> readPe(FileBytes &file)
{
    PeImage image(file);
    if (!image.load())
        return std::nullopt;
    const QByteArray block = image.versionResource();
    // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding, VS_FIXEDFILEINFO.
    QByteArray key; // UTF-16LE with its terminating zero
    // The loop includes the literal's terminating NUL, so the key is 16 UTF-16 units, 32 bytes,
    // compared at offset 6.
    for (const char c : "VS_VERSION_INFO")
        key.append(c).append('\0');
    if (block.size() < 40 + 52 || block.mid(6, 32) != key)
        return std::nullopt;
    const Decoder d{block};
    const qsizetype fixed = 40; // 6 + 32 rounded up to 4
    // wValueLength must cover the 52-byte VS_FIXEDFILEINFO, whose first field is this signature.
    if (d.get<quint16>(2) < 52 || d.get<quint32>(fixed) != 0xFEEF04BDu)
        return std::nullopt;
    FileVersionInfo info;
    // FileVersionMS and LS hold two parts each: ms 0x00050002 and ls 0x00030001 give 5.2.3.1.
    // FileFlags is at 28.
    const quint32 ms = d.get<quint32>(fixed + 8);
    const quint32 ls = d.get<quint32>(fixed + 12);
    info.fileVersion = {quint16(ms >> 16), quint16(ms & 0xFFFF), quint16(ls >> 16), quint16(ls & 0xFFFF)};
    info.fileFlags = d.get<quint32>(fixed + 28);
    return info;
}

} // namespace

std::optional<FileVersionInfo> readFileVersionInfo(const QString &fileName)
{
    FileBytes file(fileName);
    if (!file.isOpen())
        return std::nullopt;
    // ELF files start with 0x7F "ELF" and PE files with "MZ"; any other file yields nullopt.
    const QByteArray magic = file.read(0, 4);
    if (magic == QByteArray("\x7F"
                            "ELF",
                            4))
        return readElf(file);
    if (magic.startsWith("MZ"))
        return readPe(file);
    return std::nullopt;
}

} // namespace kvt::os
