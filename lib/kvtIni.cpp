/*
 * Reads and writes settings text that may be plain or enciphered, on top of a memory ini file. A
 * constructor stores the file name, password and text and loads at once. IsEncryptedText decides
 * whether content is cipher, and cipher is deciphered with the given or default passphrase before
 * its lines become the ini content. Saving joins the lines with CRLF and enciphers them through
 * EncipherForStorage when asked, or when the loaded content was cipher. Cipher is written as
 * UTF-16 LE with a byte order mark, plain text as ANSI. Imports copy every key except those of the
 * KVTINI section, which names a destination file.
 */
#include "lib/kvtIni.h"

#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>

namespace {

const QString kImportSection = QStringLiteral("KVTINI");
const QString kImportFileKey = QStringLiteral("FILE");

QString withoutTrailingLineBreaks(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == u'\r' || text[end - 1] == u'\n'))
        --end;
    return text.left(end);
}

bool startsWithUtf16LEBom(const QByteArray &bytes)
{
    return bytes.size() >= 2 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xFE;
}

} // namespace

TKVTini::TKVTini(const QString &FileName) : TKVTini(FileName, QString(), QString()) {}

TKVTini::TKVTini(const QString &aFileName, const QString &password, const QString &strText)
    : TMemIniFile(aFileName, NoLoad{}), FPassword(password), FText(strText)
{
    LoadContent();
}

TKVTini::~TKVTini() = default;

std::unique_ptr<TKVTini> TKVTini::CreateFromFile(const QString &aFileName, const QString &password)
{
    return std::unique_ptr<TKVTini>(new TKVTini(aFileName, password, QString()));
}

std::unique_ptr<TKVTini> TKVTini::CreateFromTEXT(const QString &strText, const QString &password)
{
    return std::unique_ptr<TKVTini>(new TKVTini(QString(), password, strText));
}

// Empty, so the settings reach a file only through Save.
void TKVTini::UpdateFile() {}

// Text counts as cipher only when every line, trimmed by kvt::trimControl, is non-empty and starts
// with neither "[" nor ";". An empty list counts as cipher.
bool TKVTini::IsEncryptedText(const QStringList &Lines)
{
    for (const QString &line : Lines) {
        const QStringView trimmed = kvt::trimControl(QStringView(line));
        if (trimmed.isEmpty() || trimmed.front() == u'[' || trimmed.front() == u';')
            return false;
    }
    return true;
}

void TKVTini::LoadContent()
{
    // The fallback is stored in FPassword, so it is the key used for deciphering below.
    if (FPassword.isEmpty())
        FPassword = DefaultPassphrase();

    QString whole;
    QStringList lines;
    bool fromFile = false;
    // An existing file wins over the text passed in; a missing path or a non-file falls back to
    // FText.
    if (!FileName().isEmpty() && QFileInfo(FileName()).isFile()) {
        const QByteArray bytes = kvt::readFileBytes(FileName());
        lines = kvt::splitLines(kvt::decodeText(bytes).text);
        // The first decoding serves only the plain-or-cipher decision. Plain content keeps these
        // lines, and whole stays empty.
        if (IsEncryptedText(lines)) {
            // Cipher text is stored as UTF-16 LE code units whatever the first reading assumed.
            const qsizetype skip = startsWithUtf16LEBom(bytes) ? 2 : 0;
            whole = kvt::fromUtf16LE(bytes.constData() + skip, bytes.size() - skip);
            lines = kvt::splitLines(whole);
            fromFile = true;
        }
    } else {
        whole = FText;
        lines = kvt::splitLines(FText);
    }

    FIsEncrypted = IsEncryptedText(lines);
    if (FIsEncrypted) {
        // Only cipher read from a file with more than one line replaces FText; in every other case
        // FText keeps the text it was given.
        if (fromFile && lines.size() > 1)
            FText = whole;
        // Trailing CR and LF are dropped before deciphering, matching the CRLF that
        // settingsTextForStorage appends after the cipher.
        lines = kvt::splitLines(DecryptText(withoutTrailingLineBreaks(whole), FPassword));
    }
    SetStrings(lines);
}

// The file format carries no length and no marker, so two kinds of cipher text would not read
// back as written: one ending in CR or LF (the reader strips those before deciphering), and one
// with a line that looks like plain text (empty, or starting with "[" or ";") to the reader's
// plain-or-cipher decision. Blanks around the plaintext are trimmed by every reader, so they are
// added until the cipher text is safe: at the end, which changes only the last code units, when
// the defect is there; at the start, which changes every code unit, when it is earlier.
QString TKVTini::EncipherForStorage(const QString &plainText, const QString &passphrase)
{
    QString plain = plainText;
    QString cipher = EncryptText(plain, passphrase);
    if (plain.isEmpty())
        return cipher;
    // Each attempt pads the plaintext with one more blank and enciphers again; after 10000 failed
    // attempts an exception is raised.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const bool endsInLineBreak = cipher.endsWith(u'\r') || cipher.endsWith(u'\n');
        const QStringList lines = kvt::splitLines(cipher);
        if (!endsInLineBreak && IsEncryptedText(lines))
            return cipher;
        // True when every line before the last passes the cipher test on its own.
        bool onlyLastLineBad = true;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (!IsEncryptedText(QStringList{lines[i]}))
                onlyLastLineBad = false;
        const bool lastLineBlank = kvt::trimControl(QStringView(lines.last())).isEmpty();
        // Example: cipher "ab\r" ends in a line break, so a blank is appended. Cipher whose first
        // line starts with "[" gets a blank prepended. A blank last line after sound lines gets a
        // blank appended.
        if (endsInLineBreak || (onlyLastLineBad && lastLineBlank))
            plain.append(u' ');
        else
            plain.prepend(u' ');
        cipher = EncryptText(plain, passphrase);
    }
    throw Exception(QStringLiteral("Der Einstellungstext kann nicht sicher verschlüsselt werden."));
}

QString TKVTini::settingsTextForStorage(bool encrypted, const QString &password) const
{
    QStringList lines;
    GetStrings(lines);
    const QString plain = kvt::joinLinesCrLf(lines);
    if (!encrypted)
        return plain;
    // An empty password means the default passphrase, the same fallback LoadContent uses.
    const QString passphrase = password.isEmpty() ? DefaultPassphrase() : password;
    // Trailing line breaks are removed from the plaintext, and the CRLF added after the cipher is
    // what the loader strips again.
    return EncipherForStorage(withoutTrailingLineBreaks(plain), passphrase) + QStringLiteral("\r\n");
}

void TKVTini::Save(TSaveType SaveType, const QString &password, const QString &strFileName)
{
    const QString target = strFileName.isEmpty() ? FileName() : strFileName;
    if (target.isEmpty())
        throw EFCreateError(target, QStringLiteral("Es ist kein Dateiname angegeben."));
    // stWithoutChange keeps the form found at load time: cipher stays cipher, and plain text stays
    // plain.
    const bool encrypted =
        SaveType == TSaveType::stEncryptedText || (SaveType == TSaveType::stWithoutChange && FIsEncrypted);
    const QString text = settingsTextForStorage(encrypted, password);
    if (encrypted)
        kvt::writeFileBytes(target, QByteArray("\xFF\xFE", 2) + kvt::toUtf16LE(text));
    else
        kvt::writeFileBytes(target, kvt::toAnsi(text));
}

QString TKVTini::SaveText(bool blnMitVerschluesselung, const QString &password) const
{
    return settingsTextForStorage(blnMitVerschluesselung, password);
}

int TKVTini::ImportFromFile(const QString &aFileName, const QString &password)
{
    // The temporary source ini is freed when the call returns; a missing file gives an empty
    // source.
    const std::unique_ptr<TKVTini> source = CreateFromFile(aFileName, password);
    return ImportIni(*this, *source);
}

int TKVTini::ImportFromTEXT(const QString &strText, const QString &password)
{
    const std::unique_ptr<TKVTini> source = CreateFromTEXT(strText, password);
    return ImportIni(*this, *source);
}

QString TKVTini::getDestinationFile() const
{
    return ReadString(kImportSection, kImportFileKey, QString());
}

QString TKVTini::getDestinationFileFromImportFile(const QString &aFileName, const QString &pasword)
{
    return CreateFromFile(aFileName, pasword)->getDestinationFile();
}

QString TKVTini::getDestinationFileFromImportText(const QString &strText, const QString &password)
{
    return CreateFromTEXT(strText, password)->getDestinationFile();
}

int ImportIni(TMemIniFile &Target, const TMemIniFile &Source)
{
    QStringList sections;
    Source.ReadSections(sections);
    int count = 0;
    for (const QString &section : sections) {
        // The section name is compared in upper case, so the KVTINI section is skipped in any
        // spelling. count includes keys that replace existing values.
        if (section.toUpper() == kImportSection)
            continue;
        QStringList keys;
        Source.ReadSection(section, keys);
        for (const QString &key : keys) {
            Target.WriteString(section, key, Source.ReadString(section, key, QString()));
            ++count;
        }
    }
    return count;
}
