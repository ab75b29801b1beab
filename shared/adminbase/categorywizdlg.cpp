/*
 * Draws and runs a wizard-like dialog with a coloured band of page titles and links on the left,
 * the current page beside it and a button area below. mvLayoutBand works out where each entry
 * lies; painting and the mouse handlers call it first and then rely on the stored hit rectangles.
 * A click on a title and mvGoToPage both change pages through mbOnPageChange, which the page being
 * left can refuse. The dialog owns the page and link records, while the hover pointers only borrow
 * them and are cleared before a record is deleted.
 */
#include "shared/adminbase/categorywizdlg.h"

#include "shared/adminbase/wndmsg.h"

#include "controls/dpihelper.h"
#include "outside/wordhall/controlid.h"
#include "shared/ui/wficonloader.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kEntryX = 5; // left edge of every entry
constexpr int kEntryGap = 5; // between entries, and the gap of an empty title
constexpr int kTextGap = 4; // between icon room and title
constexpr int kWrapMargin = 40; // band width less this is the wrap width
constexpr int kHitRightMargin = 10;
constexpr int kListOffset = 10; // below the top of the page list
constexpr int kLinkBottomGap = 10; // above the separator

constexpr int kBandPictureId = 249;
constexpr int kTitlePictureId = 235;
constexpr int kClickSoundId = 251;

// One player shared by all dialogs of this library, created at first use and empty until
// svSetClickSoundPlayer fills it.
std::function<void(const QByteArray &)> &clickPlayer()
{
    static std::function<void(const QByteArray &)> player;
    return player;
}

// Red is in the high byte: 0x3366CC gives 51, 102, 204.
QColor rgb(unsigned value) { return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)); }

int smallIconSize() { return CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon); }

QRect wrapped(const QFontMetrics &fm, int width, const QString &text)
{
    if (text.isEmpty())
        return QRect();
    // The height is practically unlimited, so only the width makes the text wrap. The width is at
    // least 1, because a band narrower than kWrapMargin would give a negative one: a band of 30
    // yields -10.
    return fm.boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace

// Only pageListTop is scaled for the screen here; bandWidth and buttonAreaHeight are kept as
// passed and used as pixels.
CategoryWizDlg::CategoryWizDlg(const DlgResources *resources, int templateId, QWidget *parent, int bandWidth,
                               int buttonAreaHeight, int pageListTop)
    : CDllDlg(resources, templateId, parent)
    , m_bandWidth(bandWidth)
    , m_buttonAreaHeight(buttonAreaHeight)
    ,
    // Rounded to the nearest pixel, halves away from zero.
    m_pageListTop(CDPIHelper::get()->scaleY(pageListTop))
{
    m_bandPicture = ghLoadWfIcon(WfIconID(kBandPictureId), 1, 0x8000, 0, 0).image();
    m_titlePicture = ghLoadWfIcon(WfIconID(kTitlePictureId), 1, 0x8000, 0, 0).image();
    m_bullet = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WHITE_BULLET"), eImageSmallIcon).icon();
    // Without tracking, move events arrive only while a button is held, and entries would not
    // react to hovering.
    setMouseTracking(true);
}

CategoryWizDlg::~CategoryWizDlg()
{
    qDeleteAll(m_pages);
    qDeleteAll(m_links);
}

void CategoryWizDlg::mvDrawExtra(QPainter &) {}

bool CategoryWizDlg::mbOnPageChange(int newIndex, Page *newPage, int, Page *oldPage)
{
    // The old page is asked before anything is hidden, so a refusal (a non-zero answer) leaves the
    // dialog as it was. A page without a window cannot refuse, and either page may be null.
    if (oldPage) {
        if (oldPage->wnd && giSendWndMsg(oldPage->wnd, kMsgQueryLeavePage, 0, 0) != 0)
            return false;
        showPage(oldPage, false);
    }
    if (newPage)
        showPage(newPage, true);
    m_curPage = newIndex;
    return true;
}

void CategoryWizDlg::mvOnLinkClicked(int, const QString &) {}

int CategoryWizDlg::miGetBandWidth() const { return m_bandWidth; }

void CategoryWizDlg::mvGoToPage(int step)
{
    // Steps do not wrap round: with 4 pages and page 3 current, a step of 1 gives 4 and nothing
    // happens. Without a valid current page nothing happens either. Unlike a click, a step ignores
    // enabled and empty titles, so it can reach entries the mouse cannot.
    const int target = m_curPage + step;
    if (m_curPage < 0 || m_curPage >= m_pages.size() || target < 0 || target >= m_pages.size())
        return;
    const int old = m_curPage;
    if (mbOnPageChange(target, m_pages[target], old, m_pages[old])) {
        m_curPage = target;
        update();
    }
}

CategoryWizDlg::Page *CategoryWizDlg::mpoAddPage(const QString &title, CDllDlg *page, int templateId, int position,
                                                 const QRect &area)
{
    if (page) {
        // A page that cannot be made still gets its record, as its owner
        // expects one entry per page.
        page->Create(templateId, this);
        page->setGeometry(area);
    }
    auto *record = new Page;
    record->title = title;
    record->wnd = page;
    // From here the dialog owns the record; the returned pointer is for the caller to fill in
    // further, for example its icon.
    mvInsertPage(record, position);
    return record;
}

void CategoryWizDlg::mvInsertPage(Page *page, int position)
{
    if (!page)
        return;
    // Any position outside the list appends, so -1 and the current size both mean "at the end".
    if (position < 0 || position >= m_pages.size())
        m_pages.append(page);
    else
        m_pages.insert(position, page);
    update();
}

void CategoryWizDlg::mvRemovePage(const QString &title)
{
    for (int i = 0; i < m_pages.size(); ++i) {
        // Only the first page with this title is removed.
        if (m_pages[i]->title == title) {
            Page *page = m_pages.takeAt(i);
            // setHover reads the hit rectangle of the old hover entry, so the pointer must not
            // outlive the record.
            if (m_hoverPage == page)
                m_hoverPage = nullptr;
            delete page;
            break;
        }
    }
    update();
}

void CategoryWizDlg::mvAddLink(Link *link)
{
    if (!link)
        return;
    m_links.append(link);
    update();
}

void CategoryWizDlg::mvRemoveLinks()
{
    m_hoverLink = nullptr;
    qDeleteAll(m_links);
    m_links.clear();
    update();
}

QRect CategoryWizDlg::moGetPageArea() const
{
    const int band = qMax(0, miGetBandWidth());
    // Negative sizes are cut to 0 for a dialog smaller than its band or button area. A 600 by 400
    // dialog with a band of 150 and a button area of 50 gives a page area of 450 by 350 at x 150.
    return QRect(band, 0, qMax(0, width() - band), qMax(0, height() - m_buttonAreaHeight));
}

void CategoryWizDlg::svSetClickSoundPlayer(std::function<void(const QByteArray &)> player)
{
    clickPlayer() = std::move(player);
}

// Recomputes all entry rectangles from the current font, size and lists. Nothing marks them as
// outdated when one of these changes, so each user of the rectangles has to call this first.
void CategoryWizDlg::mvLayoutBand()
{
    const int band = miGetBandWidth();
    const QFontMetrics fm(font());
    // One line's height, used as the least height of a titled entry or a link.
    const int sampleHeight = fm.boundingRect(QStringLiteral("Oj")).height();
    const int wrapWidth = band - kWrapMargin;
    const int hitRight = band - kHitRightMargin; // exclusive

    int y = m_pageListTop + kListOffset;
    for (Page *page : std::as_const(m_pages)) {
        // An untitled page is only a gap of kEntryGap in the list; its empty rectangle cannot be
        // hit.
        if (page->title.isEmpty()) {
            page->textSize = QSize();
            page->hit = QRect();
            y += kEntryGap;
            continue;
        }
        const QRect text = wrapped(fm, wrapWidth, page->title);
        page->textSize = text.size();
        // The hit area is one line high even when the title wraps, while the step to the next
        // entry uses the full text height. With m_pageListTop 20, a line of 16 and a title of 32,
        // the entry starts at 30, reacts for 16 pixels, and the next starts at 67.
        page->hit = QRect(kEntryX, y, qMax(0, hitRight - kEntryX), sampleHeight);
        y += qMax(text.height(), sampleHeight) + kEntryGap;
    }

    // Links stack upwards from above the separator, the last one lowest.
    int bottom = height() - m_buttonAreaHeight - kLinkBottomGap;
    for (auto it = m_links.crbegin(); it != m_links.crend(); ++it) {
        Link *link = *it;
        const QRect text = wrapped(fm, wrapWidth, link->text);
        link->textSize = text.size();
        // The icon's height counts only when there is an icon. With a height of 400 and a button
        // area of 50 the lowest link ends at 340; if it is 20 high it starts at 320, and the link
        // above ends at 315.
        const int h = qMax(qMax(text.height(), sampleHeight), link->icon.isNull() ? 0 : link->iconHeight);
        const int top = bottom - h;
        link->hit = QRect(kEntryX, top, qMax(0, hitRight - kEntryX), h);
        bottom = top - kEntryGap;
    }
}

void CategoryWizDlg::paintEvent(QPaintEvent *event)
{
    CDllDlg::paintEvent(event);
    QPainter painter(this);

    // The etched line above the button area, across the whole width.
    const int separator = height() - m_buttonAreaHeight;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, separator, width() - 1, separator);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, separator + 1, width() - 1, separator + 1);

    const int band = miGetBandWidth();
    if (band > 0) {
        const QRect bandRect(0, 0, band, qMax(0, separator));
        // The colour first: a picture smaller than the band leaves no gap.
        painter.fillRect(bandRect, rgb(kBandColour));
        if (!m_bandPicture.isNull()) {
            painter.save();
            // The picture is drawn unscaled from the corner; the clip keeps a larger one out of
            // the page area and the buttons.
            painter.setClipRect(bandRect.intersected(QRect(QPoint(0, 0), m_bandPicture.size())));
            painter.drawImage(QPoint(0, 0), m_bandPicture);
            painter.restore();
        }

        mvLayoutBand();
        QFont normal = font();
        QFont underlined = font();
        underlined.setUnderline(true);
        const int iconRoom = smallIconSize();
        const int wrapWidth = qMax(1, band - kWrapMargin);
        painter.setBackgroundMode(Qt::TransparentMode);

        auto drawEntry = [&](const QRect &hit, const QString &text, const QIcon &icon, bool marked, bool hover,
                             bool enabled) {
            int x = kEntryX;
            if (!icon.isNull())
                icon.paint(&painter, QRect(x, hit.top(), iconRoom, iconRoom));
            // The icon's room is kept even without an icon, so all titles start at the same x: 5 +
            // 16 + 4 = 25 for icons of 16 pixels.
            x += iconRoom + kTextGap;
            painter.setFont(marked || hover ? underlined : normal);
            painter.setPen(enabled ? QColor(Qt::white) : rgb(kDisabledColour));
            painter.drawText(QRect(x, hit.top(), wrapWidth, 1 << 16), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                             text);
        };

        for (int i = 0; i < m_pages.size(); ++i) {
            const Page *page = m_pages[i];
            if (page->title.isEmpty())
                continue;
            const bool current = i == m_curPage;
            // A page's own icon wins; the bullet marks the current page only when it has none.
            const QIcon icon = !page->icon.isNull() ? page->icon : (current ? m_bullet : QIcon());
            drawEntry(page->hit, page->title, icon, current, page == m_hoverPage, page->enabled);
        }
        for (const Link *link : std::as_const(m_links))
            drawEntry(link->hit, link->text, link->icon, false, link == m_hoverLink, link->enabled);
    }

    // Runs last and also without a band, so extra drawing lies on top of everything painted here.
    mvDrawExtra(painter);
}

// Needs the rectangles of a fresh mvLayoutBand. Disabled and untitled pages are passed over; -1
// means no page.
int CategoryWizDlg::pageAt(const QPoint &pos) const
{
    for (int i = 0; i < m_pages.size(); ++i) {
        const Page *page = m_pages[i];
        if (page->enabled && !page->title.isEmpty() && page->hit.contains(pos))
            return i;
    }
    return -1;
}

int CategoryWizDlg::linkAt(const QPoint &pos) const
{
    for (int i = 0; i < m_links.size(); ++i) {
        if (m_links[i]->enabled && m_links[i]->hit.contains(pos))
            return i;
    }
    return -1;
}

void CategoryWizDlg::mousePressEvent(QMouseEvent *event)
{
    // Kept for the release, which counts as a click only if both points lie in the same entry.
    if (event->button() == Qt::LeftButton)
        m_pressPoint = event->position().toPoint();
    CDllDlg::mousePressEvent(event);
}

void CategoryWizDlg::mouseReleaseEvent(QMouseEvent *event)
{
    CDllDlg::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || miGetBandWidth() <= 0)
        return;
    mvLayoutBand();
    const QPoint pos = event->position().toPoint();

    // Pages are tried before links, so a page wins where the two stacks overlap in a low dialog.
    const int index = pageAt(pos);
    if (index >= 0) {
        Page *page = m_pages[index];
        // Clicking the current page does nothing: no sound, and the page is not asked whether it
        // may be left.
        if (!page->hit.contains(m_pressPoint) || index == m_curPage)
            return;
        // The sound confirms the click itself, so it plays even if the old page then refuses to be
        // left.
        playClick();
        const int old = m_curPage;
        // Null when no page is current yet; mbOnPageChange then has nothing to ask or hide.
        Page *oldPage = old >= 0 && old < m_pages.size() ? m_pages[old] : nullptr;
        if (mbOnPageChange(index, page, old, oldPage)) {
            m_curPage = index;
            update();
        }
        return;
    }

    const int linkIndex = linkAt(pos);
    Link *link = linkIndex >= 0 ? m_links[linkIndex] : nullptr;
    if (link && link->enabled && link->hit.contains(pos) && link->hit.contains(m_pressPoint)) {
        playClick();
        mvOnLinkClicked(link->id, link->text);
        // update only schedules the painting, so the underline is already gone when the link is
        // redrawn, although the hover is cleared afterwards.
        update(link->hit);
        m_hoverLink = nullptr;
    }
}

void CategoryWizDlg::mouseMoveEvent(QMouseEvent *event)
{
    CDllDlg::mouseMoveEvent(event);
    if (miGetBandWidth() <= 0)
        return;
    mvLayoutBand();
    const QPoint pos = event->position().toPoint();
    const int page = pageAt(pos);
    if (page >= 0) {
        // At most one entry is hovered: setting a page clears the link, and the other way round.
        setHover(m_pages[page], nullptr);
        setCursor(Qt::PointingHandCursor);
        return;
    }
    const int link = linkAt(pos);
    if (link >= 0) {
        setHover(nullptr, m_links[link]);
        setCursor(Qt::PointingHandCursor);
        return;
    }
    setHover(nullptr, nullptr);
    unsetCursor();
}

void CategoryWizDlg::leaveEvent(QEvent *event)
{
    CDllDlg::leaveEvent(event);
    // No further move event arrives once the mouse has left, so the underline and cursor are reset
    // here.
    setHover(nullptr, nullptr);
    unsetCursor();
}

void CategoryWizDlg::setHover(Page *page, Link *link)
{
    // Moving within the same entry repaints nothing.
    if (page == m_hoverPage && link == m_hoverLink)
        return;
    auto repaint = [this](const QRect &r) {
        // Doubles the height downwards, because hit covers only the first line of a wrapped title:
        // 16 pixels become 32, which takes in the underline of a second line.
        if (!r.isEmpty())
            update(r.adjusted(0, 0, 0, r.height()));
    };
    if (m_hoverPage)
        repaint(m_hoverPage->hit);
    if (m_hoverLink)
        repaint(m_hoverLink->hit);
    m_hoverPage = page;
    m_hoverLink = link;
    if (page)
        repaint(page->hit);
    if (link)
        repaint(link->hit);
}

void CategoryWizDlg::playClick()
{
    const auto &player = clickPlayer();
    // Without a player the sound resource is not even loaded.
    if (!player)
        return;
    const QByteArray sound = ghLoadWfSoundResource(kClickSoundId);
    if (!sound.isEmpty())
        player(sound);
}

void CategoryWizDlg::showPage(Page *page, bool show)
{
    if (page->wnd)
        page->wnd->setVisible(show);
    // These controls belong to the dialog itself, not to the page's window, so they must be
    // switched along with it. Ids without a control are skipped.
    for (int id : std::as_const(page->extraCtrls)) {
        if (QWidget *ctrl = findControl(this, id))
            ctrl->setVisible(show);
    }
}
