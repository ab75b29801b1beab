#pragma once
// The translated dialog base: a second base of dialogs and pages (beside
// QDialog or QWidget). It translates the dialog's control texts by control
// id, anchors controls to the dialog's edges for resizing, reads and checks
// control values (telling the user through the prompter), enables and shows
// controls by id, and opens help topics.

#include "outside/wordhall/controlid.h"

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QAbstractButton;
class QMenu;
class QUrl;
class QWidget;

// Translates the captions of a menu in place, by the command id each action
// carries in data(); submenus are translated too. False without a menu.
bool gbTranslateMenu(QMenu *menu, const QString &section, const QString &file, bool reserved);

class StrWnd
{
public:
    // Anchor bits of mvFixCtrl: each set edge keeps its distance to that
    // edge of the dialog.
    enum Anchor : int { afLeft = 1, afTop = 2, afRight = 4, afBottom = 8, afAll = 15 };

    StrWnd();
    virtual ~StrWnd();
    StrWnd(const StrWnd &) = delete;
    StrWnd &operator=(const StrWnd &) = delete;

    // Ties the dialog to its window and its name (the string section and the
    // key of remembered sizes) and translates the texts of its controls that
    // carry ids; texts without a translation stay as set in code.
    bool mbInitStrWnd(QWidget *dialog, const QString &dialogName, bool flag = false, const QString &a = QString(),
                      const QString &b = QString(), const QString &c = QString());

    // Records the control's distances to the dialog's edges for the anchor
    // bits; a control already fixed takes the new bits.
    void mvFixCtrl(int id, int anchor);
    // The anchored controls follow the dialog's current size, taken as at
    // least the minimum width and height.
    void mvUpdateFixedCtrls(int minWidth = 0, int minHeight = 0);

    // Moves control `id` to the horizontal place of control `toId` (its left
    // edge; with `sameWidth` also its width); `keepY` non-zero keeps its own
    // vertical place, else it takes toId's too. Used to close the gap a hidden
    // control leaves in a row of buttons: call it from the left.
    void mvHorizAlignCtrl(int id, int toId, int sameWidth, int keepY);
    // Restores (save false) or saves (save true) the dialog window's place and
    // size under the value name in the per-user key of the dialog's name. A
    // place that no longer lies on a screen is not restored; one larger than
    // the screen's free area is fitted into it.
    void mvRegPos(const QString &valueName, bool save);

    // Reads a control's text. `check` other than -1 refuses an empty text;
    // `maxLength` other than -1 refuses a longer one. False: refused, and
    // the user has been told.
    bool mbGetCtrlText(int id, int check, int maxLength, QString &out);
    // Reads a whole number; false when the text is not one or lies outside
    // a bound that is checked; the user has been told.
    bool mbGetEditInt(int id, int lower, int upper, bool checkLower, bool checkUpper, int &out);
    // Reads a number (decimal point "."), the same way.
    bool mbGetEditDouble(int id, double lower, double upper, bool checkLower, bool checkUpper, double &out);

    // Enable or show a control; false (and nothing) when it is absent.
    bool mbEnableCtrl(int id, bool enable);
    bool mbShowCtrl(int id, bool show);

    // Opens the help page of `topic` in the help file `helpFile` through the
    // desktop (see moResolveHelpPage). Throws ComError when the help folder is
    // missing (0x80070003, its description names the folder), when the topic
    // has no page (0x80070002, naming the topic: the index has been opened
    // when there is one), or when the desktop cannot open the page
    // (0x80004005).
    static bool mzbShowHelp(QWidget *owner, const QString &topic, const QString &helpFile, int context);
    // mzbShowHelp, with a failure shown in a message box over `owner`: the
    // error's description, else the English text of its status.
    static bool mbShowHelpOrTell(QWidget *owner, const QString &topic, const QString &helpFile);
    // The page that shows `topic` of `helpFile` (the topic table of
    // helptopics.h names it) inside `folder`; empty when the topic has no
    // page, its file is missing or a name would leave the folder. Help pages
    // are HTML files in docs/help/ of the source tree, installed into the
    // help folder.
    static QString moResolveHelpPage(const QString &folder, const QString &topic, const QString &helpFile);
    // The index shown for a topic without a page: the help file's
    // `index.html`, else the folder's; empty when neither exists.
    static QString moHelpIndexPage(const QString &folder, const QString &helpFile);
    // F1 presses the Help button nearest to the focused control (its view's
    // or its dialog's, see mpoHelpButton): installed once on the
    // application by each program.
    static void mvInstallHelpKey();
    // A visible, enabled Help button inside `widget` (id 57671 or 9, the
    // text "Help", or a button box's help button); null when there is none.
    static QAbstractButton *mpoHelpButton(QWidget *window);
    // The help folder: the one set for tests, else "help" beside the program.
    static QString moHelpFolder();
    // Where help pages are, and how a page is opened (tests replace them).
    static void mvSetHelpFolder(const QString &folder);
    static void mvSetHelpOpener(std::function<bool(const QUrl &)> opener);
    // How a help page is opened unless a test replaced it: in the desktop's
    // web browser when the desktop has one, else in the program's own help
    // window, so help always opens. The window, while it is shown.
    static bool mbOpenHelpPage(const QUrl &page);
    static QWidget *mpoHelpWindow();

    QWidget *mpoGetWnd() const { return m_wnd; }
    QString moGetDialogName() const { return m_name; }
    QWidget *mpoGetCtrl(int id) const;

private:
    struct Fixed
    {
        int id;
        int anchor;
        QRect start; // the control's place when it was fixed
        QSize dialogStart; // the dialog's size then
    };
    QWidget *m_wnd = nullptr;
    QString m_name;
    QList<Fixed> m_fixed;
};
