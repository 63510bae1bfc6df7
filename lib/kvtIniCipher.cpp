// The settings cipher of unit kvtIni.

#include "lib/kvtIni.h"
#include "platform/rtl/Exceptions.h"

#include <QMutex>

#include <cstring>

namespace {

const char16_t kBuiltInPassphrase[] = u"MVQ847!?#+*~";

// Guards the value held by passphraseSetting, for DefaultPassphrase and setDefaultPassphrase
// alike.
QMutex gPassphraseMutex;

QString &passphraseSetting()
{
    // Built once, on the first call, so the environment variable is read only then; an unset or
    // empty variable falls back to the built-in pass phrase.
    static QString value = [] {
        const QByteArray fromEnvironment = qgetenv("KVT_INI_DEFAULT_PASSPHRASE");
        return fromEnvironment.isEmpty() ? QString::fromUtf16(kBuiltInPassphrase)
                                         : QString::fromUtf8(fromEnvironment);
    }();
    return value;
}

// Wipes the state however the text operation ends.
class StateWiper
{
public:
    explicit StateWiper(TCipherState &state) : state(state) {}
    // The destructor runs on a normal return and when an exception leaves the scope, so the
    // key-derived state never outlives the operation.
    ~StateWiper() { CipherWipe(state); }
    StateWiper(const StateWiper &) = delete;
    StateWiper &operator=(const StateWiper &) = delete;

private:
    TCipherState &state;
};

// The two directions differ only in which byte is fed back: the plaintext byte in both cases.
template <bool Encode>
void cipherRun(TCipherState &state, const quint8 *source, quint8 *dest, qsizetype count)
{
    // Works on local copies and stores I, J and Feedback back at the end, so split calls continue
    // one stream: 4 bytes and then 6 give the same output as 10 bytes at once.
    quint8 *box = state.Box;
    quint8 i = state.I;
    quint8 j = state.J;
    quint8 feedback = state.Feedback;
    for (qsizetype n = 0; n < count; ++n) {
        ++i;
        const quint8 t = box[i];
        j = quint8(j + t);
        // Box[I] as it stands after both writes, kept in a register: when i == j the second write
        // overwrites the first. Not reading it back from memory shortens the feedback chain.
        const quint8 boxI = i == j ? quint8(t - feedback) : quint8(box[j] ^ feedback);
        box[i] = boxI;
        box[j] = quint8(t - feedback);
        const quint8 keyByte = box[quint8(t + boxI)];
        const quint8 in = source[n];
        const quint8 out = quint8(in ^ keyByte);
        dest[n] = out;
        // Both directions feed back the plaintext byte, so decoding matches only when the state
        // and every earlier byte match those of the encoding.
        feedback ^= Encode ? in : out;
    }
    state.I = i;
    state.J = j;
    state.Feedback = feedback;
}

template <bool Encode> QString wideTextRun(TCipherState &state, const QString &text)
{
    // Little-endian hosts hold UTF-16 code units low byte first, as the cipher expects.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the cipher reads code units as little-endian bytes");
    // The result has as many code units as the input; each unit may be any 16-bit value.
    QString result(text.size(), Qt::Uninitialized);
    cipherRun<Encode>(state, reinterpret_cast<const quint8 *>(text.utf16()),
                      reinterpret_cast<quint8 *>(result.data()), text.size() * 2);
    return result;
}

template <bool Encode> QString textOperation(const QString &text, const QString &passphrase)
{
    TCipherState state;
    // Declared after state, so it is destroyed first and wipes the state while it still exists,
    // after the result has been built.
    StateWiper wiper(state);
    CipherSetPassphrase(state, passphrase);
    return wideTextRun<Encode>(state, text);
}

} // namespace

QString DefaultPassphrase()
{
    QMutexLocker lock(&gPassphraseMutex);
    return passphraseSetting();
}

void setDefaultPassphrase(const QString &Passphrase)
{
    // An empty value is refused because an empty pass phrase already means "use the default".
    if (Passphrase.isEmpty())
        throw EArgumentException(QStringLiteral("Das Standard-Kennwort darf nicht leer sein."));
    QMutexLocker lock(&gPassphraseMutex);
    passphraseSetting() = Passphrase;
}

void CipherSetKey(TCipherState &State, const quint8 *Key, int KeyLength)
{
    // Also keeps n % KeyLength below from dividing by zero.
    if (KeyLength < 1)
        throw EArgumentException(QStringLiteral("Der Schlüssel der Verschlüsselung ist leer."));
    quint8 temp[256];
    qint32 a = 0;
    for (int n = 0; n < 256; ++n) {
        State.Box[n] = quint8(n);
        // The key repeats over the 256 steps: a 3-byte key gives bytes 0, 1, 2, 0, 1, … each mixed
        // with the running value a.
        const quint8 t = quint8(Key[n % KeyLength] ^ quint8(a & 0xFF));
        temp[n] = t;
        // With 256 steps of at most 65536 each, a stays far below the modulus.
        a = qint32(((qint64(t) * 257 + a) % 2147483647) + 1);
    }
    State.I = 0;
    State.J = 0;
    // Feedback and the start of j both come from the final a, so they depend on every key byte.
    State.Feedback = quint8((a >> 8) & 0xFF);
    quint8 j = quint8(a & 0xFF);
    for (int n = 0; n < 256; ++n) {
        const quint8 c = State.Box[n];
        j = quint8(j + c + temp[n]);
        // Each step swaps two entries, so Box stays a permutation of 0 to 255.
        State.Box[n] = State.Box[j];
        State.Box[j] = c;
    }
    explicit_bzero(temp, sizeof temp);
}

void CipherSetPassphrase(TCipherState &State, const QString &Passphrase)
{
    // Falls back to DefaultPassphrase, which takes the mutex.
    const QString phrase = Passphrase.isEmpty() ? DefaultPassphrase() : Passphrase;
    // 'A' (0x41) gives the bytes 0x41, 0x00; a 3-character phrase gives a 6-byte key.
    QByteArray key(phrase.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < phrase.size(); ++i) {
        const char16_t c = phrase[i].unicode();
        key[2 * i] = char(c & 0xFF);
        key[2 * i + 1] = char(c >> 8);
    }
    CipherSetKey(State, reinterpret_cast<const quint8 *>(key.constData()), int(key.size()));
    explicit_bzero(key.data(), size_t(key.size()));
}

void CipherWipe(TCipherState &State)
{
    explicit_bzero(&State, sizeof State);
}

void CipherEncode(TCipherState &State, const quint8 *Source, quint8 *Dest, qsizetype Count)
{
    // A count of 0 or less leaves the state unchanged.
    if (Count > 0)
        cipherRun<true>(State, Source, Dest, Count);
}

void CipherDecode(TCipherState &State, const quint8 *Source, quint8 *Dest, qsizetype Count)
{
    if (Count > 0)
        cipherRun<false>(State, Source, Dest, Count);
}

QString EncodeWideText(TCipherState &State, const QString &Text)
{
    // Continues the caller's state and does not wipe it; the caller owns the wipe.
    return wideTextRun<true>(State, Text);
}

QString DecodeWideText(TCipherState &State, const QString &Text)
{
    return wideTextRun<false>(State, Text);
}

QString EncryptText(const QString &Text, const QString &Passphrase)
{
    // Each call starts from a fresh key schedule, so equal text and pass phrase always give equal
    // cipher text.
    return textOperation<true>(Text, Passphrase);
}

QString DecryptText(const QString &Text, const QString &Passphrase)
{
    return textOperation<false>(Text, Passphrase);
}
