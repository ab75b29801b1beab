/*
 * Lets dialogs work on their controls by number and opens the help pages. setControlId stores the
 * number on a widget and findControl searches for it; StrWnd remembers its dialog in mbInitStrWnd,
 * and its control methods reach their widgets through mpoGetCtrl and that search. A help request
 * goes through mzbShowHelp, which finds the page by topic and hands it to the opener, the
 * desktop's browser or the program's own window. F1 is turned into a click on the nearest Help
 * button.
 */
#include "outside/wordhall/strwnd.h"

#include "outside/wordhall/helpstate.h"
#include "outside/wordhall/helptopics.h"
#include "outside/wordhall/wordhall.h"

#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/textlength.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// The number is a dynamic property, so any widget class can carry one without being derived from;
// setControlId and the code that reads the number have to use this same name.
constexpr char kControlIdProperty[] = "hsControlId";

QString &helpFolder() { return hs::help::sharedFolder(); }

// Whether the desktop has a program for web pages. The desktop's opener
// starts even when nothing can show an HTML page and then fails out of
// sight, so its start says nothing: the handler of "text/html" is asked.
bool desktopHasBrowser()
{
    if (!qEnvironmentVariableIsEmpty("BROWSER"))
        return true;
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return false;
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    constexpr int kQueryTimeoutMs = 5000;
    // A query that hangs counts as no browser after five seconds. The second wait lets the killed
    // process end before QProcess is destroyed.
    if (!process.waitForFinished(kQueryTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

// The program's own help window: the shipped HTML pages in a text browser,
// for a desktop without a web browser. One window serves every page, of
// every library of the process.
QWidget *helpWindow() { return qobject_cast<QWidget *>(hs::help::sharedWindow().data()); }

// Shows a local page in the one help window, making the window at the first call and reusing it
// until it is closed. Returns false for a web address or a missing file, before any window
// appears.
bool showInHelpWindow(const QUrl &url)
{
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return false;
    QWidget *window = helpWindow();
    QTextBrowser *browser = nullptr;
    if (window) {
        browser = window->findChild<QTextBrowser *>();
    } else {
        window = new QWidget(nullptr, Qt::Window);
        // Closing deletes the window; the shared QPointer then turns null by itself and the next
        // page makes a new window.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(QStringLiteral("HelpWindow"));
        window->setWindowTitle(QStringLiteral("Help"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        browser = new QTextBrowser(window);
        // Links between the pages stay in the window; links to the web go
        // to the desktop.
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser);
        window->resize(760, 560);
        hs::help::sharedWindow() = window;
    }
    if (!browser)
        return false;
    browser->setSource(url);
    // Opened from a modal dialog (the about box's "Legal Notices..."), a
    // plain window would be blocked by that dialog: no scrolling, no links,
    // no closing until the dialog closes. It is then modal itself, above the
    // dialog; opened from the main window it stays an ordinary window.
    QWidget *modal = QApplication::activeModalWidget();
    const Qt::WindowModality modality = modal && modal != window ? Qt::ApplicationModal : Qt::NonModal;
    if (window->windowModality() != modality) {
        // The modality of a shown window changes only when it is shown again.
        window->hide();
        window->setWindowModality(modality);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

// The opener a test set, else the desktop's browser or the help window.
bool openHelpUrl(const QUrl &url)
{
    const std::function<bool(const QUrl &)> &opener = hs::help::sharedOpener();
    return opener ? opener(url) : StrWnd::mbOpenHelpPage(url);
}

QString textOf(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *e = qobject_cast<QPlainTextEdit *>(w))
        return e->toPlainText();
    if (auto *e = qobject_cast<QTextEdit *>(w))
        return e->toPlainText();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    return w->property("text").toString();
}

// Sets the caption of the controls that show one (buttons, labels, group
// boxes); edit contents are left alone.
bool setCaption(QWidget *w, const QString &text)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else
        return false;
    return true;
}

void tell(QWidget *owner, const QString &text)
{
    alertpane::prompter().messageBox(text, MB_OK | MB_ICONEXCLAMATION, QString(), owner);
}

} // namespace

void setControlId(QWidget *widget, int id)
{
    // An invalid QVariant removes the dynamic property, so that id 0 and no id are the same to
    // controlId.
    if (widget)
        widget->setProperty(kControlIdProperty, id == 0 ? QVariant() : QVariant(id));
}

int controlId(const QWidget *widget) { return widget ? widget->property(kControlIdProperty).toInt() : 0; }

QWidget *findControl(QWidget *parent, int id)
{
    // Id 0 is refused first, since every widget without a number reads as 0 and would match.
    if (!parent || id == 0)
        return nullptr;
    if (controlId(parent) == id)
        return parent;
    const auto children = parent->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (controlId(child) == id)
            return child;
    }
    return nullptr;
}

// Walks the menu and its submenus with the same section and file. An action's data holds its
// command number; separators and actions with no number or with 0 keep their text.
bool gbTranslateMenu(QMenu *menu, const QString &section, const QString &file, bool)
{
    if (!menu)
        return false;
    const auto actions = menu->actions();
    for (QAction *action : actions) {
        if (QMenu *sub = action->menu()) {
            gbTranslateMenu(sub, section, file, false);
            continue;
        }
        bool ok = false;
        const uint id = action->data().toUInt(&ok);
        if (ok && id != 0 && !action->isSeparator())
            action->setText(TSS_internal(id, section, file, action->text()));
    }
    return true;
}

StrWnd::StrWnd() = default;

StrWnd::~StrWnd() = default;

// Keeps dialog and name for the later calls, then replaces the captions of the numbered controls.
// With an empty name the captions stay, and mvRegPos later has no key to use and returns.
bool StrWnd::mbInitStrWnd(QWidget *dialog, const QString &dialogName, bool, const QString &, const QString &,
                          const QString &)
{
    if (!dialog)
        return false;
    m_wnd = dialog;
    m_name = dialogName;
    if (dialogName.isEmpty())
        return true;
    const auto children = dialog->findChildren<QWidget *>();
    for (QWidget *child : children) {
        const int id = controlId(child);
        if (id > 0)
            setCaption(child, TSS_internal(std::uint32_t(id), dialogName, QString(), textOf(child)));
    }
    return true;
}

QWidget *StrWnd::mpoGetCtrl(int id) const { return findControl(m_wnd, id); }

// Records where the control is and how large the dialog is now, the starting point for
// mvUpdateFixedCtrls. A second call for the same id replaces the record, so call it while the
// dialog has the layout that the anchors start from.
void StrWnd::mvFixCtrl(int id, int anchor)
{
    QWidget *ctrl = mpoGetCtrl(id);
    if (!ctrl || !m_wnd)
        return;
    for (Fixed &f : m_fixed) {
        if (f.id == id) {
            f = Fixed {id, anchor, ctrl->geometry(), m_wnd->size()};
            return;
        }
    }
    m_fixed.append(Fixed {id, anchor, ctrl->geometry(), m_wnd->size()});
}

// Geometry is relative to each widget's parent, so the two controls line up when they share one.
// sameWidth copies the width too, and keepY leaves the control at its height in the dialog.
void StrWnd::mvHorizAlignCtrl(int id, int toId, int sameWidth, int keepY)
{
    QWidget *ctrl = mpoGetCtrl(id);
    QWidget *to = mpoGetCtrl(toId);
    if (!ctrl || !to)
        return;
    QRect r = ctrl->geometry();
    const QRect target = to->geometry();
    r.moveLeft(target.left());
    if (sameWidth)
        r.setWidth(target.width());
    if (!keepY)
        r.moveTop(target.top());
    ctrl->setGeometry(r);
}

// Saves or restores the dialog's place as 16 bytes: left, top, right and bottom as little-endian
// 32-bit numbers. A value that is absent, of another size or out of range leaves the dialog where
// it is.
void StrWnd::mvRegPos(const QString &valueName, bool save)
{
    if (!m_wnd || m_name.isEmpty())
        return;
    const QString keyPath = QString::fromUtf16(hs::kProductRootKey) + QLatin1Char('\\') + m_name;
    Registry key;
    if (save) {
        if (!key.mbOpen(HKEY_CURRENT_USER, keyPath, KEY_READ | KEY_WRITE, true))
            return;
        const QRect g = m_wnd->geometry();
        QByteArray bytes(16, Qt::Uninitialized);
        // Right and bottom are one past the last pixel, unlike QRect::right(): a dialog at 100, 50
        // of 400 by 300 is saved as 100, 50, 500, 350, and the subtraction on loading gives 400 by
        // 300 again.
        const qint32 v[4] = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        for (int i = 0; i < 4; ++i)
            qToLittleEndian<qint32>(v[i], bytes.data() + 4 * i);
        key.mbSetBinary(valueName, bytes);
        return;
    }
    QByteArray bytes;
    if (!key.mbOpen(HKEY_CURRENT_USER, keyPath, KEY_READ, false) || !key.mbGetBinary(valueName, bytes)
        || bytes.size() != 16)
        return;
    qint32 v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = qFromLittleEndian<qint32>(bytes.constData() + 4 * i);
    const QRect r(QPoint(v[0], v[1]), QSize(v[2] - v[0], v[3] - v[1]));
    if (r.width() <= 0 || r.height() <= 0 || r.width() > 20000 || r.height() > 20000)
        return;
    // A place whose centre is on no present screen, such as that of a monitor since unplugged, is
    // not restored.
    const QScreen *screen = QGuiApplication::screenAt(r.center());
    if (!screen)
        return;
    // A place wider or taller than the screen's free area (saved on a larger
    // screen, or by a dialog that once grew too wide) is fitted into it, so
    // that no dialog opens with its buttons off the screen.
    const QRect free = screen->availableGeometry();
    // On a free area of 1920 by 1040 at 0, 0, a saved width of 2200 becomes 1920 and starts at 0;
    // a dialog 400 wide at 1700 moves to 1520. The size is bounded first because std::clamp needs
    // a lower limit not above the upper one.
    QRect fitted(r.topLeft(), r.size().boundedTo(free.size()));
    fitted.moveLeft(std::clamp(fitted.left(), free.left(), free.left() + free.width() - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), free.top(), free.top() + free.height() - fitted.height()));
    m_wnd->setGeometry(fitted);
}

// Places each recorded control from its starting geometry and the dialog's growth since then, not
// from where it is now, so repeated resizing adds up no error. A dialog below the minimum is laid
// out as if it had the minimum size.
void StrWnd::mvUpdateFixedCtrls(int minWidth, int minHeight)
{
    if (!m_wnd)
        return;
    const int width = qMax(m_wnd->width(), minWidth);
    const int height = qMax(m_wnd->height(), minHeight);
    for (const Fixed &f : m_fixed) {
        QWidget *ctrl = mpoGetCtrl(f.id);
        if (!ctrl)
            continue;
        const int dx = width - f.dialogStart.width();
        const int dy = height - f.dialogStart.height();
        // Exclusive right and bottom edges, as distances to the dialog's edges.
        int left = f.start.x();
        int right = f.start.x() + f.start.width();
        int top = f.start.y();
        int bottom = f.start.y() + f.start.height();
        // Take a control from 10 to 110 in a dialog grown by 50: with afRight alone it moves to 60
        // to 160, with afLeft as well it stretches to 10 to 160, and without afRight it stays. The
        // vertical pair works the same way.
        if (f.anchor & afRight) {
            right += dx;
            if (!(f.anchor & afLeft))
                left += dx;
        }
        if (f.anchor & afBottom) {
            bottom += dy;
            if (!(f.anchor & afTop))
                top += dy;
        }
        ctrl->setGeometry(left, top, qMax(0, right - left), qMax(0, bottom - top));
    }
}

// Reads the control's text into out, or tells the user what is wrong, sets the focus there and
// returns false with out unchanged. A check of -1 allows an empty text, a maxLength of -1 any
// length. An unknown id fails without a message.
bool StrWnd::mbGetCtrlText(int id, int check, int maxLength, QString &out)
{
    QWidget *ctrl = mpoGetCtrl(id);
    if (!ctrl)
        return false;
    const QString text = textOf(ctrl);
    if (check != -1 && text.trimmed().isEmpty()) {
        tell(m_wnd,
             TSS_internal(1, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                          QStringLiteral("Please enter a value.")));
        ctrl->setFocus();
        return false;
    }
    if (maxLength != -1 && hs::characterCount(text) > maxLength) {
        tell(m_wnd,
             hs::format(TSS_internal(2, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                     QStringLiteral("Please enter no more than %d characters.")),
                        maxLength));
        ctrl->setFocus();
        return false;
    }
    out = text;
    return true;
}

// Accepts a whole number within int and within the limits that are switched on; anything else, an
// empty box included, brings a message, the focus and false, with out unchanged.
bool StrWnd::mbGetEditInt(int id, int lower, int upper, bool checkLower, bool checkUpper, int &out)
{
    QWidget *ctrl = mpoGetCtrl(id);
    if (!ctrl)
        return false;
    bool ok = false;
    // Read as 64 bits, so 3000000000 parses and then fails the range test; past that test the cast
    // to int at the end loses nothing.
    const qlonglong value = textOf(ctrl).trimmed().toLongLong(&ok);
    if (ok)
        ok = value >= INT_MIN && value <= INT_MAX && (!checkLower || value >= lower) && (!checkUpper || value <= upper);
    if (!ok) {
        QString text;
        if (checkLower && checkUpper)
            text = hs::format(TSS_internal(3, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                           QStringLiteral("Please enter a whole number between %d and %d.")),
                              lower, upper);
        else if (checkLower)
            text = hs::format(TSS_internal(4, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                           QStringLiteral("Please enter a whole number not below %d.")),
                              lower);
        else if (checkUpper)
            text = hs::format(TSS_internal(5, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                           QStringLiteral("Please enter a whole number not above %d.")),
                              upper);
        else
            text = TSS_internal(6, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                QStringLiteral("Please enter a whole number."));
        tell(m_wnd, text);
        ctrl->setFocus();
        return false;
    }
    out = int(value);
    return true;
}

bool StrWnd::mbGetEditDouble(int id, double lower, double upper, bool checkLower, bool checkUpper, double &out)
{
    QWidget *ctrl = mpoGetCtrl(id);
    if (!ctrl)
        return false;
    bool ok = false;
    // The C locale takes the point as decimal sign whatever the user's system uses, so 1.5 means
    // the same everywhere.
    const double value = QLocale::c().toDouble(textOf(ctrl).trimmed(), &ok);
    // Infinity and not-a-number can come out of the parse as valid; with no limit checked only
    // isfinite stops them.
    if (ok)
        ok = std::isfinite(value) && (!checkLower || value >= lower) && (!checkUpper || value <= upper);
    if (!ok) {
        const QString low = QString::number(lower), high = QString::number(upper);
        QString text;
        if (checkLower && checkUpper)
            text = hs::format(TSS_internal(7, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                           QStringLiteral("Please enter a number between %s and %s.")),
                              low, high);
        else if (checkLower)
            text = hs::format(TSS_internal(8, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                           QStringLiteral("Please enter a number not below %s.")),
                              low);
        else if (checkUpper)
            text = hs::format(TSS_internal(9, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                           QStringLiteral("Please enter a number not above %s.")),
                              high);
        else
            text = TSS_internal(10, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                QStringLiteral("Please enter a number."));
        tell(m_wnd, text);
        ctrl->setFocus();
        return false;
    }
    out = value;
    return true;
}

bool StrWnd::mbEnableCtrl(int id, bool enable)
{
    QWidget *ctrl = mpoGetCtrl(id);
    if (!ctrl)
        return false;
    ctrl->setEnabled(enable);
    return true;
}

bool StrWnd::mbShowCtrl(int id, bool show)
{
    QWidget *ctrl = mpoGetCtrl(id);
    if (!ctrl)
        return false;
    ctrl->setVisible(show);
    return true;
}

QString StrWnd::moHelpFolder()
{
    const QString folder = helpFolder();
    return folder.isEmpty() ? hs::programFolder() + QStringLiteral("/help") : folder;
}

namespace {

// A help file or topic name that would lead out of the help folder.
bool unsafeHelpName(const QString &part)
{
    return part.contains(QLatin1Char('/')) || part.contains(QLatin1Char('\\')) || part.contains(QStringLiteral(".."))
        || part.contains(QChar(0));
}

} // namespace

// Gives the full path of the topic's page, or an empty string when a name is refused, the table
// has no page or the file is absent. "General" of "Helmstead" is looked for as
// "Helmstead/General.html" below folder.
QString StrWnd::moResolveHelpPage(const QString &folder, const QString &topic, const QString &helpFile)
{
    // Topic and file names come from callers' constants; refuse anything that
    // would leave the help folder.
    if (folder.isEmpty() || unsafeHelpName(topic) || unsafeHelpName(helpFile))
        return QString();
    const QString relative = hs::help::pageOf(helpFile, topic);
    if (relative.isEmpty())
        return QString();
    const QString page = folder + QLatin1Char('/') + relative;
    return QFileInfo(page).isFile() ? page : QString();
}

// The module's own index comes before the general one, which is still tried when the module's name
// is refused.
QString StrWnd::moHelpIndexPage(const QString &folder, const QString &helpFile)
{
    if (folder.isEmpty())
        return QString();
    QStringList candidates;
    if (!helpFile.isEmpty() && !unsafeHelpName(helpFile))
        candidates << folder + QLatin1Char('/') + helpFile + QStringLiteral("/index.html");
    candidates << folder + QStringLiteral("/index.html");
    for (const QString &page : std::as_const(candidates))
        if (QFileInfo(page).isFile())
            return page;
    return QString();
}

// Returns true only when the topic's own page was opened; a missing folder, page or index, and an
// opener that fails, end in a ComError with a text for the user, even when the index was shown in
// place of the page. Callers have to catch it, as mbShowHelpOrTell does.
bool StrWnd::mzbShowHelp(QWidget *, const QString &topic, const QString &helpFile, int)
{
    constexpr HRESULT kFileNotFound = HRESULT(0x80070002u);
    constexpr HRESULT kPathNotFound = HRESULT(0x80070003u);
    const QString folder = moHelpFolder();
    if (!QFileInfo(folder).isDir())
        throw ComError(
            kPathNotFound,
            hs::format(
                TSS_internal(
                    11, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                    QStringLiteral("The help folder \"%s\" is missing. Reinstall the program to restore its help.")),
                QDir::toNativeSeparators(folder)));
    const auto open = [](const QString &page) {
        if (!openHelpUrl(QUrl::fromLocalFile(page)))
            throw ComError(E_FAIL,
                           hs::format(TSS_internal(12, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                                   QStringLiteral("The help page \"%s\" could not be opened.")),
                                      QDir::toNativeSeparators(page)));
    };
    const QString page = moResolveHelpPage(folder, topic, helpFile);
    if (!page.isEmpty()) {
        open(page);
        return true;
    }
    // A topic without its page (or a page missing from the folder) opens the
    // index, and the user is told that the page is missing.
    const QString index = moHelpIndexPage(folder, helpFile);
    const QString name = helpFile.isEmpty() ? topic : helpFile + QLatin1Char('/') + topic;
    if (index.isEmpty())
        throw ComError(kFileNotFound,
                       hs::format(TSS_internal(13, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                               QStringLiteral("There is no help page for \"%s\" in \"%s\".")),
                                  name, QDir::toNativeSeparators(folder)));
    // The index opens before the throw, so the message speaks of something already shown; if the
    // index cannot be opened, the error from open() is reported instead.
    open(index);
    throw ComError(kFileNotFound,
                   hs::format(TSS_internal(14, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                           QStringLiteral("There is no help page for \"%s\". The help index is "
                                                          "shown instead.")),
                              name));
}

bool StrWnd::mbShowHelpOrTell(QWidget *owner, const QString &topic, const QString &helpFile)
{
    try {
        return mzbShowHelp(owner, topic, helpFile, 0);
    } catch (const ComError &error) {
        QString text = error.description();
        if (text.isEmpty())
            text = ErrCode(error.error()).moGetText();
        alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR, QString(), owner);
        return false;
    }
}

namespace {

// F1 presses the Help button nearest to the control that has the focus:
// the button of its dialog or of its view. Where there is none the key goes
// on (the main windows give it their own help command). A shortcut of the
// window does not take the key first when such a button exists.
class HelpKeyFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    // Installed on the application, it sees the events of every object there. It returns true only
    // for a plain F1 that has a Help button; everything else goes on untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // The type is tested before the cast to QKeyEvent, and isWidgetType before the cast to
        // QWidget, as key events also pass through window objects that are no widgets.
        if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        // The search stops below a main window: its Help buttons belong to
        // its views, and the key in its tree or bars is its help command.
        QAbstractButton *help = nullptr;
        // Climbs from the widget to its window and takes the first level that has a Help button
        // below it, so a view's own button is found before that of the dialog around it.
        for (auto *w = static_cast<QWidget *>(watched); w && !help; w = w->isWindow() ? nullptr : w->parentWidget()) {
            if (qobject_cast<QMainWindow *>(w))
                break;
            help = StrWnd::mpoHelpButton(w);
        }
        if (!help)
            return false;
        if (type == QEvent::ShortcutOverride) {
            event->accept(); // the key press comes, to this filter
            return true;
        }
        // The true after the click keeps the key from going on to the parent widget, where it
        // would press the button again.
        help->click();
        return true;
    }
};

} // namespace

// Finds the first enabled, visible Help button below window, or null. One sign is enough: the
// number, the caption without its mnemonic ("&Help" reads as "Help") or the help role in a button
// box, so a translated button is still found by number or role.
QAbstractButton *StrWnd::mpoHelpButton(QWidget *window)
{
    if (!window)
        return nullptr;
    constexpr int kIdHelp = 57671;
    constexpr int kIdHelpShort = 9;
    const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        // isVisibleTo asks whether the button would show along with the window; the last test
        // leaves out buttons of dialogs that are children of this one.
        if (!button->isVisibleTo(window) || !button->isEnabled() || button->window() != window->window())
            continue;
        const int id = button->property(kControlIdProperty).toInt();
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        auto *box = qobject_cast<QDialogButtonBox *>(button->parentWidget());
        if (id == kIdHelp || id == kIdHelpShort || text.trimmed() == QLatin1String("Help")
            || (box && box->buttonRole(button) == QDialogButtonBox::HelpRole))
            return button;
    }
    return nullptr;
}

// Installs one filter, owned by the application. When the application goes, the filter goes too
// and the QPointer turns null, so a later application gets its own.
void StrWnd::mvInstallHelpKey()
{
    static QPointer<QObject> installed;
    if (installed || !qApp)
        return;
    installed = new HelpKeyFilter(qApp);
    qApp->installEventFilter(installed);
}

void StrWnd::mvSetHelpFolder(const QString &folder) { helpFolder() = folder; }

// An empty function brings back mbOpenHelpPage as the opener.
void StrWnd::mvSetHelpOpener(std::function<bool(const QUrl &)> opener) { hs::help::sharedOpener() = std::move(opener); }

// Falls back to the help window when there is no browser or the desktop refuses the page; that
// window takes only local files that exist, so a web address can still end in false.
bool StrWnd::mbOpenHelpPage(const QUrl &page)
{
    if (desktopHasBrowser() && QDesktopServices::openUrl(page))
        return true;
    return showInHelpWindow(page);
}

QWidget *StrWnd::mpoHelpWindow() { return helpWindow(); }
