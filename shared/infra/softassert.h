#pragma once
// A soft assert for branches that cannot happen unless the code has a bug:
// in every build it logs the failed condition with its file and line to the
// deliverable's log, then runs the given recovery, so that an
// administrator's session survives the bug instead of ending.
//
//   HS_ASSERT(node, return);
//   HS_ASSERT(row < m_rows.size(), return QVariant());
//   HS_ASSERT(it != m_items.end(), continue);

#include <functional>

namespace hs {

// Logs a failed soft assert (or hands it to the handler a test installed).
void softAssertFailed(const char *condition, const char *file, int line);

// Replaces what a failed soft assert does (tests count them); an empty
// handler goes back to logging. Returns the handler that was installed.
using SoftAssertHandler = std::function<void(const char *condition, const char *file, int line)>;
SoftAssertHandler setSoftAssertHandler(SoftAssertHandler handler);

} // namespace hs

#define HS_ASSERT(cond, action)                                                                                        \
    if (cond) {                                                                                                        \
    } else {                                                                                                           \
        ::hs::softAssertFailed(#cond, __FILE__, __LINE__);                                                             \
        action;                                                                                                        \
    }                                                                                                                  \
    do {                                                                                                               \
    } while (false)
