/*
 * Collects menu entries in a list, turns the list into a Qt menu and paints the text entries
 * itself. The add calls resolve text and icon at once; building then measures the list, makes one
 * action per entry and tags it with the entry's index. The built menu reads the list and the
 * measured size back through a plain pointer, so the PopupMenu must outlive it and the list must
 * not change while it exists. Entries are therefore added, sorted and given icons before the
 * build.
 */
#include "shared/ui/popupmenu.h"

#include "controls/dpihelper.h"
#include "outside/wordhall/wordhall.h"
#include "platform/gditypes.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/ui/iconcache.h"
#include "shared/ui/wficonloader.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QtEndian>

namespace {

// A function-local static, made on first use, so one runner serves all menus of the process.
PopupMenu::Runner &runnerSlot()
{
    static PopupMenu::Runner runner;
    return runner;
}

// Size of the check mark drawn in place of an item's icon.
constexpr int kCheckMarkSize = 15;
// The text starts this far right of the picture room (see DrawItem).
constexpr int kTextInset = 4;
// Room at the right end of every item for the arrow of a sub-menu, as a
// menu gives its owner-drawn items.
constexpr int kArrowRoom = kCheckMarkSize;

// Gives every text item of a menu the size the PopupMenu measured, with the
// text's inset and the arrow's room added, so that no text is cut.
class PopupMenuStyle : public QProxyStyle
{
public:
    PopupMenuStyle(const PopupMenu *owner) : m_owner(owner) {}

    // Asked by QMenu during its layout, after mhCreatePopup has measured. A measured width of 124
    // gives 124 + 4 + 15 = 143 pixels; separators keep the size of the base style.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        if (type == CT_MenuItem) {
            const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            if (item && item->menuItemType != QStyleOptionMenuItem::Separator)
                return QSize(m_owner->itemWidth() + kTextInset + kArrowRoom, m_owner->itemHeight());
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

private:
    const PopupMenu *m_owner;
};

// The shown menu: separators are drawn by the style, every other item by the
// PopupMenu.
class PopupMenuWidget : public QMenu
{
public:
    PopupMenuWidget(const PopupMenu *owner, QWidget *parent) : QMenu(parent), m_owner(owner)
    {
        m_style = new PopupMenuStyle(owner);
        // QWidget::setStyle does not take ownership, so the parent link is what deletes the style
        // together with the menu.
        m_style->setParent(this);
        setStyle(m_style);
    }

protected:
    // Replaces QMenu's painting altogether: whatever is not drawn here does not appear, which is
    // why the sub-menu arrow is drawn by hand.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), palette().color(QPalette::Window));
        const QList<QAction *> list = actions();
        for (QAction *action : list) {
            const QRect rect = actionGeometry(action);
            if (!event->rect().intersects(rect))
                continue;
            // The index set by mhCreatePopup; -1 marks a separator. The range check below keeps an
            // index that does not fit the list from reaching at().
            const int index = action->property("hsItem").toInt();
            if (action->isSeparator() || index < 0 || index >= m_owner->items().size()) {
                QStyleOptionMenuItem opt;
                initStyleOption(&opt, action);
                opt.rect = rect;
                style()->drawControl(QStyle::CE_MenuItem, &opt, &p, this);
                continue;
            }
            const bool selected = action == activeAction();
            m_owner->DrawItem(p, rect, m_owner->items().at(index), selected);
            if (action->menu()) {
                // The arrow of an entry that opens a sub-menu, in the item's
                // text colour.
                QStyleOption arrow;
                arrow.initFrom(this);
                // Covers the last 15 pixels, the room the style added: in an item 143 wide the
                // arrow starts at 128, right of the measured text.
                arrow.rect = QRect(rect.x() + rect.width() - kArrowRoom, rect.y(), kArrowRoom, rect.height());
                const QColor ink = palette().color(selected ? QPalette::HighlightedText : QPalette::WindowText);
                // Three roles get the same colour, so the arrow matches the text whichever of them
                // the style paints with.
                for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                    arrow.palette.setColor(role, ink);
                style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, &p, this);
            }
        }
    }

private:
    const PopupMenu *m_owner;
    PopupMenuStyle *m_style;
};

} // namespace

// The image size is fixed here from the DPI helper and later decides both the text's start and the
// item width.
PopupMenu::PopupMenu()
    : m_section(QStringLiteral("PopupMenu"))
    , m_imageSize(CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon))
{}

PopupMenu::~PopupMenu() = default;

void PopupMenu::setRunner(Runner runner) { runnerSlot() = std::move(runner); }

void PopupMenu::mvInitStrings(const QString &section, const QString &module)
{
    m_section = section;
    m_module = module.isNull() ? QString(QLatin1String("")) : module;
}

// The add calls fetch their texts through this virtual, so a subclass can supply its own strings.
// The lookup uses the section and module of that moment, hence mvInitStrings has to run before
// items are added.
QString PopupMenu::moGetString(int id, const QString &defaultText) const
{
    return TSS_internal(std::uint32_t(id), m_section, m_module, defaultText);
}

// The other add overloads end here. An empty default text skips the lookup and leaves the text
// empty, which mhCreatePopup treats as a separator unless a sub-menu is attached.
void PopupMenu::mvAddItem(unsigned id, int stringId, const QString &defaultText, const hs::IconHandle &icon,
                          bool enabled, bool checked, int iconSize)
{
    Item item;
    item.id = id;
    item.text = defaultText.isEmpty() ? QString() : moGetString(stringId, defaultText);
    item.icon = icon;
    item.enabled = enabled;
    item.checked = checked;
    item.iconSize = iconSize;
    m_items.append(item);
}

void PopupMenu::mvAddItem(unsigned id, int stringId, const QString &defaultText, WfIconID iconId,
                          const QString &iconName, bool enabled, bool checked)
{
    const hs::IconHandle icon = IconsManager::spoGetInstance()->mhGetIcon(iconId, iconName, eImageSmallIcon);
    mvAddItem(id, stringId, defaultText, icon, enabled, checked, m_imageSize);
}

// The cache is keyed by id alone, so `iconSize` does not influence which picture is loaded; it
// only sets the size DrawItem scales it to.
void PopupMenu::mvAddItem(unsigned id, int stringId, const QString &defaultText, WfIconID iconId, bool enabled,
                          bool checked, int iconSize)
{
    IconsManager *manager = IconsManager::spoGetInstance();
    hs::IconHandle icon = manager->mhGetCachedIcon(iconId);
    if (icon.isNull()) {
        icon = isWfPngId(iconId) ? ghLoadWfPNGImageIcon(iconId, 0x8000, 0, 0) : ghLoadWfIcon(iconId, 1, 0x8000, 16, 16);
        // Stored for later items with the same id, which then skip loading.
        manager->mvCacheIcon(iconId, icon);
    }
    mvAddItem(id, stringId, defaultText, icon, enabled, checked, iconSize);
}

void PopupMenu::mvSetResourceHandle(ResourceHandle resources) { m_resources = std::move(resources); }

void PopupMenu::mvAddItem(unsigned id, int stringId, const QString &defaultText, unsigned iconResource, bool enabled,
                          bool checked, int iconSize, const QString &iconResourceName, const ResourceHandle &resources,
                          const hs::IconHandle &icon)
{
    hs::IconHandle shown = icon;
    // A given icon wins over every resource. With neither icon, number nor name, the item simply
    // has no picture.
    if (shown.isNull() && (iconResource != 0 || !iconResourceName.isEmpty())) {
        // The name is blanked when there is a number, so a loader never receives both.
        const QString name = iconResource != 0 ? QString() : iconResourceName;
        // Loaders need a real size, so 0 or less becomes the menu's image size. The item keeps the
        // original value, and DrawItem applies the same fallback.
        const int size = iconSize > 0 ? iconSize : m_imageSize;
        if (resources)
            shown = resources(iconResource, name, size);
        else if (m_resources)
            shown = m_resources(iconResource, name, size);
        else if (iconResource != 0)
            shown = ghLoadWfIcon(WfIconID(iconResource), 1, 0x8000, unsigned(size), size);
        else
            shown = ghLoadWfPngIconAsPerDPI(name, eImageSmallIcon);
    }
    mvAddItem(id, stringId, defaultText, shown, enabled, checked, iconSize);
}

// Empty text without a sub-menu is what makes an entry a separator; there is no separate flag.
void PopupMenu::mvAddSeparator()
{
    Item item;
    item.iconSize = 32;
    m_items.append(item);
}

void PopupMenu::mvAddSubMenu(PopupMenu *subMenu, int stringId, const QString &defaultText, WfIconID iconId,
                             const QString &iconName, bool enabled)
{
    mvAddItem(0, stringId, defaultText, iconId, iconName, true, false);
    // Relies on mvAddItem having appended the entry at the end of the list. The sub-menu is stored
    // as a bare pointer and must stay alive as long as this menu uses it.
    m_items.last().subMenu = subMenu;
    m_items.last().enabled = enabled;
}

void PopupMenu::mvAddSubMenu(PopupMenu *subMenu, int stringId, const QString &defaultText, WfIconID iconId,
                             bool enabled, int iconSize)
{
    mvAddItem(0, stringId, defaultText, iconId, true, false, iconSize);
    m_items.last().subMenu = subMenu;
    m_items.last().enabled = enabled;
}

// Unlike the other two overloads, this one gives the entry a command id, so mvSetMenuItemIcon can
// address it.
void PopupMenu::mvAddSubMenu(PopupMenu *subMenu, unsigned id, int stringId, const QString &defaultText,
                             unsigned iconResource, bool enabled, int iconSize, const QString &iconResourceName,
                             const ResourceHandle &resources)
{
    mvAddItem(id, stringId, defaultText, iconResource, true, false, iconSize, iconResourceName, resources,
              hs::IconHandle());
    m_items.last().subMenu = subMenu;
    m_items.last().enabled = enabled;
}

void PopupMenu::mvSetMenuItemIcon(unsigned id, const hs::IconHandle &icon, int size)
{
    // No early exit, since ids may repeat. Id 0 also matches separators and sub-menu entries added
    // without an id.
    for (Item &item : m_items) {
        if (item.id == id) {
            item.icon = icon;
            item.iconSize = size;
        }
    }
}

void PopupMenu::mvSortItems()
{
    QList<Item> sorted;
    for (const Item &item : std::as_const(m_items)) {
        const QString key = item.text.toLower();
        // Finds the first entry that sorts strictly after the new one and inserts before it, so
        // equal keys stay in order: "b", "A", "a" becomes "A", "a", "b".
        auto it = std::find_if(sorted.begin(), sorted.end(), [&key](const Item &other) {
            return QString::localeAwareCompare(other.text.toLower(), key) > 0;
        });
        sorted.insert(it, item);
    }
    m_items = sorted;
}

std::optional<QFont> PopupMenu::fontFromLogFont(const QByteArray &logFont)
{
    // The stored LOGFONTW record, 92 bytes.
    if (logFont.size() != qsizetype(sizeof(LOGFONTW)))
        return std::nullopt;
    // The length check above must come first, because the conversion reads the bytes as a whole
    // record.
    const LOGFONTW lf = hs::logFontFromBytes(reinterpret_cast<const unsigned char *>(logFont.constData()));
    QFont font;
    qsizetype faceLength = 0; // a face of 32 characters has no terminating zero
    while (faceLength < LF_FACESIZE && lf.lfFaceName[faceLength] != 0)
        ++faceLength;
    const QString face = QString::fromUtf16(lf.lfFaceName, faceLength);
    if (!face.isEmpty())
        font.setFamily(face);
    // A LOGFONT height may be negative, so the sign is dropped: -12 gives 12 pixels. Zero asks for
    // a default height and leaves the QFont size alone.
    if (lf.lfHeight != 0)
        font.setPixelSize(std::abs(lf.lfHeight));
    // The weight is reduced to bold or not: 600 and 700 are bold, 500 is not.
    if (lf.lfWeight >= 600)
        font.setBold(true);
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

// Needs the final font and texts. With an image size of 16, a text 100 pixels wide gives 100 + 16
// + 8 = 124; the half image is the gap between picture and text.
void PopupMenu::mvCalcItemSize()
{
    const QFontMetrics metrics(m_font);
    for (const Item &item : std::as_const(m_items)) {
        const int textWidth = metrics.horizontalAdvance(item.text);
        m_itemHeight = std::max(m_itemHeight, metrics.height());
        if (m_itemWidth < textWidth + m_imageSize)
            m_itemWidth = textWidth + m_imageSize + m_imageSize / 2;
    }
    m_itemHeight += 6;
}

void PopupMenu::MeasureItem(int &width, int &height) const
{
    width = m_itemWidth;
    height = m_itemHeight;
}

QMenu *PopupMenu::mhCreatePopup(const QFont *font, QWidget *parent)
{
    // The font is remembered, so it also serves DrawItem and later builds that pass none.
    if (font) {
        m_font = *font;
        m_hasFont = true;
    }
    mvCalcItemSize();
    auto *menu = new PopupMenuWidget(this, parent);
    if (m_hasFont)
        menu->setFont(m_font);
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        if (item.text.isEmpty() && !item.subMenu) {
            menu->addSeparator()->setProperty("hsItem", -1);
            continue;
        }
        QAction *action = menu->addAction(item.text);
        action->setData(item.id);
        // Ties the action to its list entry for painting; the command id travels separately in the
        // action's data.
        action->setProperty("hsItem", i);
        action->setEnabled(item.enabled);
        // Builds the sub-menu recursively with the same font. The new menu is parented to this one
        // and is deleted with it.
        if (item.subMenu)
            action->setMenu(item.subMenu->mhCreatePopup(m_hasFont ? &m_font : nullptr, menu));
    }
    return menu;
}

void PopupMenu::DrawItem(QPainter &painter, const QRect &rect, const Item &item, bool selected) const
{
    painter.save();
    if (m_hasFont)
        painter.setFont(m_font);
    const QPalette palette;
    const QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Window);
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    painter.fillRect(rect, background);

    // Exclusive right and bottom, as the layout is computed.
    const int left = rect.x();
    const int top = rect.y();
    const int bottom = rect.y() + rect.height();
    // The check mark takes the picture's place, so a checked item does not show its icon.
    if (item.checked) {
        const QRect box(4, top + 2, kCheckMarkSize, kCheckMarkSize);
        painter.fillRect(box, background);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(text, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(box.x() + 3, box.y() + 8), QPointF(box.x() + 6, box.y() + 11),
                                        QPointF(box.x() + 12, box.y() + 4)}));
        painter.setRenderHint(QPainter::Antialiasing, false);
    } else if (!item.icon.isNull()) {
        const int size = item.iconSize > 0 ? item.iconSize : m_imageSize;
        painter.drawImage(QRect(4, top + 2, size, size), item.icon.image());
    }

    // With an image size of 16 and left at 0 the text starts at 16 + 8 + 4 = 28, whether or not
    // the item has a picture, so all texts line up.
    const int x = left + m_imageSize + m_imageSize / 2 + kTextInset;
    auto drawTextAt = [&](int tx, int baselineBottom, const QColor &colour) {
        painter.setPen(colour);
        // The width is held at 0 or more for a rectangle narrower than the text's start.
        painter.drawText(QRect(tx, top, std::max(0, rect.x() + rect.width() - tx), baselineBottom - top),
                         Qt::AlignLeft | Qt::AlignBottom, item.text);
    };
    if (item.enabled) {
        drawTextAt(x, bottom - 3, text);
    } else if (selected) {
        drawTextAt(x, bottom - 3, palette.color(QPalette::Disabled, QPalette::Text));
    } else {
        // The light copy, one pixel right and down, must be drawn first; the dark text on top then
        // leaves only its edge visible, giving the embossed look.
        drawTextAt(x + 1, bottom - 2, palette.color(QPalette::Light));
        drawTextAt(x, bottom - 3, palette.color(QPalette::Dark));
    }
    painter.restore();
}

bool PopupMenu::mbCreate(QWidget *owner, const QPoint *point, unsigned *result)
{
    const QPoint at = point ? *point : QCursor::pos();
    // Stays empty when the key or value is missing or has the wrong length; the menu then keeps
    // the font it already has.
    std::optional<QFont> font;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Control Panel\\Desktop\\WindowMetrics"), 0, KEY_QUERY_VALUE,
                     &key)
        == ERROR_SUCCESS) {
        QByteArray data;
        if (RegQueryValueEx(key, QStringLiteral("MenuFont"), nullptr, &data) == ERROR_SUCCESS)
            font = fontFromLogFont(data);
        RegCloseKey(key);
    }
    std::unique_ptr<QMenu> menu(mhCreatePopup(font ? &*font : nullptr, owner));
    if (!menu)
        return false;
    if (owner)
        owner->activateWindow();
    QAction *chosen = runnerSlot() ? runnerSlot()(*menu, at) : menu->exec(at);
    // Read while the menu still exists, as the action dies with it. Cancelling gives 0, so a
    // command with id 0 cannot be told from a cancelled menu.
    const unsigned command = chosen ? chosen->data().toUInt() : 0;
    if (result) {
        *result = command;
        return command != 0;
    }
    return true;
}
