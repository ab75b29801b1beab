#pragma once
// The pattern text control: a text box in which placeholders (date parts,
// counters, environment variables and whatever patterns the owning dialog
// registers) are shown as labels that behave as one character. The dialog
// reads back the stored form (patterns written out) or an example in which
// each pattern is replaced by its example value.

#include "controls/notepane_export.h"

#include <QString>

#include <functional>

class Blob;
class BlobGuts;
class QAction;
class QMenu;
class QPoint;
class QTextEdit;
class QWidget;

// Implemented by the owning dialogs: told after every change of the text,
// including changes made by mvSetText.
class NOTEPANE_EXPORT BlobCallback
{
public:
    virtual ~BlobCallback();
    virtual void mvOnBlobChanged(Blob &blob) = 0;
};

// Filled by a caller that merges the pattern menu into a menu of its own.
struct BlobParentMenu
{
    QMenu *menu = nullptr; // the caller's popup menu
    QString title; // text of the submenu entry holding the patterns
    unsigned position = 0; // where that entry is inserted, by position
    int firstCommand = 0; // pattern commands follow it; every command below it is the caller's
    int chosenCommand = 0; // written back: the caller's own command that was chosen
};

class NOTEPANE_EXPORT Blob
{
public:
    // Flag bits of the constructor.
    enum Flags : long {
        ClickableItems = 1, // items carry a mark that a click toggles
        BuiltInPatterns = 2, // register the date and counter patterns
    };

    explicit Blob(long flags = 0);
    virtual ~Blob();
    Blob(const Blob &) = delete;
    Blob &operator=(const Blob &) = delete;

    // Binds the control to dialog item id of dialog. A widget of the dialog
    // that already carries the id is a placeholder: the control takes its
    // place (in its layout, or at its geometry) and the placeholder is
    // hidden. The first exchange that is not a save sets the control up.
    void mvDDX_Control(QWidget *dialog, int id, bool saving = false);
    void mvRegisterCallback(BlobCallback *callback);

    void mvSetText(const QString &text);
    // Lets the control hold at most `characters` characters of stored form
    // (BlobRichEdit::setCharacterLimit): what is typed, pasted or chosen from
    // the pattern menu beyond it is cut before the caret, patterns whole.
    void mvLimitText(int characters);
    QString moGetText() const;
    QString moGetExample() const;

    void mvAddPattern(const QString &pattern, bool caseInsensitive, const QString &displayName, const QString &example,
                      const QString &menuText);
    void mvAddEnvironmentVariablePatterns(const QString &menuPath, const QString &patternFormat,
                                          const QString &nameFormat, bool caseInsensitive);
    void mvClearPatterns();

    // Shows the pattern menu at the top-left corner of dialog item buttonId
    // of the control's dialog, alone or merged into parent's menu. False when
    // the control has no dialog, there is no such item, or the chosen command
    // is neither the caller's nor a pattern.
    bool mbShowMenu(unsigned buttonId, BlobParentMenu *parent = nullptr);

    QTextEdit &mroGetCtrl();
    operator QWidget *();

    // How popup menus are run (QMenu::exec by default). Tests of owning
    // dialogs set a tracker that chooses without a user.
    static void setMenuTracker(std::function<QAction *(QMenu &, const QPoint &)> tracker);
    static void resetMenuTracker();

private:
    BlobGuts *m_guts; // owned
};
