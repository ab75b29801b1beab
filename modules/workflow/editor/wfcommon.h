#pragma once
// Small services the workflow module's nodes, editor and dialogs share: the
// module's translated texts, its icons, message boxes through the prompter
// and the error text of an HRESULT.

#include "platform/hresult.h"
#include "platform/refobj.h"
#include "shared/adminbase/lumobar.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;
class SpMgr;
class SpWorkflow;
class VaultInfo;

namespace wfed {

// Text `id` of sub-section "TS" of the module's string file "Workflow".
QString text(std::uint32_t id, const QString &englishDefault);
// Text `id` of another section of the string file (a dialog's own texts).
QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault);
// "%s" of a text replaced in order by the arguments.
QString format(QString pattern, const QString &a, const QString &b = QString(), const QString &c = QString());

QString errorText(HRESULT hr);
int messageBox(const QString &message, std::uint32_t style = 0, QWidget *owner = nullptr);

// A PNG of the icon library at the small size, loaded once for the life of
// the module.
QIcon namedIcon(const QString &resourceName);
// The picture of a state's icon name ("IDI_STATUS_ICON7") at an image use
// (3 small, 4 large); null when the name is not a status icon.
QIcon statusIcon(const QString &iconName, unsigned imageUse = 3);
// The name of status icon number n: 0 "IDI_DEFAULT_STATUS_ICON", else
// "IDI_STATUS_ICON" and n.
QString statusIconName(int number);

// The pages' background and the colour of the lines that set their lists apart.
constexpr QRgb kPageBackground = 0xFFFBFDFF;
constexpr QRgb kPageLine = 0xFFBAC9DB;

// The content of a bar button: the named picture of the icon library beside
// the text.
RefPtr<Lumo::UIObject> barContent(const QString &pictureName, const QString &text, QRgb colour, int weight = 400);
// A button of a page's header bar: the named picture of the icon library
// beside the text; its click posts the command to the bar's window.
RefPtr<Lumo::Button> barButton(int command, const QString &pictureName, const QString &text, QRgb colour,
                               int weight = 400);
// The same as a button that can carry a menu behind a drop-down arrow.
RefPtr<CLumoButtonEx> barButtonEx(int command, const QString &pictureName, const QString &text, QRgb colour,
                                  int weight = 400);
// A page's toolbar across its top, as high as a toolbar button plus 4 and
// filled with the page's background; its items go into the ">>" menu when
// the page is too narrow for them.
RefPtr<Lumo::FlatToolbar> pageToolbar();
// Shows a bar button as enabled or greyed (a greyed one takes no click) and
// repaints the bar when that changes.
void enableBarButton(QWidget *bar, Lumo::Button *button, bool enabled);

// The vault's first data-access manager's workflow area; null when the vault
// is not logged in or the manager does not offer it.
SpWorkflow *workflowArea(VaultInfo *vault);
SpMgr *spMgr(VaultInfo *vault, int index = 0);

// The folder of the history library: "Location" of the machine product key,
// else the program folder; always with a trailing separator.
QString installFolder();

// The toolbar strip for the system's small-icon width: its bitmap number and
// button size (a strip of eight square buttons).
struct ToolbarStrip
{
    int bitmapId;
    int buttonSize;
};
ToolbarStrip toolbarStripFor(int smallIconWidth);
// The small-icon width the toolbar is chosen by (tests set it; 0 resets to
// the system's, 16 at 96 DPI).
int smallIconWidth();
void setSmallIconWidth(int width);

// Tells when the user changes a control inside a window: text typed, a box
// ticked, an entry picked, a value spun, a row of a list or tree changed.
// Controls the window adds later (condition rows) are watched as they show.
// Values the program puts into the controls do not count.
class EditWatcher : public QObject
{
public:
    EditWatcher(QWidget *root, std::function<void()> edited);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mvWatch(QWidget *widget);
    std::function<void()> m_edited;
};

// Calls the hook for every event the object receives; the hook answers
// true to stop the event there.
class EventHook : public QObject
{
public:
    EventHook(QObject *parent, std::function<bool(QObject *, QEvent *)> hook) : QObject(parent), m_hook(std::move(hook))
    {}
    bool eventFilter(QObject *watched, QEvent *event) override { return m_hook(watched, event); }

private:
    std::function<bool(QObject *, QEvent *)> m_hook;
};

} // namespace wfed
