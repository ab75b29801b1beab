#pragma once
// Skipped tests cannot pass silently.
//
// A test skips with GTEST_SKIP() where something it needs is missing on a
// developer's machine: the session bus, PostgreSQL's server programs, the
// desktop's MIME tools, root rights. CI installs all of them, so when the
// environment variable CI is set such a skip fails the test instead. A skip
// that is right everywhere (a test body that only runs as the child process
// of another test, a case this file system cannot express) is written with
// HS_SKIP_EVEN_IN_CI() and stays a skip under CI as well.
//
// Every skip of a run is listed: each test binary writes its skipped tests,
// one per line, to "<binary>.skips" in the folder $HS_TEST_SKIP_DIR (the
// build's "testskips" folder; scripts/test.sh prints them after the run).

#include <gtest/gtest.h>

namespace hs::test {

// The mark that HS_SKIP_EVEN_IN_CI() puts before its reason.
inline constexpr char kSkipEvenInCi[] = "[skipped everywhere] ";

// Whether the run is a CI run (CI set and not empty).
bool runningInCi();

// Installs the skip rule and the skip list; the test mains call it after
// InitGoogleTest.
void installSkipRules();

} // namespace hs::test

#define HS_SKIP_EVEN_IN_CI() GTEST_SKIP() << ::hs::test::kSkipEvenInCi
