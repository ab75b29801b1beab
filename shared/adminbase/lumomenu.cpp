/*
 * Turns a list of entries with callbacks into a Qt popup menu and runs the callback of the chosen
 * one. A click makes CallbackMenu build a new PopupMenu, with the sub-menus built before the menu
 * that holds them; this measures the items and creates the QMenu. Showing it yields a command
 * number, and mvRunCommand walks the entries again to find the callback for that number. The
 * numbering in fillPopup and the counting in miGetItemCount and mvRunCommand must therefore agree,
 * or a choice would run the wrong entry.
 */
#include "shared/adminbase/lumomenu.h"

#include "controls/dpihelper.h"
#include "shared/adminbase/lumomenustyle.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/ui/iconcache.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace Lumo {

namespace {

// The reference text whose width is the widest an item text may be.
const QString kReferenceText = QStringLiteral("QnQnQnQnQWQnQnQnQnQWQnQnQnQnQWQnQnQnQnQWQnQnQnQnQWQnQnQnQnQWQQQQ...");
// Shared by all menus of the process; a negative value means not measured yet.
int g_maxTextWidth = -1;

// A function-local static exists from its first use, so a runner can be set at any point of
// program start.
CallbackMenu::Runner &runnerSlot()
{
    static CallbackMenu::Runner runner;
    return runner;
}

QFont menuFont() { return QApplication::font("QMenu"); }

// Dynamic property of the menu's actions: the index of the item they show.
constexpr char kItemIndexProperty[] = "lumoItemIndex";

} // namespace

// ---------------------------------------------------------------- PopupMenu

PopupMenu::PopupMenu() : m_font(menuFont()) {}
// The QPointer does not delete its target. The menu goes here, while m_style still exists; if a
// parent window deleted it earlier, the pointer is null and nothing happens.
PopupMenu::~PopupMenu() { delete m_menu.data(); }

QMenu *PopupMenu::menu() const { return m_menu.data(); }

int PopupMenu::siMaxTextWidth(const QFontMetrics &fm)
{
    if (g_maxTextWidth < 0)
        g_maxTextWidth = fm.horizontalAdvance(kReferenceText);
    return g_maxTextWidth;
}

void PopupMenu::spvResetMaxTextWidth() { g_maxTextWidth = -1; }

// Grows a prefix in steps of 10 characters, from 70 up to at most 200, until it reaches maxWidth,
// then drops characters until prefix and dots fit. With 300 characters and dots of 10 pixels each
// and a maxWidth of 1000, n goes from 70 to 100 and keep falls from 99 to 97, as 970 + 30 fits. If
// no character fits, the dots are returned alone, even when they are wider than maxWidth.
QString PopupMenu::soShortenText(const QString &text, const QFontMetrics &fm, int maxWidth)
{
    if (fm.horizontalAdvance(text) <= maxWidth)
        return text;
    const int length = int(text.size());
    const int bound = std::min(length, 200);
    int n = std::min(length, 70);
    while (fm.horizontalAdvance(text.left(n)) < maxWidth && n < bound)
        n = std::min(n + 10, bound);
    const QString dots = QStringLiteral("...");
    int keep = n - 1;
    while (keep > 0 && fm.horizontalAdvance(text.left(keep) + dots) > maxWidth)
        --keep;
    return text.left(std::max(keep, 0)) + dots;
}

void PopupMenu::mvCalcSizes()
{
    CDPIHelper *dpi = CDPIHelper::get();
    const QFontMetrics fm(m_font);
    QFont bold = m_font;
    bold.setBold(true);
    const int maxWidth = siMaxTextWidth(fm);
    int width = 0;
    for (PopupMenuItem &item : m_items) {
        if (!item.text.isEmpty())
            item.text = soShortenText(item.text, fm, maxWidth);
        m_largestImage = std::max(m_largestImage, item.imageSize);
        // The default entry is drawn in bold, so it has to be measured in bold too.
        const int textWidth = (item.flags & MF_DEFAULT) ? QFontMetrics(bold).horizontalAdvance(item.text)
                                                        : fm.horizontalAdvance(item.text);
        width = std::max(width, textWidth + m_largestImage);
        if (item.subMenu)
            width += dpi->scaleX(10) + 4;
    }
    width += dpi->scaleX(6) + dpi->scaleX(1) + 4;
    // Images of 16 pixels give 6 here; MeasureItem raises a text item to the menu bar height where
    // that is larger.
    m_itemHeight = m_largestImage - 10;
    if (m_minItemWidth > 0)
        width = std::max(width, m_minItemWidth);
    m_itemWidth = width;
}

QMenu *PopupMenu::mhCreatePopupMenu(QWidget *parent)
{
    mvCalcSizes();
    delete m_menu.data();
    // QMenu does not take ownership of its style, so this object keeps it and uses it again for
    // later menus.
    if (!m_style)
        m_style = makePopupMenuStyle(*this);
    m_menu = new QMenu(parent);
    m_menu->setStyle(m_style.get());
    m_menu->setFont(m_font);
    // Every separator is shown where it was added, also a leading one.
    m_menu->setSeparatorsCollapsible(false);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const PopupMenuItem &item = m_items.at(i);
        QAction *action = nullptr;
        if (item.text.isEmpty()) {
            // A sub-menu must have created its QMenu by now. One without entries has none and
            // becomes a plain action with its own command number.
            action = m_menu->addSeparator();
        } else if (item.subMenu && item.subMenu->menu()) {
            QMenu *sub = item.subMenu->menu();
            sub->setTitle(item.text);
            // addMenu returns the sub-menu's own action and leaves ownership of the sub-menu with
            // its PopupMenu. No command number is stored in that action.
            action = m_menu->addMenu(sub);
        } else {
            action = m_menu->addAction(item.text);
            action->setData(item.commandId);
        }
        // The data slot holds the command number, so the index needs a place of its own; itemOf
        // reads it back.
        action->setProperty(kItemIndexProperty, QVariant::fromValue(qlonglong(i)));
        if (item.text.isEmpty())
            continue;
        if (!item.icon.isNull())
            action->setIcon(item.icon.icon());
        // Only MF_GRAYED counts here; MF_DISABLED alone leaves the action enabled.
        action->setEnabled(!(item.flags & MF_GRAYED));
        if (item.flags & MF_DEFAULT) {
            QFont bold = m_font;
            bold.setBold(true);
            action->setFont(bold);
        }
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    return m_menu.data();
}

void PopupMenu::setMinimumItemWidth(int width)
{
    m_minItemWidth = width;
    if (m_menu) {
        // The menu measures its items again before it is next shown.
        QEvent relayout(QEvent::StyleChange);
        QCoreApplication::sendEvent(m_menu.data(), &relayout);
    }
}

QSize PopupMenu::MeasureItem(const PopupMenuItem &item) const
{
    return menuItemSize(item.text.isEmpty(), m_itemWidth, m_minItemWidth, m_itemHeight,
                        MenuMetrics::fromDpi(*CDPIHelper::get()));
}

void PopupMenu::DrawItem(QPainter &painter, const hs::Rect &r, const PopupMenuItem &item, bool selected, bool hotLit,
                         const QPalette &palette) const
{
    MenuItemLook look;
    look.text = item.text;
    look.icon = item.iconWidget.get();
    look.selected = selected;
    look.hotLit = hotLit;
    look.greyed = item.flags & MF_GRAYED;
    look.checked = item.flags & MF_CHECKED;
    look.hasSubMenu = item.subMenu != nullptr;
    QFont font = m_font;
    font.setBold(item.flags & MF_DEFAULT);
    drawMenuItem(painter, r, look, m_largestImage, font, MenuColours::fromPalette(palette),
                 MenuMetrics::fromDpi(*CDPIHelper::get()));
}

const PopupMenu::PopupMenuItem *PopupMenu::itemOf(const QAction *action) const
{
    // The indexes start at 0 in every menu, so an action from a sub-menu would match a wrong item
    // here if membership were not checked first.
    if (!action || !m_menu || !m_menu->actions().contains(action))
        return nullptr;
    bool ok = false;
    const qlonglong index = action->property(kItemIndexProperty).toLongLong(&ok);
    if (!ok || index < 0 || index >= m_items.size())
        return nullptr;
    return &m_items.at(qsizetype(index));
}

// ---------------------------------------------------------------- CallbackMenu

void CallbackMenu::setRunner(Runner runner) { runnerSlot() = std::move(runner); }

CallbackMenu::CallbackMenu(int commandId, int imageUse) : Callback(commandId) { m_imageUse = imageUse; }

CallbackMenu::~CallbackMenu() = default;

void CallbackMenu::mvAddItem(const QString &text, Callback *callback, const hs::IconHandle &icon, int iconId,
                             int extraFlags, int ownerValue, int imageSize, const QString &iconName)
{
    RefPtr<Item> item(new Item);
    item->m_text = text;
    item->m_callback = callback;
    item->m_icon = icon;
    item->m_iconId = iconId;
    item->m_iconName = iconName;
    item->m_extraFlags = extraFlags;
    item->m_ownerValue = ownerValue;
    item->m_imageUse = m_imageUse;
    // An entry with an icon name takes its size from the DPI helper, and the imageSize argument is
    // then ignored.
    item->m_imageSize =
        iconName.isEmpty() ? imageSize : CDPIHelper::get()->getDesiredBitmapImageSz(e_zefImageUseType(m_imageUse));
    m_entries.AddTail(item);
    // Separators are stored as entries but take no command number, so they are not counted.
    if (!text.isEmpty())
        ++m_textCount;
}

void CallbackMenu::mvClear()
{
    m_entries.RemoveAll();
    m_textCount = 0;
}

// Counts the numbers this menu uses up, nested menus included. It recurses through the entries, so
// a menu must not contain itself.
int CallbackMenu::miGetItemCount() const
{
    int count = m_textCount;
    for (const RefPtr<Item> &item : m_entries) {
        if (item->m_callback && item->m_callback->mbIsMenu())
            count += static_cast<const CallbackMenu *>(item->m_callback.get())->miGetItemCount();
    }
    return count;
}

// Numbers the entries from idBase + 1. For Open, Recent (holding A and B) and Close with idBase 0,
// Open gets 1, Recent 2, A and B get 3 and 4 from the nested build with idBase 2, and Close gets
// 5.
void CallbackMenu::fillPopup(PopupMenu &popup, int idBase)
{
    int k = idBase;
    for (const RefPtr<Item> &entry : m_entries) {
        PopupMenu::PopupMenuItem item;
        if (entry->m_text.isEmpty()) {
            item.flags = MF_SEPARATOR;
            popup.mvAddItem(std::move(item));
            continue;
        }
        item.text = entry->m_text;
        item.commandId = k + 1;
        item.flags = entry->m_extraFlags;
        item.ownerValue = entry->m_ownerValue;
        item.imageUse = entry->m_imageUse;
        const RefPtr<Callback> cb = entry->m_callback;
        // An entry without a callback has nothing to run and is shown greyed.
        if (!cb || cb->mbIsDisabled())
            item.flags |= MF_GRAYED | MF_DISABLED;
        if (cb && cb->mbIsMenu()) {
            auto *sub = static_cast<CallbackMenu *>(cb.get());
            sub->mhBuildMenu(nullptr, k + 1);
            // The sub-menu's callback keeps owning this popup and replaces it at its next build,
            // so the pointer serves the current showing only.
            item.subMenu = sub->popupMenu();
            item.flags |= MF_POPUP;
            k += sub->miGetItemCount();
        }
        k += 1;
        item.imageSize = entry->m_imageSize < 1 ? 16 : entry->m_imageSize;
        item.icon = entry->m_icon;
        // An icon given with the entry takes precedence; the id is looked up only when there is
        // none.
        if (item.icon.isNull() && entry->m_iconId != 0)
            item.icon = IconsManager::spoGetInstance()->mhGetIcon(WfIconID(entry->m_iconId), entry->m_iconName,
                                                                  unsigned(entry->m_imageUse));
        if (!item.icon.isNull()) {
            if (entry->m_iconId != 0)
                item.iconWidget = new Icon(item.icon, 0, 0, true, 0, 0, false, entry->m_iconId, entry->m_iconName,
                                           entry->m_imageUse, 0);
            else
                item.iconWidget =
                    new Icon(item.icon, item.imageSize, item.imageSize, true, 0, 0, false, 0, QString(), 3, 0);
        }
        popup.mvAddItem(std::move(item));
    }
}

QMenu *CallbackMenu::mhBuildMenu(QWidget *window, int idBase)
{
    if (m_entries.IsEmpty())
        return nullptr;
    // Replacing the popup also deletes the QMenu of the previous showing, so pointers to that menu
    // end here.
    m_popup = std::make_unique<PopupMenu>();
    fillPopup(*m_popup, idBase);
    return m_popup->mhCreatePopupMenu(window);
}

// Shows the menu and waits for the choice. A window that holds the mouse capture is told before
// the menu is built and again when it is over, on the empty path as well, and the chosen command
// runs only after that second message.
void CallbackMenu::mvOnClick(UIObject *source, int x, int y, QWidget *window, int a, int b)
{
    ++m_clicks;
    QWidget *capture = QWidget::mouseGrabber();
    if (capture)
        giSendWndMsg(capture, kMsgMenuStarts);
    QMenu *menu = mhBuildMenu(window, 0);
    if (!menu) {
        // Nothing to show; the capture holder still hears that the menu is over.
        if (capture)
            giSendWndMsg(capture, kMsgMenuEnded);
        return;
    }
    const hs::Rect r = source ? source->mvGetRect() : hs::Rect();
    // The menu opens at the source's bottom left corner, shifted by x and y, in window coordinates
    // until mapped to the screen.
    QPoint at(x + r.left, y + r.bottom);
    if (window)
        at = window->mapToGlobal(at);
    // Makes the menu nearly as wide as the widget it drops from: a source 120 wide asks for items
    // at least 110 wide. It comes after the build, so the menu has to lay itself out again.
    m_popup->setMinimumItemWidth(r.width() - 10);

    int result = 0;
    if (runnerSlot()) {
        result = runnerSlot()(*menu, at);
    } else if (QAction *chosen = menu->exec(at)) {
        // Numbers are unique across the whole menu tree, so the action's number is enough even
        // when it belongs to a sub-menu. A cancelled menu gives no action and leaves 0.
        result = chosen->data().toInt();
    }
    if (capture)
        giSendWndMsg(capture, kMsgMenuEnded);
    if (result > 0)
        mvRunCommand(source, x, y, window, a, b, result);
}

// Finds the callback by repeating fillPopup's numbering, with i as the current entry's number. In
// the Open, Recent (A, B), Close example, command 4 passes Open at 1, lies within Recent's range
// of 3 to 4, and goes to that sub-menu as command 2, which is B. A number that matches no entry
// does nothing.
void CallbackMenu::mvRunCommand(UIObject *source, int x, int y, QWidget *window, int a, int b, int command)
{
    int i = 1;
    for (const RefPtr<Item> &entry : m_entries) {
        if (entry->m_text.isEmpty())
            continue;
        const RefPtr<Callback> cb = entry->m_callback;
        int t = 0;
        if (cb) {
            if (command == i) {
                // Asked again at this point, because the state may have changed while the menu was
                // open.
                if (!cb->mbIsDisabled())
                    cb->mvOnClick(source, x, y, window, a, b);
                return;
            }
            if (cb->mbIsMenu()) {
                auto *sub = static_cast<CallbackMenu *>(cb.get());
                t = sub->miGetItemCount();
                if (command > i && command <= i + t) {
                    sub->mvRunCommand(source, x, y, window, a, b, command - i);
                    return;
                }
            }
        }
        // An entry without a callback still uses up its number, as it did when the menu was built.
        i += 1 + t;
    }
}

} // namespace Lumo
