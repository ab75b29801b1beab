#pragma once
// The log's failure reporter of a program with a user interface: a failure of
// the local log ("Can't open log file ...") reaches the user in a message box
// instead of standard error, whichever thread wrote the entry.

namespace hs::ui {

// Installs the reporter: each failure is posted to the user-interface thread
// and shown there through the prompter, captioned with the product name. The
// writing thread never waits for the box. A text whose box has not been
// answered yet is not shown a second time.
void installLogFailureReporter();

// Removes it again (failures go to standard error).
void removeLogFailureReporter();

} // namespace hs::ui
