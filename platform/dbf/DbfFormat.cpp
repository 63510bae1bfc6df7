/*
 * Turns the fixed-layout DBF header and its field descriptors into a DbfHeader and back.
 * parseHeader reads the version byte, counts, lengths and 32-byte descriptors, checks each length
 * against both the file size and the bytes supplied, and raises EApolloError for anything that
 * does not fit. prepareNewFields checks and lays out a caller's field list for a new table.
 * buildHeader writes the full header, and buildCountBytes writes only the date and record count so
 * they can be rewritten in place. Field offsets are assigned the same way on every path: they
 * start at 1 and each field follows the previous one. flavourOf and memoKindOf map the version
 * byte to the table family and its memo format.
 */
#include "platform/dbf/DbfFormat.h"

#include "platform/dbf/FieldCodec.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <utility>

namespace kvt::dbf {
namespace {

// Pairs of code-page mark and Windows code page, searched linearly in both directions; a code page
// listed under several marks maps back to the first of them.
constexpr std::array<std::pair<quint8, int>, 21> kCodePageMarks = {{
    {0x03, 1252}, {0x01, 437},  {0x02, 850},  {0x04, 10000}, {0x57, 1252}, {0x58, 1252}, {0x59, 1252},
    {0x64, 852},  {0x65, 866},  {0x66, 865},  {0x67, 861},   {0x6A, 737},  {0x6B, 857},  {0x7C, 874},
    {0x7D, 1255}, {0x7E, 1256}, {0xC8, 1250}, {0xC9, 1251},  {0xCA, 1254}, {0xCB, 1253}, {0x96, 10007},
}};

// Structural faults found after the version check go through here, so the message names the file
// in one German pattern; it never returns.
[[noreturn]] void damaged(const QString &fileName, const QString &reason)
{
    throw EApolloError(QStringLiteral("Tabelle %1 ist beschädigt: %2").arg(fileName, reason));
}

// The version bytes accepted at all; parseHeader rejects any other first byte before reading
// further, so a foreign file is reported as an unknown mark rather than as damage.
bool knownVersion(quint8 v)
{
    switch (v) {
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x43:
    case 0x63:
    case 0x83:
    case 0x8B:
    case 0x8E:
    case 0xCB:
    case 0xE5:
    case 0xF5:
    case 0xFB:
        return true;
    default:
        return false;
    }
}

quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

bool validNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// Versions not listed fall to FoxPro, including 0x03 and 0xF5; only 0x83 counts as dBase III.
DbfFlavour flavourOf(quint8 version)
{
    switch (version) {
    case 0x30:
    case 0x31:
    case 0x32:
        return DbfFlavour::VisualFoxPro;
    case 0x83:
        return DbfFlavour::DBase3;
    case 0x04:
    case 0x05:
    case 0x43:
    case 0x63:
    case 0x8B:
    case 0x8E:
    case 0xCB:
    case 0xE5:
        return DbfFlavour::DBase4;
    default:
        return DbfFlavour::FoxPro;
    }
}

bool hasMemoFields(const std::vector<FieldDef> &fields)
{
    return std::any_of(fields.begin(), fields.end(), [](const FieldDef &f) { return typeRuleOf(f).memo; });
}

MemoKind memoKindOf(const DbfHeader &header)
{
    // No memo file is expected unless some field's type rule says memo; only then does the version
    // byte choose the memo format.
    if (!hasMemoFields(header.fields))
        return MemoKind::None;
    switch (flavourOf(header.version)) {
    case DbfFlavour::DBase3:
        return MemoKind::Dbt3;
    case DbfFlavour::DBase4:
        return MemoKind::Dbt4;
    default:
        // A plain 0x03 table with memo fields was written by a tool that keeps FoxPro memos.
        return MemoKind::Fpt;
    }
}

// A known mark whose code page cannot be converted here falls back to 1252, and so does an unknown
// mark.
int codePageOfMark(quint8 mark)
{
    for (const auto &[m, cp] : kCodePageMarks)
        if (m == mark)
            return kvt::isCodePageSupported(cp) ? cp : 1252;
    return 1252;
}

quint8 markOfCodePage(int codePage)
{
    // The first entry with the code page wins; 0 means no entry has it.
    for (const auto &[m, cp] : kCodePageMarks)
        if (cp == codePage)
            return m;
    return 0;
}

DbfHeader parseHeader(const QByteArray &bytes, qint64 fileSize, const QString &fileName)
{
    // The real file size and the supplied bytes must both cover the 32-byte fixed part before any
    // of it is read.
    if (fileSize < 32 || bytes.size() < 32)
        throw EApolloError(QStringLiteral("%1 ist keine DBF-Tabelle (Datei zu kurz).").arg(fileName));
    const char *p = bytes.constData();
    DbfHeader h;
    h.version = quint8(p[0]);
    if (!knownVersion(h.version))
        throw EApolloError(QStringLiteral("%1 ist keine DBF-Tabelle (unbekannte Kennung 0x%2).")
                               .arg(fileName)
                               .arg(h.version, 2, 16, QLatin1Char('0')));
    // The year byte counts from 1900, so 124 gives 2024. Impossible month or day bytes leave an
    // invalid QDate rather than an error, and buildHeader later writes today's date in its place.
    h.lastUpdate = QDate(1900 + quint8(p[1]), quint8(p[2]), quint8(p[3]));
    h.recordCount = le32(p + 4);
    h.headerLength = le16(p + 8);
    h.recordLength = le16(p + 10);
    h.encryptionFlag = quint8(p[15]);
    h.salt = bytes.mid(16, 8);
    h.passwordCheck = le32(p + 24);
    h.tableFlags = quint8(p[28]);
    h.codePageMark = quint8(p[29]);

    // 33 is the 32 fixed bytes plus the 0x0D terminator. The length must also lie within the
    // buffer, because descriptors are read from the buffer up to this length.
    if (h.headerLength < 33)
        damaged(fileName, QStringLiteral("Kopflänge %1 ist zu klein.").arg(h.headerLength));
    if (h.headerLength > fileSize || h.headerLength > bytes.size())
        damaged(fileName, QStringLiteral("Kopflänge %1 ist größer als die Datei.").arg(h.headerLength));
    if (h.recordLength < 1)
        damaged(fileName, QStringLiteral("Satzlänge 0."));

    // Descriptors end at 0x0D; a header without terminator is read up to its stated length.
    const bool vfp = flavourOf(h.version) == DbfFlavour::VisualFoxPro;
    // Offsets start at 1 because byte 0 of every record is the deletion flag.
    int offset = 1;
    // A descriptor is read only if all 32 of its bytes lie inside the stated header length, so a
    // missing 0x0D cannot run past the data. For example, a header length of 100 allows
    // descriptors at 32 and 64 only.
    for (int pos = 32; pos + 32 <= h.headerLength && p[pos] != '\r'; pos += 32) {
        const char *d = p + pos;
        FieldDef f;
        int nameLen = 0;
        // The name is at most 11 bytes and ends at the first NUL; its bytes are taken as Latin-1
        // and surrounding blanks are dropped.
        while (nameLen < 11 && d[nameLen] != '\0')
            ++nameLen;
        f.name = QString::fromLatin1(d, nameLen).trimmed();
        // Lower-case type letters are accepted and stored upper-case.
        f.type = char(QChar::fromLatin1(d[11]).toUpper().toLatin1());
        f.width = quint8(d[16]);
        f.decimals = quint8(d[17]);
        f.flags = quint8(d[18]);
        // Only FoxPro-flavour tables use the wide character layout: width byte 44 with decimals
        // byte 1 gives 44 + 256 = 300. Results of 65535 or more are left as they are.
        if (f.type == 'C' && !vfp && f.decimals > 0 && flavourOf(h.version) == DbfFlavour::FoxPro &&
            f.width + f.decimals * 256 < 65535) {
            // Character fields wider than 255: the decimals byte holds the high byte of the width.
            f.width += f.decimals * 256;
            f.decimals = 0;
        }
        // A zero width would put the next field at the same offset, so it counts as damage; the
        // message numbers fields from 1.
        if (f.width == 0)
            damaged(fileName, QStringLiteral("Feld %1 hat die Breite 0.").arg(h.fields.size() + 1));
        // A descriptor with a blank name still loads under a made-up name such as FELD3, numbered
        // by its position.
        if (f.name.isEmpty())
            f.name = QStringLiteral("FELD%1").arg(h.fields.size() + 1);
        f.offset = offset;
        f.rule = &typeRuleOf(f.type, f.width);
        offset += f.width;
        h.fields.push_back(f);
    }
    if (h.fields.empty())
        damaged(fileName, QStringLiteral("keine Felder."));
    // offset now points one past the last field. For example, widths 10 and 8 end at 19, so the
    // record length must be at least 19; a longer record is accepted.
    if (offset > h.recordLength)
        damaged(fileName, QStringLiteral("Feldbreiten (%1) passen nicht zur Satzlänge %2.")
                              .arg(offset)
                              .arg(h.recordLength));
    // Only the engine's own flag value survives; any other byte is cleared, so the table is read
    // unencrypted.
    if (h.encryptionFlag != kEncryptedFlag)
        h.encryptionFlag = 0; // dBase's own flag and stray bytes: not our cipher
    return h;
}

// Normalises the fields in place and raises on the first invalid one, so fields before it are
// already changed. On success, every field has an upper-case name and type, a width and decimals
// its rule allows, and an offset.
void prepareNewFields(std::vector<FieldDef> &fields)
{
    if (fields.empty())
        throw EApolloError(QStringLiteral("Eine Tabelle braucht mindestens ein Feld."));
    if (fields.size() > 255)
        throw EApolloError(QStringLiteral("Eine Tabelle kann höchstens 255 Felder haben."));
    int offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FieldDef &f = fields[i];
        f.name = f.name.trimmed().toUpper();
        f.type = char(QChar::fromLatin1(f.type).toUpper().toLatin1());
        const QString where = QStringLiteral("Feld %1 (%2)").arg(i + 1).arg(f.name);
        // A valid name has 1 to 10 characters, does not start with a digit, and uses only letters,
        // digits or _. The Latin-1/UTF-8 comparison lets only ASCII through, since any other
        // character encodes differently in the two: Ä is one byte in Latin-1 and two in UTF-8.
        if (f.name.isEmpty() || f.name.size() > 10 || f.name.front().isDigit() ||
            !std::all_of(f.name.begin(), f.name.end(), validNameChar) || f.name.toLatin1() != f.name.toUtf8())
            throw EApolloError(QStringLiteral("Ungültiger Feldname „%1“ (höchstens 10 Buchstaben, "
                                              "Ziffern oder _).")
                                   .arg(f.name));
        // Each name is compared with every earlier, already upper-cased name, so NAME and name
        // collide.
        for (std::size_t j = 0; j < i; ++j)
            if (fields[j].name == f.name)
                throw EApolloError(QStringLiteral("Feldname %1 kommt doppelt vor.").arg(f.name));
        // Looked up with width 0 because only the create limits are needed here; createMinWidth 0
        // marks a type that cannot be created.
        const TypeRule &rule = typeRuleOf(f.type, 0);
        if (rule.createMinWidth == 0)
            throw EApolloError(
                where +
                QStringLiteral(": Feldtyp „%1“ wird nicht unterstützt.").arg(QChar::fromLatin1(f.type)));
        // A type with one fixed width overrides whatever width the caller gave; other types must
        // lie within the rule's range.
        if (rule.createMinWidth == rule.createMaxWidth) {
            f.width = rule.createMinWidth; // the type decides the width
        } else if (f.width < rule.createMinWidth || f.width > rule.createMaxWidth) {
            throw EApolloError(
                where + QStringLiteral(": Breite %1 ist nicht zulässig; Felder vom Typ „%2“ sind %3 bis "
                                       "%4 Zeichen breit.")
                            .arg(f.width)
                            .arg(QChar::fromLatin1(f.type))
                            .arg(rule.createMinWidth)
                            .arg(rule.createMaxWidth));
        }
        // Types without decimals get 0 silently. Otherwise decimals must be at most width − 2, so
        // width 5 allows at most 3.
        if (!rule.createDecimals)
            f.decimals = 0;
        else if (f.decimals < 0 || (f.decimals > 0 && f.decimals > f.width - 2))
            throw EApolloError(where + QStringLiteral(": %1 Nachkommastellen passen nicht in die Breite %2.")
                                           .arg(f.decimals)
                                           .arg(f.width));
        f.offset = offset;
        f.rule = &typeRuleOf(f.type, f.width);
        offset += f.width;
    }
    // The record length is stored in two bytes, so the widths plus the deletion byte must stay
    // within 65535.
    if (offset > 65535)
        throw EApolloError(QStringLiteral("Satzlänge %1 überschreitet 65535 Bytes.").arg(offset));
}

// Seven bytes meant for file offset 1: year since 1900, month, day, then the count in
// little-endian. For example, 2024-03-05 with 7 records gives 124, 3, 5, 7, 0, 0, 0.
QByteArray buildCountBytes(quint32 recordCount, const QDate &date)
{
    QByteArray b(7, '\0');
    b[0] = char(date.year() - 1900);
    b[1] = char(date.month());
    b[2] = char(date.day());
    qToLittleEndian<quint32>(recordCount, b.data() + 3);
    return b;
}

QByteArray buildHeader(const DbfHeader &h)
{
    // The length is recomputed from the field count and h.headerLength is ignored. For example, 3
    // fields give 32 + 96 + 1 = 129 bytes ending in 0x0D; bytes not set below stay zero.
    const int headerLength = 32 + 32 * int(h.fields.size()) + 1;
    QByteArray b(headerLength, '\0');
    char *p = b.data();
    p[0] = char(h.version);
    const QByteArray counts =
        buildCountBytes(h.recordCount, h.lastUpdate.isValid() ? h.lastUpdate : QDate::currentDate());
    std::copy(counts.begin(), counts.end(), p + 1);
    qToLittleEndian<quint16>(quint16(headerLength), p + 8);
    qToLittleEndian<quint16>(h.recordLength, p + 10);
    p[15] = char(h.encryptionFlag);
    // Salt and password check are written only for an encrypted table. At most 8 salt bytes are
    // copied, and a shorter salt leaves the rest zero.
    if (h.encryptionFlag) {
        std::copy_n(h.salt.constData(), qMin<qsizetype>(8, h.salt.size()), p + 16);
        qToLittleEndian<quint32>(h.passwordCheck, p + 24);
    }
    p[28] = char(h.tableFlags);
    p[29] = char(h.codePageMark);
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        const FieldDef &f = h.fields[i];
        char *d = p + 32 + 32 * int(i);
        // Names are cut to 10 Latin-1 bytes, so byte 10 of the descriptor stays NUL as the
        // terminator.
        const QByteArray name = f.name.toLatin1().left(10);
        std::copy(name.begin(), name.end(), d);
        d[11] = f.type;
        qToLittleEndian<quint32>(quint32(f.offset), d + 12);
        d[16] = char(f.width & 0xFF);
        // Character fields keep the high byte of the width in the decimals slot, the split that
        // parseHeader undoes: width 300 is written as 44 and 1.
        d[17] = char(f.type == 'C' ? (f.width >> 8) : f.decimals);
        d[18] = char(f.flags);
    }
    p[headerLength - 1] = '\r';
    return b;
}

} // namespace kvt::dbf
