#pragma once
// What the data-layer tests that run on both backends share: the backend
// parameter, the reason the PostgreSQL server could not start, and one data
// folder for the embedded backend, set before the first test of the program.

#include "testsupport/pgserver.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace querion::test {

enum class Backend { Sqlite, Postgres };

// Why the shared PostgreSQL server did not start (empty while it runs).
inline QString g_pgError;

class DataDirEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("querion-data")).toUtf8()); }
};
// An inline variable is initialised once in the program, so the environment
// is registered once however many test files include this header.
inline const auto *g_dataDirEnv = ::testing::AddGlobalTestEnvironment(new DataDirEnvironment);

} // namespace querion::test
