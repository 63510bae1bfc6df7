#pragma once

// Settings files: an INI store filled from a file or a text whose content is plain settings text or
// cipher text of the settings cipher, and written back as a file or a text, plain or enciphered.

#include "platform/rtl/MemIniFile.h"

#include <QString>
#include <QStringList>

#include <memory>

// ---------------------------------------------------------------------------------------------
// Settings cipher: a byte-oriented stream cipher over a 256-byte permutation with plaintext
// feedback. A text of n UTF-16 code units is processed as 2n bytes, low byte first.

struct TCipherState
{
    quint8 Box[256];
    quint8 I;
    quint8 J;
    quint8 Feedback;
};
static_assert(sizeof(TCipherState) == 259, "the cipher state is 259 bytes");

// KeyLength must be at least 1; EArgumentException otherwise.
void CipherSetKey(TCipherState &State, const quint8 *Key, int KeyLength);
// Key bytes are the pass phrase's code units, low byte first. An empty pass phrase stands for the
// default pass phrase.
void CipherSetPassphrase(TCipherState &State, const QString &Passphrase);
// Sets all 259 bytes of the state to zero (not optimised away).
void CipherWipe(TCipherState &State);
// Count <= 0 does nothing. Source and Dest may be the same buffer.
void CipherEncode(TCipherState &State, const quint8 *Source, quint8 *Dest, qsizetype Count);
void CipherDecode(TCipherState &State, const quint8 *Source, quint8 *Dest, qsizetype Count);

QString EncodeWideText(TCipherState &State, const QString &Text);
QString DecodeWideText(TCipherState &State, const QString &Text);

// Fresh state, key schedule, text operation, wipe (also when interrupted).
QString EncryptText(const QString &Text, const QString &Passphrase);
QString DecryptText(const QString &Text, const QString &Passphrase);

// The library's default pass phrase, a setting that every empty pass phrase stands for. Its
// initial value is the one the suite's existing files are enciphered with; a site may change it
// for the process with setDefaultPassphrase or, before start-up, with the environment variable
// KVT_INI_DEFAULT_PASSPHRASE.
QString DefaultPassphrase();
void setDefaultPassphrase(const QString &Passphrase);

// ---------------------------------------------------------------------------------------------

enum class TSaveType : quint8
{
    stWithoutChange = 0,
    stPlainText = 1,
    stEncryptedText = 2
};

class TKVTini : public TMemIniFile
{
public:
    // The same as CreateFromFile(FileName, "").
    explicit TKVTini(const QString &FileName);
    ~TKVTini() override;

    static std::unique_ptr<TKVTini> CreateFromFile(const QString &aFileName, const QString &password);
    static std::unique_ptr<TKVTini> CreateFromTEXT(const QString &strText, const QString &password);

    // The store never writes itself; only Save writes a file.
    void UpdateFile() override;

    // Writes the store to strFileName, or to FileName() when strFileName is empty. An empty
    // password stands for the default pass phrase. The old file stays intact if writing fails.
    // Durability: the file is written aside, flushed to disk and renamed over the old one, so the
    // process killed (or the power lost) at any moment leaves the old or the new file, never a mix;
    // a temporary file beside it may be left over. Changes to the store not saved are lost.
    void Save(TSaveType SaveType, const QString &password, const QString &strFileName = QString());
    // The store as text: lines each ending in CR LF, or the cipher text followed by CR LF.
    QString SaveText(bool blnMitVerschluesselung, const QString &password) const;

    // Copy every value of a second store (read with the given pass phrase) into this one, except
    // section "KVTINI"; returns the number of values copied. This store is not saved.
    int ImportFromFile(const QString &aFileName, const QString &password);
    int ImportFromTEXT(const QString &strText, const QString &password);

    // Value of "FILE" in section "KVTINI" of the given file or text (empty when missing).
    static QString getDestinationFileFromImportFile(const QString &aFileName, const QString &pasword);
    static QString getDestinationFileFromImportText(const QString &strText, const QString &password);

    // The text the store was made from (for an enciphered file spread over several lines: the
    // file's decoded content).
    const QString &Text() const { return FText; }
    // Whether the content was taken for cipher text when the store was filled.
    bool IsEncrypted() const { return FIsEncrypted; }

protected:
    TKVTini(const QString &aFileName, const QString &password, const QString &strText);

    void LoadContent();
    // True unless some line, trimmed, is empty or begins with "[" or ";". No lines: true.
    static bool IsEncryptedText(const QStringList &Lines);
    QString getDestinationFile() const;

    // The cipher text written for plaintext: see the guard in the source.
    static QString EncipherForStorage(const QString &plainText, const QString &passphrase);

private:
    QString settingsTextForStorage(bool encrypted, const QString &password) const;

    QString FPassword;
    QString FText;
    bool FIsEncrypted = false;
};

// Writes every entry of Source (except section "KVTINI", in any case of letters) into Target;
// returns the number of values written.
int ImportIni(TMemIniFile &Target, const TMemIniFile &Source);
