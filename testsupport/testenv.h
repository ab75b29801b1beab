#pragma once
// Isolation for tests: every test binary runs with its own registry hives,
// per-user data folders and temp folder below one scratch folder, so a test
// run never touches the developer's own settings.

#include <QString>

namespace hs::test {

// Points the registry hives, XDG folders, HOME and TMPDIR at a fresh scratch
// folder (below $HS_TEST_TMP when set, else the system temp folder). Called by
// the test mains before any test runs.
void isolateEnvironment();

// The scratch folder of this test binary.
QString scratchDir();

// A new empty folder below the scratch folder, named after the running test.
QString freshDir(const QString &hint = QString());

} // namespace hs::test
