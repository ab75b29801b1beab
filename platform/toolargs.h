#pragma once
// The two questions every command-line tool of the system answers the same
// way: "--help" prints the tool's usage on standard output and "--version"
// its name and the system's version; both end the run with status 0.

#include <optional>

namespace hs {

// The system's version ("1.0.0").
const char *systemVersion();

// Looks for "--help" (or "-h") and "--version" among the arguments. When one
// is there, prints the answer on standard output and returns the exit
// status (0); otherwise returns nothing and the tool goes on.
std::optional<int> answerHelpOrVersion(int argc, char **argv, const char *tool, const char *usage);

// The answer to an option the tool does not know: "TOOL: unknown option
// ARG (TOOL --help gives the usage)" on standard error; returns the exit
// status (2).
int refuseUnknownOption(const char *tool, const char *arg);

} // namespace hs
