#pragma once
// What a dialog or page shows in its fields, read the same way for every
// dialog, so that a test can set every field through the dialog's controls,
// save, open the object again and compare; and the user's ways of choosing a
// popup menu's command and pressing OK.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace hs::test {

// Every value the dialog shows in a field, one line each, in the order the
// fields were made: edits, boxes, check and option buttons, spin boxes, text
// areas (a pattern field with its items by name), the rows of lists, trees
// and grids and of virtual lists (with their cells' pictures). Every tab
// counts; a dialog of pages in a band (a wizard) gives its own fields, then
// each page's under "page <title>". Fields hidden otherwise are left out.
QStringList fieldsOf(QWidget *dialog);

// Runs `open`, which shows a popup menu, and chooses `command` in it as a
// user does (the item made current and Enter pressed); false when the menu
// had no such enabled command (it is closed then). `offered` gets the
// menu's commands.
bool chooseInPopup(const std::function<void()> &open, const QString &command, QStringList *offered = nullptr);
// The same, choosing the first enabled command whose text `matches` accepts.
bool chooseInPopup(const std::function<void()> &open, const std::function<bool(const QString &)> &matches,
                   QStringList *offered = nullptr);

// The lines as one text, for a comparison that shows the difference.
std::string lines(const QStringList &list);

// Presses the dialog's OK button as the user does: the button box's OK, else
// the button of id 1, else the default button. False when there is none.
bool pressOk(QDialog &d);

} // namespace hs::test
