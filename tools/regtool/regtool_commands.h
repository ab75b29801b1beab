#pragma once
// The commands of regtool, separate from main() so they can be driven with
// any argument list and output streams.

#include <QStringList>

class QTextStream;

namespace hs::regtool {

// Runs one command (`args` without the program name). Returns the exit
// status: 0 on success, 1 with a message on `err` on failure.
int run(const QStringList &args, QTextStream &out, QTextStream &err);

// The usage text printed on a wrong command and on "--help".
const char *usageText();

} // namespace hs::regtool
