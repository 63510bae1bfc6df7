/*
 * Runs a fake TDS server for login tests on its own thread, bound to 127.0.0.1. It answers a
 * prelogin, then reads the user name, password, server name and database from a LOGIN7 message,
 * records them, and always replies that the login failed. The constructor blocks until the thread
 * reports its port through a promise, and the destructor sets FStop and joins. Logins are stored
 * under FMutex and connections are counted, so the test can read both while the thread serves.
 * hostileLoginValues lists values that must either arrive unchanged or be refused, and
 * expectCarriedOrRefused checks the record against that.
 */
#include "tests/support/TdsListener.h"

#include "platform/sql/SqlServerProvider.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace kvt::test {

namespace {

// TDS packet types and the header's status bit of a message's last packet.
constexpr quint8 PacketTabularResult = 0x04;
constexpr quint8 PacketLogin7 = 0x10;
constexpr quint8 PacketPrelogin = 0x12;
constexpr quint8 StatusEndOfMessage = 0x01;
constexpr int HeaderSize = 8;
// Each single wait for incoming bytes, or for a write to finish, lasts at most 5 seconds.
constexpr int WaitMs = 5000;

struct Message
{
    quint8 type = 0;
    QByteArray body; // the packets' payloads, headers removed
};

bool readExactly(QTcpSocket &socket, char *data, qint64 size)
{
    while (size > 0) {
        // It waits only when nothing is buffered. read may return fewer bytes than asked, so the
        // loop runs until size bytes have arrived; a timeout or a closed socket gives false.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(WaitMs))
            return false;
        const qint64 got = socket.read(data, size);
        if (got < 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

std::optional<Message> readMessage(QTcpSocket &socket)
{
    Message message;
    for (;;) {
        char header[HeaderSize];
        if (!readExactly(socket, header, HeaderSize))
            return std::nullopt;
        // The big-endian length at bytes 2 and 3 includes the 8-byte header: 8 means an empty
        // payload, and anything smaller would give a negative size.
        const int length = qFromBigEndian<quint16>(header + 2);
        if (length < HeaderSize)
            return std::nullopt;
        QByteArray payload(length - HeaderSize, Qt::Uninitialized);
        if (!readExactly(socket, payload.data(), payload.size()))
            return std::nullopt;
        message.type = quint8(header[0]);
        message.body += payload;
        if (quint8(header[1]) & StatusEndOfMessage)
            return message;
    }
}

void writeMessage(QTcpSocket &socket, quint8 type, const QByteArray &body)
{
    QByteArray packet(HeaderSize, '\0');
    packet[0] = char(type);
    packet[1] = char(StatusEndOfMessage);
    // Every message goes out as one packet, so a body may be at most 65527 bytes (65535 minus the
    // header) before the 16-bit length wraps.
    qToBigEndian<quint16>(quint16(HeaderSize + body.size()), packet.data() + 2);
    packet[6] = 1; // packet number
    socket.write(packet + body);
    socket.waitForBytesWritten(WaitMs);
}

template <typename T> void append(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out.append(bytes, sizeof(T));
}

QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Options VERSION, ENCRYPTION (not supported), INSTOPT, THREADID and MARS, then their data.
QByteArray preloginAnswer()
{
    const std::vector<std::pair<quint8, QByteArray>> options = {
        {0x00, QByteArray("\x10\x00\x00\x00\x00\x00", 6)},
        {0x01, QByteArray(1, '\x02')},
        {0x02, QByteArray(1, '\0')},
        {0x03, QByteArray()},
        {0x04, QByteArray(1, '\0')},
    };
    QByteArray table;
    QByteArray data;
    // The table holds 5 bytes per option (token, big-endian offset, big-endian length) plus one
    // closing 0xff byte, so the data starts at 26. The first value's 6 bytes put the next option's
    // data at 32.
    const int dataStart = int(options.size()) * 5 + 1;
    for (const auto &[token, value] : options) {
        table.append(char(token));
        char position[4];
        qToBigEndian<quint16>(quint16(dataStart + data.size()), position);
        qToBigEndian<quint16>(quint16(value.size()), position + 2);
        table.append(position, 4);
        data += value;
    }
    return table + '\xff' + data;
}

// An ERROR token with SQL Server's "Login failed" (18456, class 14) and a DONE token with its error bit.
QByteArray loginFailedAnswer(const QString &userName)
{
    const QString text = QStringLiteral("Login failed for user '%1'.").arg(userName);
    QByteArray error;
    append<qint32>(error, 18456);
    error.append(char(1));  // state
    error.append(char(14)); // class
    // These lengths count characters, not bytes. The server name's length is a single byte, so the
    // name must stay below 256 characters.
    append<quint16>(error, quint16(text.size()));
    error += utf16(text);
    const QString server = QStringLiteral("tdslistener");
    error.append(char(server.size()));
    error += utf16(server);
    error.append(char(0)); // no procedure
    append<qint32>(error, 1);

    // One leading byte, then the error body's length as 16-bit little-endian, then the body.
    QByteArray answer(1, '\xaa');
    append<quint16>(answer, quint16(error.size()));
    answer += error;
    answer.append('\xfd');
    append<quint16>(answer, 0x0002); // DONE_ERROR
    append<quint16>(answer, 0);
    append<quint64>(answer, 0);
    return answer;
}

// A text field of LOGIN7: offset and length in characters at position in the fixed part.
QString loginField(const QByteArray &login, int position, bool obfuscated = false)
{
    // A body too short for the offset/length pair gives an empty string. mid returns only the
    // bytes present, so a field running past the end comes back shorter or empty.
    if (login.size() < position + 4)
        return QString();
    const int offset = qFromLittleEndian<quint16>(login.constData() + position);
    const int characters = qFromLittleEndian<quint16>(login.constData() + position + 2);
    QByteArray bytes = login.mid(offset, characters * 2);
    if (obfuscated) {
        // The client swaps each byte's nibbles and then XORs it with 0xA5.
        for (char &byte : bytes) {
            // The client's steps are undone in reverse order, XOR first and then the swap. For
            // example, the client turns 0x12 into 0x84; here 0x84 XOR 0xA5 is 0x21, and swapping
            // gives 0x12 back.
            const quint8 b = quint8(byte) ^ 0xA5;
            byte = char(quint8((b >> 4) | (b << 4)));
        }
    }
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

} // namespace

TdsListener::TdsListener()
{
    std::promise<quint16> listening;
    std::future<quint16> port = listening.get_future();
    // The thread owns the promise: it may still be inside set_value when get() returns here.
    FThread = std::thread([this, promise = std::move(listening)]() mutable { serve(promise); });
    FPort = port.get();
}

TdsListener::~TdsListener()
{
    // serve checks FStop between 20 ms waits, so join returns soon, unless a connection is still
    // being read, which can take several 5-second waits.
    FStop = true;
    FThread.join();
}

std::vector<TdsLogin> TdsListener::logins() const
{
    std::lock_guard lock(FMutex);
    return FLogins;
}

void TdsListener::record(const TdsLogin &login)
{
    std::lock_guard lock(FMutex);
    FLogins.push_back(login);
}

void TdsListener::serve(std::promise<quint16> &listening)
{
    // Created here: a Qt socket belongs to the thread that made it.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        listening.set_value(0);
        return;
    }
    listening.set_value(server.serverPort());
    while (!FStop) {
        if (!server.waitForNewConnection(20))
            continue;
        while (QTcpSocket *accepted = server.nextPendingConnection()) {
            const std::unique_ptr<QTcpSocket> socket(accepted);
            // The connection is counted on accept, before anything is read, so even a client that
            // never sends a login shows up.
            ++FConnections;
            // A prelogin is answered and reading continues. A LOGIN7 is recorded and answered with
            // a failure. After that, or on any other type, the connection ends.
            while (const std::optional<Message> message = readMessage(*socket)) {
                if (message->type == PacketPrelogin) {
                    writeMessage(*socket, PacketTabularResult, preloginAnswer());
                    continue;
                }
                if (message->type == PacketLogin7) {
                    TdsLogin login;
                    login.userName = loginField(message->body, 40);
                    login.password = loginField(message->body, 44, true);
                    login.serverName = loginField(message->body, 52);
                    login.database = loginField(message->body, 68);
                    // The local port is the one the client reached, so a value that sent the
                    // driver to another port shows up in the record.
                    login.port = socket->localPort();
                    record(login);
                    writeMessage(*socket, PacketTabularResult, loginFailedAnswer(login.userName));
                }
                break;
            }
            socket->disconnectFromHost();
        }
    }
}

bool freeTdsOdbcInstalled()
{
    return kvt::sql::SqlServerProvider::odbcDriver().contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

std::vector<HostileLoginValue> hostileLoginValues(quint16 otherPort)
{
    const QString other = QString::number(otherPort);
    // The third field says whether the value must reach the server unchanged (true) or be refused
    // before connecting (false); 128 units pass and 129 are refused.
    return {
        {"semicolon", QStringLiteral("a;b"), true},
        {"equals", QStringLiteral("a=b"), true},
        {"keyword inside", QStringLiteral("x;DATABASE=andere;UID=fremd"), true},
        {"single quote", QStringLiteral("o'neil"), true},
        {"double quote", QStringLiteral("sag \"hallo\""), true},
        {"blanks around", QStringLiteral("  mit Leerzeichen "), true},
        {"umlauts", QStringLiteral("Grüße Ärzte"), true},
        {"euro", QStringLiteral("100€"), true},
        {"opening brace", QStringLiteral("{a"), true},
        {"doubled closing brace", QStringLiteral("a}}b"), true},
        {"128 units", QString(128, QLatin1Char('x')), true},
        {"closing brace", QStringLiteral("a}b"), false},
        {"closing brace at the end", QStringLiteral("ab}"), false},
        {"brace and semicolon", QStringLiteral("a};b"), false},
        {"read as brace by the driver manager", QStringLiteral("Žofie"), false},
        {"file DSN marker", QStringLiteral("x.dsn"), false},
        {"129 units", QString(129, QLatin1Char('x')), false},
        {"exploit: other user and database", QStringLiteral("pw};DATABASE=x;UID=y"), false},
        {"exploit: other port", QStringLiteral("geheim};PORT=%1;X=").arg(other), false},
    };
}

void expectCarriedOrRefused(const TdsListener &server, const HostileLoginValue &hostile, const QString &field,
                            QString TdsLogin::*slot, TdsLogin expected, const QString &errorMessage)
{
    const std::vector<TdsLogin> logins = server.logins();
    // A refused value must be named by its field, in „…“, in the error message, and the listener
    // must have seen no connection at all.
    if (!hostile.carried) {
        EXPECT_TRUE(errorMessage.contains(QStringLiteral("„%1“").arg(field))) << errorMessage.toStdString();
        EXPECT_EQ(server.connectionCount(), 0) << "a refused value must not reach the server";
        return;
    }
    // ASSERT ends the test here, so front() below never runs on an empty vector.
    ASSERT_EQ(logins.size(), 1u) << errorMessage.toStdString();
    // Only the tested field is replaced, through the member pointer; the other fields keep the
    // caller's values, and serverName is not compared.
    expected.*slot = hostile.value;
    expected.port = server.port();
    const TdsLogin &login = logins.front();
    EXPECT_EQ(login.userName.toStdString(), expected.userName.toStdString());
    EXPECT_EQ(login.password.toStdString(), expected.password.toStdString());
    EXPECT_EQ(login.database.toStdString(), expected.database.toStdString());
    EXPECT_EQ(login.port, expected.port);
}

} // namespace kvt::test
