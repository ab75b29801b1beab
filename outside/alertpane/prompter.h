#pragma once
// The prompter: the one service through which every message box, question,
// file dialog and modal dialog run of a process goes. It has three modes:
//
// - interactive: boxes and dialogs are shown and the user answers;
// - unattended: nothing is shown; a policy answers each box from its style
//   (by default IDOK for a box with only OK and IDCANCEL for every other),
//   file dialogs answer "cancelled" and modal runs answer rejected;
// - scripted (tests): answers come from a queue, and every prompt is
//   recorded. A prompt without a queued answer is a test failure: it goes to
//   the unanswered handler (by default a fatal error) and answers cancel.
//
// One prompter per process, shared by the program and every module library
// (this library is linked as a shared library for that reason). Get it with
// alertpane::prompter(). Prompts asked on a worker thread are shown on the
// user-interface thread while the worker waits.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QAbstractFileIconProvider;
class QDialog;
class QFileDialog;
class QObject;
class QWidget;

namespace alertpane {

// One prompt as the prompter saw it.
struct PromptRecord
{
    enum class Kind { Message, OpenFile, OpenFiles, SaveFile, Folder, Modal, Custom };
    Kind kind = Kind::Message;
    QString caption;
    QString text; // message text; for file dialogs the filter
    std::uint32_t style = 0; // message style bits (Message only)
    QString dialogName; // object name of a modal dialog (Modal only)
    int answer = 0; // what the prompt answered
    QStringList buttons; // labels of a custom box's buttons (Custom only)
    // File and folder dialogs: the folder (or proposed path) they open at.
    QString place;
};

// A message box with the caller's own buttons (Custom prompts).
struct CustomBox
{
    struct Button
    {
        QString label;
        int id = 2;
    };
    QString text;
    QString caption; // empty: the application's name
    std::uint32_t icon = 0; // an MB_ICON... value
    QList<Button> buttons; // in display order
    int defaultId = 0;
    // A Help button is added when a label is given; it shows the help text
    // and does not close the box.
    QString helpLabel;
    QString helpText;
};

class Prompter
{
public:
    enum class Mode { Interactive, Unattended, Scripted };
    // Answer of a box in unattended mode, from its style.
    using UnattendedPolicy = std::function<int(std::uint32_t style)>;

    Prompter();
    ~Prompter();
    Prompter(const Prompter &) = delete;
    Prompter &operator=(const Prompter &) = delete;

    Mode mode() const;
    void setInteractive();
    void setUnattended(UnattendedPolicy policy = okOnlyPolicy());
    void setScripted();
    // IDOK for a box whose buttons are OK only, IDCANCEL for every other.
    static UnattendedPolicy okOnlyPolicy();
    // The policy the unattended mode answers with (kept across mode changes).
    UnattendedPolicy unattendedPolicy() const;
    // Told of every prompt answered unattended, with the answer given, so
    // that a run without a window can say what it was asked (none: silent).
    using UnattendedReport = std::function<void(const PromptRecord &)>;
    void setUnattendedReport(UnattendedReport report);

    // A message box: text, style (MB_ bits), caption (empty: the
    // application's name). Returns the answer id (IDOK, IDYES, ...).
    int messageBox(const QString &text, std::uint32_t style = 0, const QString &caption = QString(),
                   QWidget *owner = nullptr);

    // File dialogs. The filter is in the framework's form
    // "Name (*.a)|*.a|All Files (*.*)|*.*||". Empty answers mean cancelled.
    // A dialog given no folder (or only a file name) opens in the folder
    // last chosen in a dialog of the same filter (folder dialogs: the last
    // folder chosen), else in the user's documents folder; never in the
    // program's working folder.
    // A box with the caller's buttons; answers the pressed button's id.
    // Closing the window answers 2 when a button has id 2, else the default
    // id. Unattended it answers the same as closing.
    int customBox(const CustomBox &box, QWidget *owner = nullptr);

    QString getOpenFileName(QWidget *owner, const QString &caption, const QString &dir, const QString &filter);
    QStringList getOpenFileNames(QWidget *owner, const QString &caption, const QString &dir, const QString &filter);
    QString getSaveFileName(QWidget *owner, const QString &caption, const QString &path, const QString &filter);
    QString getExistingDirectory(QWidget *owner, const QString &caption, const QString &dir);

    // True when every path names a regular file, a folder or nothing yet.
    // Otherwise tells the user that the named pipe, device or socket cannot
    // be used and returns false: opening one would wait for its other end
    // for good. The prompter's file dialogs check what was chosen with it,
    // and so does any file dialog of the program that takes a name itself,
    // before it closes.
    bool regularFilesOnly(const QStringList &paths, QWidget *owner);

    // Runs a dialog modally and returns its result (QDialog::Accepted or
    // Rejected, or the code passed to done()). A file dialog is run as the
    // prompter's own file dialogs are (useNameOnlyTypes).
    int runModal(QDialog &dialog);

    // Scripted answers, used in order of arrival.
    void pushAnswer(int id);
    // A message box answered `id` after `meanwhile` ran, as what happens
    // while the box is shown (another program's save, say).
    void pushAnswer(int id, std::function<void()> meanwhile);
    void pushFileAnswer(const QStringList &files); // an empty list: cancelled
    // The dialog is prepared by `fill` (for example to set controls) and
    // then ends with `result` without being shown.
    void pushModalAnswer(int result, std::function<void(QDialog &)> fill = {});
    int pendingAnswers() const;
    void clearAnswers();

    // Every prompt since the last clear (all modes).
    QList<PromptRecord> records() const;
    void clearRecords();

    // Called for a scripted prompt that has no answer queued.
    void setUnansweredHandler(std::function<void(const PromptRecord &)> handler);

    // The Qt filter of a framework filter ("A|*.a;*.b|B|*.c||" to
    // "A (*.a *.b);;B (*.c)").
    static QString qtFilter(const QString &frameworkFilter);

private:
    // The names a file or folder prompt answers: none when unattended, the
    // next scripted answer, or what show() returns on the UI thread; records
    // the prompt with IDOK, or IDCANCEL when no name came, and remembers the
    // chosen folder for the next dialog of its kind.
    // `given` is the caller's folder or proposed path; `show` gets the place
    // the dialog opens at.
    QStringList askFiles(PromptRecord &r, const QString &given,
                         const std::function<QStringList(const QString &)> &show);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The prompter of this process.
Prompter &prompter();

// Makes a file dialog Qt's widget-based one and lets it show the types and
// icons of files by their names alone: it never opens a file to list it, so
// a file whose reading blocks (a stalled network mount, /proc/kmsg) cannot
// freeze the program. Every file dialog of the prompter is made so.
void useNameOnlyTypes(QFileDialog &dialog);

// Gives every file-system model below `owner` (the model of a file-name
// box's completer, say) the icons and types of useNameOnlyTypes, so that a
// folder typed or browsed there is listed without opening a file. Call it
// before the models are asked for a folder's entries (before the owner is
// shown).
void useNameOnlyIcons(QObject &owner);

// The icon provider of those dialogs and models: icons and type names from
// file names alone. One for the process.
QAbstractFileIconProvider *nameOnlyIconProvider();

// The caption of a box that names none: the one the program set (its
// product title), else the application's display name. A program sets it
// instead of the display name, which the desktop would append to every
// window title, the main window's included.
QString defaultCaption();
void setDefaultCaption(const QString &caption);

// For tests: a scripted prompter for the scope; the mode and answers of the
// process prompter are restored at the end.
class ScriptedScope
{
public:
    ScriptedScope();
    ~ScriptedScope();
    ScriptedScope(const ScriptedScope &) = delete;
    ScriptedScope &operator=(const ScriptedScope &) = delete;
    Prompter &operator*() const { return prompter(); }
    Prompter *operator->() const { return &prompter(); }

private:
    Prompter::Mode m_previous;
    Prompter::UnattendedPolicy m_previousPolicy;
};

} // namespace alertpane
