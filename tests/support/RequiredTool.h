#pragma once

// Tests that need an outside tool (a driver, a compiler, a reader of our files) call
// KVT_REQUIRE_TOOL(available, "what", "debian-package"). Started by hand without the tool, the test is
// skipped with the package to install; under scripts/test (KVT_TEST_REQUIRE_DB=1, the same strict
// flag as for the test database) a missing tool fails the test, so that a broken install never turns
// a path green untested.

#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#define KVT_REQUIRE_TOOL(available, what, package)                                                           \
    do {                                                                                                     \
        if (!(available)) {                                                                                  \
            if (::kvt::test::databaseRequired())                                                             \
                FAIL() << what << " fehlt: Debian-Paket " << package                                         \
                       << " installieren (scripts/install-deps)";                                            \
            GTEST_SKIP() << what << " fehlt: Debian-Paket " << package                                       \
                         << " installieren (scripts/install-deps)";                                          \
        }                                                                                                    \
    } while (false)
