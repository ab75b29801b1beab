/*
 * Supplies what the workflow pages and dialogs share: translated texts, icons, bar buttons,
 * message boxes, vault access and a watcher for user edits. Texts go through TSS_internal with the
 * fixed module name. Pictures come from ghLoadWfPngIconAsPerDPI; namedIcon caches the small ones,
 * and statusIcon draws on that cache. The bar button builders share barContent and put the command
 * into a callback, which enableBarButton later enables or disables. EditWatcher filters the events
 * of a window's widgets and connects one signal per kind of control.
 */
#include "modules/workflow/editor/wfcommon.h"

#include "controls/dpihelper.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>

namespace wfed {

namespace {
const QString kModule = QStringLiteral("Workflow");
const QString kTs = QStringLiteral("TS");
// Zero stands for "not set"; smallIconWidth() then answers 16.
int g_smallIconWidth = 0;
} // namespace

QString text(std::uint32_t id, const QString &englishDefault) { return TSS_internal(id, kTs, kModule, englishDefault); }

QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, section, kModule, englishDefault);
}

// The search resumes behind the inserted text, so a "%s" inside an argument stays as it is. With
// "%s: %s", a = "x%s" and b = "y", the second search starts at 3, finds the placeholder at 5 and
// gives "x%s: y". Arguments left at their default blank out the placeholders they meet.
QString format(QString pattern, const QString &a, const QString &b, const QString &c)
{
    const QString args[] = {a, b, c};
    int from = 0;
    for (const QString &arg : args) {
        const int at = pattern.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        pattern.replace(at, 2, arg);
        from = at + int(arg.size());
    }
    return pattern;
}

QString errorText(HRESULT hr) { return ErrCode(hr).moGetText(); }

int messageBox(const QString &message, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(message, style, QString(), owner);
}

QIcon namedIcon(const QString &resourceName)
{
    // UI thread only: the cache needs no lock.
    static QHash<QString, QIcon> icons;
    auto it = icons.constFind(resourceName);
    if (it != icons.constEnd())
        return *it;
    const QIcon icon = ghLoadWfPngIconAsPerDPI(resourceName, 3).icon();
    // A picture the icon library did not give is asked for again next time.
    if (!icon.isNull())
        icons.insert(resourceName, icon);
    return icon;
}

RefPtr<Lumo::UIObject> barContent(const QString &pictureName, const QString &text, QRgb colour, int weight)
{
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    RefPtr<Lumo::Icon> icon(
        new Lumo::Icon(ghLoadWfPngIconAsPerDPI(pictureName, 3), size, size, true, 0, 0, false, 0, QString(), 3, 0));
    RefPtr<Lumo::Text> label(new Lumo::Text(text, colour, nullptr, 0xFFFDC237, 0xFF8D8D8D, 0, 0, 14, weight, 0, 0,
                                            false, QStringLiteral("MS Shell Dlg")));
    return RefPtr<Lumo::UIObject>(new Lumo::Pair(icon, label, 3, false, 3));
}

RefPtr<Lumo::Button> barButton(int command, const QString &pictureName, const QString &text, QRgb colour, int weight)
{
    RefPtr<Lumo::Callback> click(new Lumo::Callback(command));
    return RefPtr<Lumo::Button>(
        new Lumo::Button(barContent(pictureName, text, colour, weight), click, text, 0, 0, 0, 0, false, 3));
}

RefPtr<CLumoButtonEx> barButtonEx(int command, const QString &pictureName, const QString &text, QRgb colour, int weight)
{
    RefPtr<Lumo::Callback> click(new Lumo::Callback(command));
    return RefPtr<CLumoButtonEx>(
        new CLumoButtonEx(barContent(pictureName, text, colour, weight), click, nullptr, text, -1, 25));
}

RefPtr<Lumo::FlatToolbar> pageToolbar()
{
    RefPtr<Lumo::FlatToolbar> bar(new Lumo::FlatToolbar(0, 0, 400, CDPIHelper::get()->getToolbarButtonSizeExp() + 4));
    bar->mvSetFillColour(kPageBackground);
    return bar;
}

// The enabled state lives in the button's callback, not in the button. A CLumoButtonEx gives it
// through ownCallback(), other buttons through moGetCallback().
void enableBarButton(QWidget *bar, Lumo::Button *button, bool enabled)
{
    auto *ex = dynamic_cast<CLumoButtonEx *>(button);
    const RefPtr<Lumo::Callback> click = ex ? RefPtr<Lumo::Callback>(ex->ownCallback()) : button->moGetCallback();
    // Without a callback there is nothing to grey; an unchanged state needs no repaint.
    if (!click || click->mbIsDisabled() == !enabled)
        return;
    click->setDisabled(!enabled);
    bar->update();
}

// Names are looked up in lower case, so the case of the caller's name does not matter. Image use 3
// goes through namedIcon's cache; other uses load the picture on each call.
QIcon statusIcon(const QString &iconName, unsigned imageUse)
{
    static const StatusIconNames names = buildStatusIconNames();
    const auto it = names.find(iconName.toLower());
    if (it == names.end() || it->second.isEmpty())
        return QIcon();
    return imageUse == 3 ? namedIcon(it->second) : ghLoadWfPngIconAsPerDPI(it->second, imageUse).icon();
}

QString statusIconName(int number)
{
    return number == 0 ? QStringLiteral("IDI_DEFAULT_STATUS_ICON") : QStringLiteral("IDI_STATUS_ICON%1").arg(number);
}

// A null vault is accepted and gives null, so workflowArea can pass its argument on unchecked.
SpMgr *spMgr(VaultInfo *vault, int index)
{
    return vault && vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(index) : nullptr;
}

SpWorkflow *workflowArea(VaultInfo *vault)
{
    SpMgr *mgr = spMgr(vault, 0);
    return mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
}

QString installFolder()
{
    // The machine hive only: a per-user value could point the program at
    // any library.
    Registry key;
    QString location;
    // A key that does not open, a missing value and an empty one all fall back to the program's
    // folder.
    if (!key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_READ, false)
        || !key.mbGetString(QStringLiteral("Location"), location) || location.isEmpty())
        location = QCoreApplication::applicationDirPath();
    if (!location.endsWith(QLatin1Char('/')))
        location += QLatin1Char('/');
    return location;
}

// kStrips and kFrom run in parallel from large to small, and the first threshold not above w wins.
// A width of 30 fails 56 to 32, meets 28 and gets bitmap 1137; below 20 the 16-pixel strip is
// used. Keep both arrays in the same order.
ToolbarStrip toolbarStripFor(int w)
{
    static const ToolbarStrip kStrips[] = {{1147, 56}, {1146, 48}, {1135, 40}, {1145, 36},
                                           {1134, 32}, {1137, 28}, {1133, 24}, {1132, 20}};
    static const int kFrom[] = {56, 48, 40, 36, 32, 28, 24, 20};
    for (int i = 0; i < 8; ++i)
        if (w >= kFrom[i])
            return kStrips[i];
    return {1131, 16};
}

int smallIconWidth() { return g_smallIconWidth > 0 ? g_smallIconWidth : 16; }

void setSmallIconWidth(int width) { g_smallIconWidth = width; }

// ---------------------------------------------------------------- EditWatcher

EditWatcher::EditWatcher(QWidget *root, std::function<void()> edited) : QObject(root), m_edited(std::move(edited))
{
    // findChildren goes down through all levels, so nested controls are taken up too. The watcher
    // is a child of the root and goes with it.
    mvWatch(root);
    for (QWidget *w : root->findChildren<QWidget *>())
        mvWatch(w);
}

void EditWatcher::mvWatch(QWidget *w)
{
    // The mark keeps a widget that is met twice from being connected twice, which would report one
    // edit twice. It sits on the widget itself, so a widget serves one EditWatcher.
    static const char *const kWatched = "wfedEditWatched";
    if (w->property(kWatched).toBool())
        return;
    w->setProperty(kWatched, true);
    // Children that show later are taken up when their parent hears of them.
    w->installEventFilter(this);
    const auto edited = [this] {
        if (m_edited)
            m_edited();
    };
    // Each signal below comes from the user's action only, or is taken only
    // while the control has the focus (the user is at it).
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        connect(line, &QLineEdit::textEdited, this, edited);
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
        // Setting the text clears the modified mark; typing sets it.
        connect(text, &QPlainTextEdit::modificationChanged, this, [edited](bool modified) {
            // The signal comes when the mark flips, so typing on reports nothing more until the
            // mark is cleared again.
            if (modified)
                edited();
        });
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // Unlike currentIndexChanged, activated is not sent when the program sets the index.
        connect(combo, &QComboBox::activated, this, edited);
    } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        // valueChanged also comes from setValue, hence the focus test.
        connect(spin, &QSpinBox::valueChanged, this, [spin, edited] {
            if (spin->hasFocus())
                edited();
        });
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        // A plain push button holds no value, so its click is no edit.
        if (button->isCheckable())
            connect(button, &QAbstractButton::clicked, this, edited);
    } else if (auto *list = qobject_cast<QListWidget *>(w)) {
        connect(list, &QListWidget::itemChanged, this, [list, edited] {
            if (list->hasFocus())
                edited();
        });
    } else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
        connect(tree, &QTreeWidget::itemChanged, this, [tree, edited] {
            if (tree->hasFocus())
                edited();
        });
    }
}

bool EditWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // ChildPolished comes once the child is fully constructed; at ChildAdded the casts in mvWatch
    // could not yet tell its class.
    if (event->type() == QEvent::ChildPolished) {
        auto *child = static_cast<QChildEvent *>(event)->child();
        if (child && child->isWidgetType()) {
            auto *w = static_cast<QWidget *>(child);
            mvWatch(w);
            for (QWidget *inner : w->findChildren<QWidget *>())
                mvWatch(inner);
        }
    }
    // The filter only listens; the event goes on to its widget.
    return QObject::eventFilter(watched, event);
}

} // namespace wfed
