#pragma once

// Connection data of the throwaway MariaDB that scripts/test starts (scripts/test-db).
//
// A test that needs the server calls KVT_REQUIRE_TEST_DATABASE(config): started outside the test
// script, the test is skipped with a hint; under the script (KVT_TEST_REQUIRE_DB=1) a missing server
// fails the test.

#include <QString>

#include <gtest/gtest.h>
#include <optional>

namespace kvt::test {

struct MySqlConfig
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;
    QString socket;
};

std::optional<MySqlConfig> mysqlConfig();
bool databaseRequired();

} // namespace kvt::test

#define KVT_SKIP_WITHOUT_TEST_DATABASE(config)                                                               \
    do {                                                                                                     \
        if (!(config)) {                                                                                     \
            if (::kvt::test::databaseRequired())                                                             \
                FAIL() << "KVT_TEST_MYSQL_* fehlt, obwohl KVT_TEST_REQUIRE_DB gesetzt ist";                  \
            GTEST_SKIP() << "Keine Testdatenbank: mit scripts/test ausführen oder "                         \
                            "eval \"$(scripts/test-db start)\" vorher aufrufen";                             \
        }                                                                                                    \
    } while (false)

#define KVT_REQUIRE_TEST_DATABASE(config)                                                                    \
    const std::optional<::kvt::test::MySqlConfig> config = ::kvt::test::mysqlConfig();                       \
    KVT_SKIP_WITHOUT_TEST_DATABASE(config)

// The same for a fixture's SetUp: fills target (a MySqlConfig member) or skips / fails.
#define KVT_REQUIRE_TEST_DATABASE_INTO(target)                                                               \
    do {                                                                                                     \
        const std::optional<::kvt::test::MySqlConfig> kvtFoundConfig = ::kvt::test::mysqlConfig();           \
        KVT_SKIP_WITHOUT_TEST_DATABASE(kvtFoundConfig);                                                      \
        target = *kvtFoundConfig;                                                                            \
    } while (false)
