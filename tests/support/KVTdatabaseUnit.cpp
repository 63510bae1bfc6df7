// The program initialises the unit KVTdatabase before anything else (GlobalLogManager, which every
// DBF table and query component takes when created) and finalises it last. A test program that uses
// those components gets the same through this global test environment; compile this file into it.

#include "lib/KVTdatabase.h"

#include <gtest/gtest.h>

namespace {

class KVTdatabaseUnit : public ::testing::Environment
{
public:
    void SetUp() override { InitializeKVTdatabase(); }
    void TearDown() override { FinalizeKVTdatabase(); }
};

[[maybe_unused]] ::testing::Environment *const registered =
    ::testing::AddGlobalTestEnvironment(new KVTdatabaseUnit);

} // namespace
