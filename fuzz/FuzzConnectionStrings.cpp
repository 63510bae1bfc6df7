// The connection strings built from what a user types: no value may add or change a keyword.
//
// The ODBC string of the "SQL Server" provider is read back the way each of its three readers
// reads it (see platform/sql/OdbcSupport.h): Qt (".dsn" anywhere makes a file DSN), the unixODBC
// driver manager (low byte of each unit, as a C string up to the first zero byte; braces with "}}"
// for "}"; it loads the library its DRIVER names) and the driver (FreeTDS: a braced value ends at
// the first "};", nothing undoubled, zero characters carried - tried against the recording TDS
// listener; Microsoft: the ODBC brace rule). Each must see exactly the keywords the
// builder wrote, and the driver exactly the values typed - or the build must have been refused.
// The OLE DB string of TKVTADOConnection is read back by the parser TADOConnection uses.
//
// Input: a FuzzedDataProvider stream: driver choice, port, then user, password, server and database
// as texts of UTF-16 units biased towards characters that read as ODBC syntax.

#include "fuzz/FuzzSupport.h"
#include "lib/KVTADODatabase.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/OleDbConnectionString.h"
#include "platform/sql/ServerDirectory.h"
#include "platform/sql/SqlServerProvider.h"
#include "platform/sql/UniProvider.h"

#include <cctype>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

using kvt::fuzz::require;

struct Pair
{
    QString key;
    QString value;
    bool complete = true; // the value was read up to its end mark
    bool operator==(const Pair &other) const { return key == other.key && value == other.value; }
};

QString describe(const std::vector<Pair> &pairs)
{
    QString text;
    for (const Pair &p : pairs)
        text += p.key + QStringLiteral(" = «") + p.value + QStringLiteral("»\n");
    return text;
}

// ASCII, the units whose low byte is ASCII (U+0100..U+017F, "Ž" reads as "}"), or any unit.
QString consumeText(FuzzedDataProvider &input)
{
    QString text;
    const size_t length = input.ConsumeIntegralInRange<size_t>(0, 48);
    for (size_t i = 0; i < length && input.remaining_bytes() > 0; ++i) {
        const quint8 b = input.ConsumeIntegral<quint8>();
        if (b < 0x80)
            text += QChar(char16_t(b));
        else if (b < 0xC0)
            text += QChar(char16_t(0x100 | (b & 0x7F)));
        else if (b < 0xFF)
            text += QChar(char16_t(b));
        else
            text += QChar(input.ConsumeIntegral<char16_t>());
    }
    return text;
}

QString lowBytes(const QString &text)
{
    QString result;
    for (QChar c : text)
        result += QChar(char16_t(c.unicode() & 0xFF));
    return result;
}

QString upToZero(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(u'\0'));
    return zero < 0 ? text : text.left(zero);
}

// unixODBC 2.3.11 reading the connection string for its own keywords.
std::vector<Pair> readAsDriverManager(const QString &connectionString)
{
    const QString s = upToZero(lowBytes(connectionString));
    const qsizetype n = s.size();
    const auto isSpace = [](QChar c) { return c.unicode() < 0x80 && std::isspace(c.unicode()); };
    std::vector<Pair> pairs;
    qsizetype pos = 0;
    for (;;) {
        while (pos < n && (isSpace(s[pos]) || s[pos] == u';'))
            ++pos;
        if (pos >= n)
            break;
        Pair pair;
        const qsizetype start = pos;
        while (pos < n && s[pos] != u';' && s[pos] != u'=')
            ++pos;
        pair.key = s.mid(start, pos - start);
        if (pos < n && s[pos] == u'=') {
            ++pos;
            if (pos < n && s[pos] == u'{') {
                ++pos;
                pair.complete = false;
                while (pos < n) {
                    if (s[pos] == u'}') {
                        if (pos + 1 < n && s[pos + 1] == u'}') {
                            pair.value += u'}';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        pair.complete = true;
                        break;
                    }
                    pair.value += s[pos++];
                }
            } else {
                const qsizetype end = s.indexOf(u';', pos);
                pair.complete = end >= 0;
                pair.value = s.mid(pos, (end < 0 ? n : end) - pos);
                pos = end < 0 ? n : end;
            }
        }
        pairs.push_back(pair);
    }
    return pairs;
}

// FreeTDS 1.3: a braced value ends at the first "};", nothing is undoubled.
std::vector<Pair> readAsFreeTds(const QString &s)
{
    std::vector<Pair> pairs;
    qsizetype pos = 0;
    while (pos < s.size()) {
        const qsizetype equals = s.indexOf(u'=', pos);
        if (equals < 0)
            break;
        Pair pair;
        pair.key = s.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        if (pos < s.size() && s[pos] == u'{') {
            const qsizetype end = s.indexOf(QLatin1String("};"), pos + 1);
            pair.complete = end >= 0;
            pair.value = s.mid(pos + 1, (end < 0 ? s.size() : end) - pos - 1);
            pos = end < 0 ? s.size() : end + 2;
        } else {
            const qsizetype end = s.indexOf(u';', pos);
            pair.value = s.mid(pos, (end < 0 ? s.size() : end) - pos);
            pos = end < 0 ? s.size() : end + 1;
        }
        pairs.push_back(pair);
    }
    return pairs;
}

// The ODBC rule (Microsoft's drivers): "}}" stands for "}", a single "}" ends the value, and a
// ";" (or the end) must follow it.
std::vector<Pair> readAsOdbcStandard(const QString &s)
{
    std::vector<Pair> pairs;
    qsizetype pos = 0;
    while (pos < s.size()) {
        const qsizetype equals = s.indexOf(u'=', pos);
        if (equals < 0)
            break;
        Pair pair;
        pair.key = s.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        if (pos < s.size() && s[pos] == u'{') {
            pair.complete = false;
            for (++pos; pos < s.size(); ++pos) {
                if (s[pos] != u'}') {
                    pair.value += s[pos];
                } else if (pos + 1 < s.size() && s[pos + 1] == u'}') {
                    pair.value += u'}';
                    ++pos;
                } else {
                    pair.complete = pos + 1 == s.size() || s[pos + 1] == u';';
                    pos += 2;
                    break;
                }
            }
        } else {
            const qsizetype end = s.indexOf(u';', pos);
            pair.value = s.mid(pos, (end < 0 ? s.size() : end) - pos);
            pos = end < 0 ? s.size() : end + 1;
        }
        pairs.push_back(pair);
    }
    return pairs;
}

std::vector<Pair> expectedOdbcPairs(const TUniConnectionData &data, const QString &driver, bool freeTds)
{
    std::vector<Pair> pairs{{QStringLiteral("DRIVER"), driver}};
    if (freeTds) {
        const bool configured = kvt::sql::freeTdsServerNames(kvt::sql::freeTdsConfigFiles())
                                    .contains(data.server, Qt::CaseInsensitive);
        pairs.push_back({configured ? QStringLiteral("SERVERNAME") : QStringLiteral("SERVER"), data.server});
        if (data.port != -1)
            pairs.push_back({QStringLiteral("PORT"), QString::number(data.port)});
    } else {
        pairs.push_back({QStringLiteral("SERVER"),
                         data.port == -1 ? data.server : data.server + u',' + QString::number(data.port)});
    }
    if (!data.database.isEmpty())
        pairs.push_back({QStringLiteral("DATABASE"), data.database});
    pairs.push_back({QStringLiteral("UID"), data.username});
    pairs.push_back({QStringLiteral("PWD"), data.password});
    if (freeTds)
        pairs.push_back({QStringLiteral("TDS_Version"), QStringLiteral("7.4")});
    return pairs;
}

void checkOdbcString(const TUniConnectionData &data, const QString &driver)
{
    const bool freeTds = driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
    QString built;
    try {
        built = kvt::sql::SqlServerProvider::connectionString(data, driver);
    } catch (const EUniError &) {
        return; // refused, naming the input: nothing reaches the driver
    }
    const std::vector<Pair> expected = expectedOdbcPairs(data, driver, freeTds);

    require(!built.contains(QLatin1String(".dsn"), Qt::CaseInsensitive), "Qt liest eine Datei-DSN", built);

    const std::vector<Pair> manager = readAsDriverManager(built);
    require(!manager.empty() && manager.front().key == QLatin1String("DRIVER") && manager.front().complete &&
                manager.front().value == lowBytes(driver),
            "der Treiber-Manager lädt einen anderen Treiber", built);
    require(manager.size() <= expected.size(), "der Treiber-Manager liest zusätzliche Schlüsselwörter",
            built + u'\n' + describe(manager));
    // Beyond DRIVER the manager only passes the string on, so only its keywords matter here: a "}}"
    // it reads as "}" (FreeTDS keeps doubled braces, look-alikes such as "ｽ" stay single) changes
    // nothing but its own reading of a value.
    for (size_t i = 0; i < manager.size(); ++i) {
        require(manager[i].key == expected[i].key, "der Treiber-Manager liest ein anderes Schlüsselwort",
                built + u'\n' + describe(manager));
    }

    const std::vector<Pair> driverView = freeTds ? readAsFreeTds(built) : readAsOdbcStandard(built);
    require(driverView == expected, "der Treiber liest andere Schlüsselwörter oder Werte",
            built + u'\n' + describe(driverView) + QStringLiteral("erwartet:\n") + describe(expected));
    for (const Pair &pair : driverView)
        require(pair.complete, "der Treiber findet das Ende eines Werts nicht", built);
}

void checkOleDbString(const TUniConnectionData &data)
{
    TKVTADOConnection ado;
    const int port = data.port == -1 ? 0 : data.port;
    // The string is built by the first setter that changes a value; this one always does.
    ado.SetProviderName(QStringLiteral("SQL Server"));
    ado.SetUsername(data.username);
    ado.SetPassword(data.password);
    ado.SetServer(data.server);
    ado.SetDatabase(data.database);
    ado.SetPort(port);
    const kvt::oledb::Attributes attributes = kvt::oledb::parse(ado.ConnectionString());
    const kvt::oledb::Attributes expected{
        {QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1")},
        {QStringLiteral("Persist Security Info"), QStringLiteral("True")},
        {QStringLiteral("Password"), data.password},
        {QStringLiteral("User ID"), data.username},
        {QStringLiteral("Initial Catalog"), data.database},
        {QStringLiteral("Network Library"), QStringLiteral("DBMSSOCN")},
        {QStringLiteral("Data Source"), port != 0 ? data.server + u',' + QString::number(port) : data.server},
    };
    require(attributes == expected, "die OLE-DB-Zeichenfolge liest sich anders zurück",
            ado.ConnectionString());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kvt::fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    static const QString drivers[] = {QStringLiteral("FreeTDS"),
                                      QStringLiteral("ODBC Driver 18 for SQL Server")};
    const QString &driver = drivers[input.ConsumeIntegralInRange<int>(0, 1)];
    TUniConnectionData connection;
    connection.port = input.ConsumeBool() ? -1 : input.ConsumeIntegralInRange<int>(1, 65535);
    connection.username = consumeText(input);
    connection.password = consumeText(input);
    connection.server = consumeText(input);
    connection.database = consumeText(input);
    checkOdbcString(connection, driver);
    checkOleDbString(connection);
    return 0;
}
