#pragma once
// A guard for the multi-line text boxes (QPlainTextEdit, QTextEdit and their
// subclasses) of a whole program. The text control of the Qt in use dies when
// it is asked to paste clipboard data that lists no formats at all, which is
// what the clipboard hands out once the program that copied the text has
// ended. The guard looks at the clipboard before each paste a text box would
// make (the paste key, Shift+Insert, the middle button's selection paste) and
// drops a paste that has nothing to insert; every other paste goes on
// unchanged.

namespace hs::ui {

// Installs the guard as an event filter of the application (once; later calls
// do nothing). Needs a QApplication.
void installPasteGuard();

} // namespace hs::ui
