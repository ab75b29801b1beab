/*
 * Keeps one flag per thread, so setting or clearing it leaves other threads untouched.
 */
#include "platform/threadmark.h"

namespace hs {

namespace {
thread_local bool t_adminThread = false;
} // namespace

void setAdminThreadMark() { t_adminThread = true; }
void clearAdminThreadMark() { t_adminThread = false; }
bool isAdminThreadMarked() { return t_adminThread; }

} // namespace hs
