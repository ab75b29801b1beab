/*
 * Runs the property dialog for one or several users, from filling its pages to handing the edits
 * over for saving. ItemPropDlg carries the common part: the band of pages and command links, the
 * placing of controls, the remembered height and the question asked before edits are dropped.
 * UserPropDlg adds the user's own pages, memberships, picture and settings. Opening must first
 * build the page widgets, then register them in the band, and last take a snapshot of the state,
 * because a later cancel compares against that snapshot. OK writes the rows and pages into the
 * edited user records, then runs the caller's save handler, and closes only when both agree.
 */
#include "modules/users/userpropdlg.h"

#include "modules/users/addmemberdlg.h"
#include "modules/users/changepassworddlg.h"
#include "modules/users/columnspage.h"
#include "modules/users/dirsync.h"
#include "modules/users/generaluserdlg.h"
#include "modules/users/objectpages.h"
#include "modules/users/pxcommon.h"
#include "modules/users/pxresources.h"
#include "modules/users/rightspages.h"
#include "modules/users/sendmail.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpics.h"
#include "modules/users/userpicture.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/tunebox/tunebox.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/infra/settings.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <map>

using namespace peoplex;

namespace {

// Band width and bottom strip are unscaled here; the constructor scales them for the screen's DPI,
// and miGetBandWidth() scales the width the same way. A change to one of these uses must be made
// in the other too, or the painted band and the controls placed on it drift apart.
constexpr int kBandWidth = 190;
constexpr int kBottomBand = 50;
constexpr int kHeaderHeight = 160;
constexpr int kMinWidth = 730;
constexpr int kMinHeight = 570;

// OnInitDialog() reads the height from this key and mvRememberHeight() writes it, so both have to
// go through this function to meet at the same place.
QString sizeKey() { return hs::productRootKey() + QStringLiteral("\\Wordhall\\UserPropDlg"); }

} // namespace

// Builds a fresh list on every call, and a picture's index is its position in the names array.
// Rows refer to pictures by that number, so a new name belongs at the end: inserting one in the
// middle would shift the pictures after it.
std::shared_ptr<ImageListXP> ItemPropDlg::soImages()
{
    // Some names appear twice on purpose of position: PNG_CHECK_NO is both index 0 and index 12,
    // PNG_CHECK both 1 and 13. Dropping a repeated name would move the later indices.
    static const char *const names[] = {"PNG_CHECK_NO",
                                        "PNG_CHECK",
                                        "PNG_CHECK_HALF",
                                        "PNG_USER",
                                        "PNG_FOLDER_VAULT",
                                        "PNG_GROUPS",
                                        "PNG_EMPTY",
                                        "PNG_WORKFLOW",
                                        "PNG_CHECK_OUT",
                                        "PNG_CHECK_IN",
                                        "PNG_UNDO",
                                        "PNG_CHECK_MARK",
                                        "PNG_CHECK_NO",
                                        "PNG_CHECK",
                                        "PNG_CHECK_HALF",
                                        "PNG_CHECK_DISABLED",
                                        "PNG_WARNING",
                                        "PNG_STOP",
                                        "PNG_VELMORA",
                                        "PNG_ITEM_FOLDER",
                                        "PNG_CARD",
                                        "PNG_BOM",
                                        "PNG_WELDMENT_CUT_LIST",
                                        "PNG_ITEM_BOM",
                                        "PNG_TEMPLATE",
                                        "PNG_CHECK_DISABLED_NO",
                                        "PNG_CHECK_DISABLED_HALF",
                                        "PNG_TASK"};
    auto images = std::make_shared<ImageListXP>(16, true);
    QImage blank(16, 16, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    for (const char *name : names) {
        // "PNG_EMPTY" marks a cell without a box: it draws nothing.
        const QImage image =
            qstrcmp(name, "PNG_EMPTY") == 0 ? blank : ghLoadWfPngIconAsPerDPI(QString::fromLatin1(name), 3).image();
        // A missing picture keeps its place, so later indices stay right.
        images->add(image.isNull() ? blank : image);
    }
    return images;
}

namespace {

// Makes a list of one column without a visible header, stretched over the full width. The caller
// adds the rows and sets the input mask, which decides whether clicks on the boxes have an effect.
VListCtrl *newList(QWidget *parent, int id)
{
    auto *list = new VListCtrl(parent);
    setControlId(list, id);
    list->miInsertColumn(0, QString(), 300);
    list->horizontalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    list->setSmallImageList(ItemPropDlg::soImages());
    return list;
}

// The Groups page: a member check of a root membership changed (command
// 4031 posted by the row) refreshes the marks of inherited rights.
class GroupsPage : public QWidget
{
public:
    // The callback may be empty; event() tests it before the call. It is run from the event loop,
    // so what it captures must live as long as this page does.
    GroupsPage(QWidget *parent, std::function<void()> onRootCheck)
        : QWidget(parent)
        , m_onRootCheck(std::move(onRootCheck))
    {}

protected:
    bool event(QEvent *event) override
    {
        // Every posted window message ends here and is reported as handled, also one with another
        // command number; it does not reach QWidget::event().
        if (event->type() == WndMsgEvent::eventType()) {
            auto *message = static_cast<WndMsgEvent *>(event);
            if (message->message() == 0x0111 && message->wParam() == 4031 && m_onRootCheck)
                m_onRootCheck();
            return true;
        }
        return QWidget::event(event);
    }

private:
    std::function<void()> m_onRootCheck;
};

} // namespace

// --- ItemPropDlg ---------------------------------------------------------------

ItemPropDlg::ItemPropDlg(ItemPropModel *model, int templateId, QWidget *parent)
    : CategoryWizDlg(peoplexResources(), templateId, parent, CDPIHelper::get()->scaleX(kBandWidth),
                     CDPIHelper::get()->scaleY(kBottomBand), kHeaderHeight)
    , m_model(model)
{}

ItemPropDlg::~ItemPropDlg() = default;

// With no items there is nothing to show, so the result is the same as a cancel and OnInitDialog()
// does not run from here.
int ItemPropDlg::DoModal()
{
    if (m_model->items().isEmpty())
        return QDialog::Rejected;
    return CDllDlg::DoModal();
}

int ItemPropDlg::miGetBandWidth() const { return CDPIHelper::get()->scaleX(kBandWidth); }

// The order matters. The system states are read before fillSystemList() shows them, and m_sysPage
// and m_rightsPages exist before a derived dialog calls mvCreateToolbar(), which takes its page
// widgets from them. Deriving classes therefore call this first and register their pages
// afterwards.
bool ItemPropDlg::OnInitDialog()
{
    m_minimum = QSize(kMinWidth, kMinHeight);
    setMinimumSize(m_minimum);
    m_model->mvReadSystemStates();

    // The administrative permissions page: its caption and the list.
    m_sysPage = new QWidget(this);
    auto *layout = new QVBoxLayout(m_sysPage);
    layout->setContentsMargins(10, 10, 10, 10);
    m_sysCaption = new QLabel(m_sysPage);
    setControlId(m_sysCaption, 4060);
    // The template may already hold a control with id 4060. The new label carries the same id, so
    // the lookup can return either of them; the comparison keeps the new caption from hiding
    // itself.
    if (QWidget *templateCaption = findControl(this, 4060); templateCaption && templateCaption != m_sysCaption)
        templateCaption->hide();
    layout->addWidget(m_sysCaption);
    m_sysList = newList(m_sysPage, 4011);
    layout->addWidget(m_sysList);
    m_sysPage->hide();
    fillSystemList();
    m_rightsPages = std::make_unique<RightsPages>(*m_model, this);

    auto *header = findControlAs<QLabel>(this, 4069);
    if (m_model->items().size() == 1) {
        const QString name = m_model->items().first()->moText(0);
        setWindowTitle(text(19, QStringLiteral("%s - Properties")).replace(QLatin1String("%s"), name));
        if (header) {
            header->setText(name);
            header->setToolTip(name);
        }
    } else if (header) {
        header->hide();
    }
    // A read-only dialog keeps Cancel usable but loses OK and the two membership buttons.
    // mbDoDataExchange() refuses as well, so a call to accept() by another way still writes
    // nothing.
    if (!m_model->mbIsEditable()) {
        gvEnableDlgItem(this, 1, false);
        gvEnableDlgItem(this, 4009, false);
        gvEnableDlgItem(this, 4010, false);
    }
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    mvOnInitLayout();

    // The remembered height, unless missing or below the minimum.
    Registry key;
    DWORD height = 0;
    // The conditions run from left to right: the value is read only from a key that opened, and
    // compared only when it was read. The cast makes a value too large for an int negative, which
    // then fails the comparison with the minimum height.
    const bool remembered = key.mbOpen(HKEY_CURRENT_USER, sizeKey(), KEY_READ, false)
        && key.mbGetDword(QStringLiteral("WndHeight"), height) && int(height) >= m_minimum.height();
    // Kept for mvCreateToolbar(), which may have to enlarge the dialog later and centres it again
    // only when no remembered height was used.
    m_remembered = remembered;
    if (remembered) {
        resize(qMax(width(), m_minimum.width()), int(height));
    } else {
        resize(m_minimum);
        centreOnOwner();
    }
    return true;
}

void ItemPropDlg::centreOnOwner()
{
    // Centred on the owner's window (its position in screen coordinates:
    // the owner may be any child widget), kept inside the screen.
    QPoint topLeft;
    if (QWidget *owner = parentWidget()) {
        QWidget *window = owner->window();
        topLeft = window->mapToGlobal(window->rect().center()) - rect().center();
    } else if (QScreen *screen = this->screen()) {
        topLeft = screen->availableGeometry().center() - rect().center();
    }
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner qMax keeps the upper bound from falling below the lower one when the dialog is
        // wider than the screen; the dialog then starts at the left edge. On a screen from 0 to
        // 1919 a dialog 730 wide gets the upper bound 1919 - 730 + 1 = 1190, and 1190 + 730 fills
        // the screen exactly.
        topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() - width() + 1)));
        topLeft.setY(qBound(area.top(), topLeft.y(), qMax(area.top(), area.bottom() - this->height() + 1)));
    }
    move(topLeft);
}

// Measures each name while adding it, so that the column can be widened once at the end for the
// longest one. In a read-only dialog the input mask is 0, which leaves the rows without mouse
// button input.
void ItemPropDlg::fillSystemList()
{
    const bool web = gbUseWebClient();
    QFontMetrics fm(m_sysList->font());
    int widest = 0;
    for (SysPermRow *row : m_model->moListedSysRows(web)) {
        m_sysList->mvAddItem(row);
        widest = qMax(widest, fm.horizontalAdvance(row->moGetName().left(1023)));
    }
    // The column is widened only when the longest name plus 5 pixels exceeds the visible width.
    // With a name of 400 pixels in a view of 380, the column becomes 400 + 5 + 24 = 429 wide.
    if (widest + 5 > m_sysList->viewport()->width())
        m_sysList->setColumnWidth(0, widest + 5 + 24);
    m_sysList->setInputMask(m_model->mbIsEditable() ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    m_sysList->mvSortByColumn(1);
    m_sysList->mvUpdateItems(true, true);
}

// Turns the page descriptors into entries of the band, in their given order, and adds the command
// links below. A descriptor's widget must be known by now, either set by the caller or found here.
// m_registered keeps pointers into the caller's array, so that array must neither move nor go away
// while the dialog lives.
void ItemPropDlg::mvCreateToolbar(PropPageDesc *pages, int count)
{
    for (int i = 0; i < count; ++i) {
        PropPageDesc *desc = &pages[i];
        if (desc->pageId < 0 || desc->name.isEmpty())
            continue;
        // Pages 7 to 11 need a vault, so they are left out for users that come without one. Their
        // descriptors are then not registered, and mbGoToDescriptor() answers false for them.
        if (!m_model->vault() && desc->pageId >= 7 && desc->pageId <= 11)
            continue;
        if (desc->pageId == 2)
            desc->pageWnd = m_sysPage;
        else if (QWidget *page = m_rightsPages ? m_rightsPages->pageFor(desc->pageId) : nullptr)
            desc->pageWnd = page;
        if (!desc->pageWnd)
            continue; // a page whose content is not built is not offered
        // The gap gets a null entry in m_registered, so that this list and the band's page list
        // keep the same indices. Three offered pages stand at 0, 2 and 4, with gaps at 1 and 3.
        // Code that walks m_registered has to expect the nulls.
        if (!m_registered.isEmpty()) {
            auto *gap = new Page; // a gap between groups of entries
            mvInsertPage(gap, -1);
            m_registered.append(nullptr);
        }
        auto *page = new Page;
        page->title = desc->name;
        page->wnd = desc->pageWnd;
        // Each page starts hidden; showing the chosen one is left to the page change.
        desc->pageWnd->hide();
        mvInsertPage(page, -1);
        m_registered.append(desc);
    }
    const QList<int> links = m_model->moCommandLinks(mbHasPasswordCommand(), true);
    for (int id : links) {
        auto *link = new Link;
        link->id = id;
        QString icon;
        if (id == kLinkSetPassword) {
            link->text = sectionText(QStringLiteral("UserPropDlg"), 3, QStringLiteral("Set Password..."));
            icon = QStringLiteral("PNG_SET_PASSWORD");
        } else if (id == kLinkSendMail) {
            link->text = fileText(QStringLiteral("Search"), 65, QStringLiteral("Send Mail..."));
            icon = QStringLiteral("PNG_MAIL_UNREAD");
        } else {
            link->text = text(58, QStringLiteral("Settings..."));
            // The painted link shows the caption without its closing dots: "Settings..." becomes
            // "Settings". The loop removes however many dots a translated text ends with.
            while (link->text.endsWith(QLatin1Char('.')))
                link->text.chop(1);
            icon = QStringLiteral("PNG_LOCAL_SETTINGS");
        }
        link->icon = ghLoadWfPngIconAsPerDPI(icon, 3).icon();
        link->iconWidth = link->iconHeight = 16;
        mvAddLink(link);
    }
    if (gbUiAutomation()) {
        // Named link controls over the painted entries, for automation tools.
        mvLayoutBand();
        int slot = 0;
        for (Page *page : moGetPages()) {
            if (page->title.isEmpty())
                continue;
            auto *link = new QLabel(page->title, this);
            // Ids count only entries with a title, so gaps use up no number. Pages begin at 4140
            // and command links at 4156, which leaves 16 ids for pages before the two ranges would
            // meet.
            setControlId(link, 4140 + slot++);
            link->setAccessibleName(page->title);
            link->setGeometry(page->hit);
            link->setStyleSheet(QStringLiteral("background: rgb(143, 181, 251);"));
            link->show();
            // Pages are appended first and command links after them. mvPlacePages() collects the
            // rectangles in the same order and matches them by index, so both loops must change
            // together.
            m_automationLinks.append(link);
        }
        int index = 0;
        // These names stay in English whatever the language of the dialog, so that an automation
        // script finds the same link everywhere.
        const QStringList english {QStringLiteral("Set Password..."), QStringLiteral("Send Mail..."),
                                   QStringLiteral("Settings...")};
        for (Link *l : moGetLinks()) {
            const QString caption = english.value(l->id == kLinkSetPassword ? 0 : l->id == kLinkSendMail ? 1 : 2);
            auto *link = new QLabel(caption, this);
            setControlId(link, 4156 + index++);
            link->setAccessibleName(caption);
            link->setGeometry(l->hit);
            link->setStyleSheet(QStringLiteral("background: rgb(143, 181, 251);"));
            link->show();
            m_automationLinks.append(link);
        }
    }
    // The minimum height holds every category above the command links.
    mvLayoutBand();
    int pagesBottom = 0;
    for (Page *page : moGetPages()) {
        if (!page->title.isEmpty())
            pagesBottom = qMax(pagesBottom, page->hit.bottom());
    }
    // Starts at the top of the button strip and moves up to the highest link. Without links the
    // button strip alone is kept free.
    int linksTop = height() - miGetButtonAreaHeight();
    for (Link *link : moGetLinks())
        linksTop = qMin(linksTop, link->hit.top());
    // The links hang at the bottom, so the space from the first link down is constant, while the
    // entries grow from the top. With a height of 570, entries ending at 500 and links starting at
    // 450, the result is 500 + 10 + 120 = 630; at that height the links start at 510, ten pixels
    // below the last entry.
    const int needed = pagesBottom + 10 + (height() - linksTop);
    if (needed > m_minimum.height()) {
        // (Setting the minimum grows the window at once.)
        m_minimum.setHeight(needed);
        setMinimumSize(m_minimum);
        resize(width(), qMax(height(), needed));
        if (!m_remembered)
            centreOnOwner();
    }
    mvPlacePages();
    update();
}

// Gives -1 for a descriptor that was not offered. The result also indexes the band's own page
// list, because both lists are filled in step.
int ItemPropDlg::miPageOfDescriptor(const PropPageDesc *desc) const { return m_registered.indexOf(desc); }

// Prepares the page named by m_curPageId, so the caller sets that id first and puts the old one
// back when this returns false. Open pop-ups of the rights pages are removed before the new page
// is told that it is shown.
bool ItemPropDlg::mbShowPage()
{
    if (!ItemPropModel::sbIsKnownPageId(m_curPageId))
        return false;
    if (m_curPageId == 2 && m_sysCaption)
        m_sysCaption->setText(
            sectionText(QStringLiteral("UserPropDlg"), 4060, QStringLiteral("Administrative Permissions:")));
    if (m_rightsPages) {
        m_rightsPages->mvRemovePopUpDialogs();
        m_rightsPages->mvOnPageShown(m_curPageId);
    }
    mvOnPageLaidOut();
    return true;
}

int ItemPropDlg::miCurrentTab() const { return m_rightsPages ? m_rightsPages->miCurrentTab(m_curPageId) : 0; }

// Runs once for each press of OK. As a later refusal leaves the dialog open, it can run again over
// records that already hold the edits, so what an override does here must bear repeating.
bool ItemPropDlg::mbDoDataExchange()
{
    // Saving while not editable fails (the dialog stays open).
    if (!m_model->mbIsEditable())
        return false;
    if (m_rightsPages)
        m_rightsPages->mvSave();
    return true;
}

// The height is remembered only after the last step that can refuse, directly before the dialog
// closes.
void ItemPropDlg::accept()
{
    if (!mbDoDataExchange())
        return;
    // The caller's save runs while the dialog is open: a refused save keeps
    // it open with every edit (the handler has said why).
    if (m_onSave && !m_onSave())
        return;
    mvRememberHeight();
    CategoryWizDlg::accept();
}

// Only a clear "no" drops the edits. "Yes" goes through accept() with all its checks, and any
// other answer, such as closing the message box, leads back to the open dialog. A read-only dialog
// closes without asking.
void ItemPropDlg::reject()
{
    // Edits are never thrown away unasked.
    if (m_model->mbIsEditable() && mbHasEdits()) {
        // One user is called by name. For several users, or one with an empty name, the general
        // title fills the place of %s in the question.
        QString name = m_model->items().size() == 1 ? m_model->items().first()->moText(0) : QString();
        if (name.isEmpty())
            name = text(43, QStringLiteral("User Properties"));
        const QString question = TSS_internal(36, QStringLiteral("TS"), QString(),
                                              QStringLiteral("%s has been changed. Do you want to save the changes?"))
                                     .replace(QLatin1String("%s"), name);
        switch (messageBox(question, MB_YESNOCANCEL | MB_ICONEXCLAMATION, this)) {
        case IDYES:
            accept(); // a refused save keeps the dialog open with its edits
            return;
        case IDNO:
            break;
        default:
            return;
        }
    }
    mvRememberHeight();
    CategoryWizDlg::reject();
}

// Stores only the height; the width is not kept. A key that cannot be opened is passed over
// silently, and the next dialog then opens with whatever was stored before, or at its minimum
// size.
void ItemPropDlg::mvRememberHeight()
{
    Registry key;
    if (key.mbOpen(HKEY_CURRENT_USER, sizeKey(), KEY_ALL_ACCESS, true))
        key.mbSetDword(QStringLiteral("WndHeight"), DWORD(height()));
}

void ItemPropDlg::resizeEvent(QResizeEvent *event)
{
    CategoryWizDlg::resizeEvent(event);
    mvPlacePages();
}

// Places everything that depends on the dialog's size. It also runs from resizeEvent(), which can
// come before any page is registered; the loop then has nothing to do, and the header and buttons
// are looked up anew and skipped when absent.
void ItemPropDlg::mvPlacePages()
{
    const QRect area = moGetPageArea();
    for (PropPageDesc *desc : std::as_const(m_registered)) {
        if (desc && desc->pageWnd)
            desc->pageWnd->setGeometry(area);
    }
    // The header text across the top of the band; the buttons at the bottom right.
    if (auto *header = findControlAs<QLabel>(this, 4069))
        header->setGeometry(10, 10, miGetBandWidth() - 20, 40);
    // The automation controls stay over their entries: the command links
    // sit at the band's bottom and move with the height.
    if (!m_automationLinks.isEmpty()) {
        mvLayoutBand();
        QList<QRect> hits;
        for (const Page *page : moGetPages())
            if (!page->title.isEmpty())
                hits << page->hit;
        for (const Link *link : moGetLinks())
            hits << link->hit;
        // Stops at the shorter of the two lists, so a call made while the labels are still being
        // created cannot run past the end.
        for (qsizetype i = 0; i < m_automationLinks.size() && i < hits.size(); ++i)
            m_automationLinks[i]->setGeometry(hits[i]);
    }
    // Centres the 28 pixel high buttons in the bottom strip. In a strip of 50 they start (50 - 28)
    // / 2 = 11 pixels below its top.
    const int y = height() - miGetButtonAreaHeight() + (miGetButtonAreaHeight() - 28) / 2;
    int x = width() - 10;
    // Works from right to left: help, cancel, OK. Each button takes 90 pixels in all, so at a
    // width of 730 they start at 635, 545 and 455. A missing button takes no room, and the next
    // one moves up to its place.
    for (int id : {4057, 2, 1}) {
        if (QWidget *button = findControl(this, id)) {
            x -= 85;
            button->setGeometry(x, y, 80, 28);
            x -= 5;
        }
    }
}

// Paints the band's title below the header label, which mvPlacePages() puts at 10 to 50 pixels
// from the top; the title begins at 60.
void ItemPropDlg::mvDrawExtra(QPainter &painter)
{
    painter.setPen(Qt::white);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(10, 60, miGetBandWidth() - 20, 30), Qt::AlignLeft | Qt::AlignVCenter, moGetBandTitle());
}

// --- UserPropDlg ---------------------------------------------------------------

// Counts the changes written into the edited user records while the dialog
// is open (the folder, workflow and option pages write each click into
// them). The records are the callers' own copies, which carry no other
// watcher; the watch is taken off again with the dialog.
struct UserPropDlg::RecordWatch : SpUmModifyCallback
{
    // The records may outlive the watch, so the callback is cleared in each of them; otherwise a
    // later change would call into a destroyed object.
    ~RecordWatch() override
    {
        for (const RefPtr<SpUmUser> &record : std::as_const(records))
            record->mvSetModifyCallback(nullptr);
    }
    // Counts writes, not differences: a click that is taken back by a second click still leaves
    // the count above zero.
    void mvRecordChanged(SpUmObj *) override { ++changes; }
    void watch(const RefPtr<SpUmUser> &record)
    {
        record->mvSetModifyCallback(this);
        records.append(record);
    }

    // Holds a reference to each record, so that the destructor can still reach it after the item
    // that carried it has been released. pagesWouldChangeRecords() relies on this, as it releases
    // its copies while the watch still exists.
    QList<RefPtr<SpUmUser>> records;
    int changes = 0;
};

// The base class gets the address of m_user before that member is constructed. ItemPropDlg's
// constructor may therefore store the pointer but must not call anything through it; the model is
// first used when the dialog opens.
UserPropDlg::UserPropDlg(bool maySetPassword, const QList<UgItem *> &items, VaultInfo *vault, int flags,
                         QWidget *parent, bool settingsOwned, ShowSettingsData *settings)
    : ItemPropDlg(&m_user, 4006, parent)
    , m_user(items, vault, flags, maySetPassword)
    , m_settingsOwned(settingsOwned)
    , m_settings(settings)
{}

UserPropDlg::~UserPropDlg()
{
    // The watch goes first, so that the clean-up below cannot call back into it.
    m_watch.reset();
    // m_newPicture is still set only when a picture was transferred but no caller took it through
    // moTakeNewPicture(). The working copy is then nobody's, and it is removed.
    if (!m_newPicture.isEmpty())
        QFile::remove(m_newPicture);
    // The list is a child widget and lives until the base destructor runs. It is emptied here,
    // before the rows it shows lose the dialog's references.
    if (m_membershipList)
        m_membershipList->mvDeleteAllItems();
    for (GroupMemberRow *row : std::as_const(m_memberships))
        row->Release();
    for (SpUmUserGroup *group : std::as_const(m_userGroups))
        group->Release();
    // When m_settingsOwned is set the data belongs to the caller and stays alive; otherwise it is
    // the dialog's own.
    if (!m_settingsOwned)
        delete m_settings;
}

bool UserPropDlg::OnInitDialog()
{
    // Puts the text file in place for the lookups during opening. The matching pop stands at the
    // end, so a return added in between would leave this file in force for other windows.
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    mbInitStrWnd(this, QStringLiteral("UserPropDlg"));
    ItemPropDlg::OnInitDialog();
    mvSetBandTitle(text(142, QStringLiteral("User Options")));
    gvEnableDlgItem(this, 4010, false);

    const QList<UgItem *> &items = m_user.items();
    QString iconName = QStringLiteral("PNG_USER");
    if (items.size() == 1) {
        const RefPtr<SpUmUser> user = items.first()->mpoGetUser();
        if (user && user->mlGetUserType() == 2)
            iconName = QStringLiteral("PNG_WIN_USER");
    } else {
        setWindowTitle(text(43, QStringLiteral("User Properties"))
                       + text(41, QStringLiteral("<More than one user is selected>")));
    }
    const QIcon icon = ghLoadWfPngIconAsPerDPI(iconName, 3).icon();
    if (!icon.isNull())
        setWindowIcon(icon);

    // Has to come before buildFilePage(), which copies the restriction and the group rows into its
    // controls just once.
    if (m_user.vault())
        m_user.mhLoadFileVisibility();
    m_filePage = buildFilePage();

    m_general = new GeneralUserOptionsDlg(m_user.vault(), &m_user, this);
    m_general->Create(GeneralUserOptionsDlg::kTemplate, this);
    m_groupsPage = buildGroupsPage();
    if (items.size() == 1)
        mvInitPicture(items.first()->mpoGetUser().get());
    // The widgets go into the descriptors before mvCreateToolbar() reads them; a descriptor
    // without a widget gets no entry in the band.
    m_user.pages()[0].pageWnd = m_general;
    m_user.pages()[1].pageWnd = m_groupsPage;
    m_user.pages()[7].pageWnd = m_filePage;
    if (items.size() == 1) {
        // The mark column of rights received through a group.
        sysList()->horizontalHeader()->setStretchLastSection(false);
        sysList()->miInsertColumn(1, QString(), CDPIHelper::get()->scaleX(20));
        sysList()->setColumnWidth(0, qMax(sysList()->columnWidth(0), 420));
    }
    fillMemberships();
    // Comes after fillMemberships() and the page widgets, and before mbGoToDescriptor(), which can
    // only find pages that are registered.
    mvCreateToolbar(m_user.pages().data(), UserPropModel::kPageCount);
    m_general->mvLockLoginName(m_user.mbIsEditable());

    if (auto *help = findControlAs<QPushButton>(this, 4057))
        QObject::connect(help, &QPushButton::clicked, this, [this] { mvShowHelp(); });
    mbGoToDescriptor(0);
    // Last of the opening steps, so that what filling the pages and showing the first one wrote is
    // part of the starting state and does not count as an edit.
    rememberOpeningState();
    gvPopDefaultFile();
    return true;
}

// Copies the values that mbHasEdits() compares later: check and member mark of each membership,
// the file visibility, and the state of each warning under its operation and key. A new kind of
// edit needs an entry in both methods, unless it is written to the records at once, where the
// watch counts it.
void UserPropDlg::rememberOpeningState()
{
    m_openMemberships.clear();
    for (auto it = m_memberships.cbegin(); it != m_memberships.cend(); ++it)
        m_openMemberships.insert(it.key(), {it.value()->miGetCheck(0), it.value()->m_memberMark});
    m_openFileRestricted = m_user.mbFileRestricted();
    m_openFileChecks.clear();
    for (RightsRow *row : m_user.fileRows())
        m_openFileChecks.append(int(row->meGetCheckState()));
    m_openWarnings.clear();
    if (RightsPages *pages = rightsPages()) {
        for (const WarningsPage::WarnOp *op : pages->warningsPage()->operations()) {
            for (auto it = op->states.cbegin(); it != op->states.cend(); ++it)
                m_openWarnings.insert({op->operation, it.key()}, it.value());
        }
    }
    // Its existence also tells mbHasEdits() that opening is complete. A record is watched only
    // from here on, so earlier writes are not counted.
    m_watch = std::make_unique<RecordWatch>();
    for (UgItem *item : m_user.items()) {
        if (const RefPtr<SpUmUser> user = item->mpoGetUser())
            m_watch->watch(user);
    }
}

// Asks the quick questions first and leaves the trial save into copies for last. Memberships, file
// checks and warnings are compared by value with the opening state, so a box ticked and unticked
// again is no edit.
bool UserPropDlg::mbHasEdits()
{
    if (!m_watch)
        return false; // not opened yet
    if (m_watch->changes > 0 || (m_general && m_general->mbHasEdits()) || m_user.mbPasswordChanged()
        || (m_pictureArea && m_pictureArea->mbPictureChanged()))
        return true;
    for (SysPermRow *row : m_user.sysRows()) {
        if (row->mbIsModified())
            return true;
    }
    QMap<QString, QPair<int, bool>> memberships;
    for (auto it = m_memberships.cbegin(); it != m_memberships.cend(); ++it)
        memberships.insert(it.key(), {it.value()->miGetCheck(0), it.value()->m_memberMark});
    if (memberships != m_openMemberships)
        return true;
    if (m_user.mbFileRestricted() != m_openFileRestricted)
        return true;
    QList<int> fileChecks;
    for (RightsRow *row : m_user.fileRows())
        fileChecks.append(int(row->meGetCheckState()));
    if (fileChecks != m_openFileChecks)
        return true;
    if (RightsPages *pages = rightsPages()) {
        QMap<QPair<int, int>, int> warnings;
        for (const WarningsPage::WarnOp *op : pages->warningsPage()->operations()) {
            for (auto it = op->states.cbegin(); it != op->states.cend(); ++it)
                warnings.insert({op->operation, it.key()}, it.value());
        }
        if (warnings != m_openWarnings)
            return true;
    }
    return pagesWouldChangeRecords();
}

bool UserPropDlg::pagesWouldChangeRecords()
{
    RightsPages *pages = rightsPages();
    if (!pages)
        return false;
    // The search card, bill-of-materials, task, template and column pages
    // write a right only where it differs from the record's own: their
    // transfer into copies tells whether anything would change.
    QList<UgItem *> copies;
    // Separate from m_watch, so that the trial writes into the copies do not add to the count of
    // real changes.
    RecordWatch watch;
    for (UgItem *item : m_user.items()) {
        UgItem *copy = item->mpoClone();
        if (!copy)
            continue;
        copies.append(copy);
        if (const RefPtr<SpUmUser> user = copy->mpoGetUser())
            watch.watch(user);
    }
    // The pages save into whatever items the model holds. The first swap puts the copies there and
    // leaves the originals in the list; the second one restores them. No return may come between
    // the two, or the dialog would go on working with the copies.
    m_user.mvSwapItems(copies);
    pages->objectPages()->mvSave();
    pages->columnsPage()->mvSave();
    m_user.mvSwapItems(copies);
    // Read before the copies are released, so nothing that their release sets off can alter the
    // answer.
    const bool changed = watch.changes > 0;
    for (UgItem *copy : std::as_const(copies))
        copy->Release();
    return changed;
}

// Builds the page from the model's present state, so the file visibility must be loaded before.
// The list of groups is usable only under the second choice, and a read-only dialog locks both
// buttons and the rows.
QWidget *UserPropDlg::buildFilePage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *all =
        new QRadioButton(text(143, QStringLiteral("All users may by default see files created by this user")), page);
    setControlId(all, 4053);
    auto *some = new QRadioButton(
        text(144, QStringLiteral("Only selected groups may by default see files created by this user")), page);
    setControlId(some, 4054);
    layout->addWidget(all);
    layout->addWidget(some);
    m_fileList = newList(page, 4055);
    layout->addWidget(m_fileList);
    for (RightsRow *row : m_user.fileRows())
        m_fileList->mvAddItem(row);
    m_fileList->setInputMask(m_user.mbIsEditable() ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    m_fileList->mvSortByColumn(1);
    m_fileList->mvUpdateItems(true, true);
    (m_user.mbFileRestricted() ? some : all)->setChecked(true);
    // The initial choice is set before the signals are connected, so that showing it does not
    // write to the model.
    m_fileList->setEnabled(m_user.mbFileRestricted());
    all->setEnabled(m_user.mbIsEditable());
    some->setEnabled(m_user.mbIsEditable());
    // Switching between the two buttons sends a signal from each: one goes off, the other on.
    // Reacting only to "on" makes fileChoiceChanged() run once per switch.
    QObject::connect(all, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            fileChoiceChanged(false);
    });
    QObject::connect(some, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            fileChoiceChanged(true);
    });
    page->hide();
    return page;
}

// Leaves the checks of the groups as they are: the list is only disabled, so going back to the
// restricted choice shows the same marks again.
void UserPropDlg::fileChoiceChanged(bool restricted)
{
    m_user.mvSetFileRestricted(restricted);
    m_fileList->setEnabled(restricted);
    m_fileList->viewport()->update();
}

// Takes the position in the model's page table, not in the band, and translates it. With gaps
// between the entries, the second offered page has band index 2. A page that is not offered gives
// false and the current page stays.
bool UserPropDlg::mbGoToDescriptor(int descriptorIndex)
{
    if (descriptorIndex < 0 || descriptorIndex >= UserPropModel::kPageCount)
        return false;
    const int index = miPageOfDescriptor(&m_user.pages()[std::size_t(descriptorIndex)]);
    if (index < 0)
        return false;
    const int old = miGetCurPage();
    const QList<Page *> &pages = moGetPages();
    // Null when no page was open or when the same page is chosen again, so mbOnPageChange() then
    // has no page to save or to clear of pop-ups.
    Page *oldPage = old >= 0 && old < pages.size() && old != index ? pages[old] : nullptr;
    if (!mbOnPageChange(index, pages[index], old, oldPage))
        return false;
    update();
    return true;
}

// A change passes several gates, and each can stop it. The page being left is saved first, because
// a refusal there must keep it on screen with its input; only then is the new page prepared and
// the base class asked to switch.
bool UserPropDlg::mbOnPageChange(int newIndex, Page *newPage, int oldIndex, Page *oldPage)
{
    // Null for a gap between entries and for an index out of range, so neither can become the
    // current page.
    PropPageDesc *desc = m_registered.value(newIndex);
    if (!desc)
        return false;
    // Leaving the General page saves what it shows into the records.
    if (oldPage && oldPage != newPage && oldPage->wnd == m_general && m_general && !m_general->mbSave())
        return false;
    // mbShowPage() reads the current id, so it is set beforehand and put back when the page cannot
    // be shown.
    const int previousId = miGetCurPageId();
    mvSetCurPageId(desc->pageId);
    if (!mbShowPage()) {
        mvSetCurPageId(previousId);
        return false;
    }
    if (!CategoryWizDlg::mbOnPageChange(newIndex, newPage, oldIndex, oldPage))
        return false;
    // Both pointers lie in the model's page table, so their difference is the index of the
    // descriptor. mvShowHelp() uses it to find the topic.
    m_curDescriptor = int(desc - m_user.pages().data());
    if (desc->pageWnd) {
        desc->pageWnd->setGeometry(moGetPageArea());
        desc->pageWnd->setFocus();
    }
    // The pop-ups of the page being left.
    if (oldPage && oldPage->wnd == sysList()->parentWidget()) {
        for (SysPermRow *row : m_user.sysRows())
            row->mbRemovePopUpDialog();
    }
    return true;
}

void UserPropDlg::mvOnLinkClicked(int linkId, const QString &)
{
    switch (linkId) {
    case kLinkSettings:
        mvShowSettings();
        break;
    case kLinkSetPassword:
        mvSetPassword();
        break;
    case kLinkSendMail:
        if (m_user.items().size() == 1)
            gbSendMail(this, m_user.items().first());
        break;
    default:
        break;
    }
}

// Needs exactly one editable user and the right to set passwords, the last of which came in
// through the constructor. The accepted password is only handed to the model, and mbHasEdits()
// then counts it as an edit.
void UserPropDlg::mvSetPassword()
{
    if (m_user.items().size() != 1 || !m_user.mbIsEditable() || !m_user.mbMaySetPassword())
        return;
    const RefPtr<SpUmUser> user = m_user.items().first()->mpoGetUser();
    ChangePasswordDlg dialog(m_user.vault(), user ? QString(user->moGetName()) : QString(), this);
    if (dialog.DoModal() == QDialog::Accepted)
        m_user.mvSetNewPassword(dialog.m_newPassword);
}

// Works in two ways. Data supplied by the caller is edited in place and left for the caller to
// save. Data of the dialog's own is loaded anew at each click, saved at once when confirmed, and
// then deleted, so it does not wait for the dialog's own OK.
void UserPropDlg::mvShowSettings()
{
    VaultInfo *vault = m_user.vault();
    SpMgr *mgr = spMgr(vault);
    if (!mgr)
        return;
    QList<long> ids;
    for (UgItem *item : m_user.items()) {
        if (const RefPtr<SpUmUser> user = item->mpoGetUser())
            ids.append(user->mlGetID());
    }
    if (!m_settingsOwned && m_settings) {
        delete m_settings;
        m_settings = nullptr;
    }
    // The acting user is the logged-in user, as for every other caller.
    const long acting = long(vault->m_userId);
    if (!m_settings) {
        m_settings = new ShowSettingsData;
        // When loading fails the pointer is cleared along with the object, because the destructor
        // deletes m_settings too.
        if (!m_settings->mbLoad(nullptr, mgr, acting, ids)) {
            delete m_settings;
            m_settings = nullptr;
            return;
        }
    }
    const bool ok = gbShowSettings(nullptr, *m_settings, m_user.mbIsEditable(), 0, nullptr);
    if (m_settingsOwned)
        return;
    if (ok) {
        // The settings are saved here for all ids, and the loop after it brings the edited records
        // up to the same values. Without that, a later save of the records would still carry the
        // old ones.
        m_settings->mbSave(nullptr, mgr, ids, acting, vault->m_vaultName);
        for (UgItem *item : m_user.items()) {
            const RefPtr<SpUmUser> user = item->mpoGetUser();
            if (!user)
                continue;
            // A value the users do not share stays each user's own: copying
            // its empty text would overwrite theirs at the save.
            for (int i = 0; i < ShowSettingsData::kCount; ++i) {
                if (!m_settings->mbIsMixed(i))
                    user->mvSetSettingsVar(i, m_settings->mbGetVal(i), true);
            }
        }
    }
    delete m_settings;
    m_settings = nullptr;
}

void UserPropDlg::mvShowHelp()
{
    StrWnd::mbShowHelpOrTell(this, UserPropModel::soHelpTopic(m_curDescriptor, miCurrentTab()),
                             QStringLiteral("Peoplex"));
}

// The order is: check the login name, let the base save the rights pages, save the General page,
// then transfer the model, the memberships and the picture. In a read-only dialog the base
// refuses, so none of the transfers run.
bool UserPropDlg::mbDoDataExchange()
{
    // The login name is checked before anything is written: a refusal
    // keeps the dialog open with every edit.
    if (m_general && m_user.mbIsEditable() && !m_general->mbCheckLoginName())
        return false;
    if (!ItemPropDlg::mbDoDataExchange())
        return false;
    if (m_general && !m_general->mbSave())
        return false;
    m_user.mvTransfer();
    transferMemberships();
    mvTransferPicture();
    return true;
}

// Must be called before the dialog opens: OnInitDialog() passes the access to the picture area and
// does not look at it again. When none was set and there is a vault, mvInitPicture() creates one
// itself.
void UserPropDlg::mvSetPictureAccess(UserPicAccess *access) { m_pictureAccess = access; }

// Called for a single user only, after m_general has been created, as the picture is put into that
// page's form. If no form is found there, the area remains a plain child of the page.
void UserPropDlg::mvInitPicture(SpUmUser *user)
{
    if (!user || !m_general)
        return;
    if (!m_pictureAccess && m_user.vault())
        m_pictureAccess = new UserPicAccessVault;
    m_pictureArea = new UserPictureArea(user, m_pictureAccess.get(), m_user.vault(), m_user.mbIsEditable(), m_general);
    // The picture heads the General page.
    auto *scroll = m_general->findChild<QScrollArea *>();
    auto *form = scroll && scroll->widget() ? qobject_cast<QFormLayout *>(scroll->widget()->layout()) : nullptr;
    if (form) {
        m_pictureArea->setParent(scroll->widget());
        form->insertRow(0, QString(), m_pictureArea);
    }
}

// Writes only the marks into the user record. The picture file itself stays on disk, and its path
// waits in m_newPicture for the caller to fetch with moTakeNewPicture().
void UserPropDlg::mvTransferPicture()
{
    if (!m_pictureArea || !m_pictureArea->mbPictureChanged() || m_user.items().size() != 1)
        return;
    const RefPtr<SpUmUser> user = m_user.items().first()->mpoGetUser();
    if (!user)
        return;
    // Peeked, not taken: a refused save leaves the file with the area, so a
    // second OK (or Cancel, which removes it) still finds it.
    m_newPicture = m_pictureArea->moNewPicturePath();
    // A changed picture without a file means that it was deleted, so the stored picture data is
    // emptied. The manual mark below is set in both cases, for a new picture and for a deletion.
    if (m_newPicture.isEmpty())
        user->mvSetPictureInfo(SpStr(), 0, 0, true);
    user->mvSetProfilePicUpdatedManually(true);
}

// Passes the working copy to the caller, who must remove it after use. Both holders let go of it:
// the area through its own take method, and m_newPicture by being cleared. A second call therefore
// returns an empty path.
QString UserPropDlg::moTakeNewPicture()
{
    QString path = m_newPicture;
    if (m_pictureArea && !path.isEmpty() && m_pictureArea->moNewPicturePath() == path)
        path = m_pictureArea->moTakeNewPicturePath();
    m_newPicture.clear();
    return path;
}

// Lays out the filter box, the list and the two buttons. The rows are not added here but by
// fillMemberships(), once all pages exist. The callback lets a changed check at the vault root
// renew the marks on the permissions page.
QWidget *UserPropDlg::buildGroupsPage()
{
    auto *page = new GroupsPage(this, [this] { mvRefreshInheritedSysPerms(); });
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *filter = new CIconicEditBox(page);
    setControlId(filter, 4134);
    filter->miAddWfIcon(WfIconID(475), 0, false);
    const int clear = filter->miAddIcon(QStringLiteral("PNG_QUICKSEARCH_CLEARSEARCH"), 1, true);
    filter->mbShowIcon(clear, false);
    filter->mvSetBorder(true);
    layout->addWidget(filter);
    m_membershipList = new VListCtrl(page);
    setControlId(m_membershipList, 4012);
    m_membershipList->setSmallImageList(soImages());
    m_membershipList->miInsertColumn(0, text(3, QStringLiteral("Group")), 220);
    m_membershipList->miInsertColumn(1, text(119, QStringLiteral("Member")), 60);
    m_membershipList->miInsertColumn(2, text(120, QStringLiteral("Folder")), 220);
    m_membershipList->setInputMask(m_user.mbIsEditable() ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    m_membershipList->mvSortByColumn(1);
    layout->addWidget(m_membershipList, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *add = new QPushButton(QStringLiteral("Add..."), page);
    setControlId(add, 4009);
    auto *remove = new QPushButton(QStringLiteral("Remove"), page);
    setControlId(remove, 4010);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    add->setEnabled(m_user.vault() && m_user.mbIsEditable());
    remove->setEnabled(false);
    QObject::connect(add, &QPushButton::clicked, this, [this] { mvOnAddMembership(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { mvOnRemoveMembership(); });
    // Remove follows the selection: it is enabled only while something is selected in an editable
    // dialog with a vault.
    QObject::connect(m_membershipList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, remove] {
        QList<int> selected;
        remove->setEnabled(m_user.vault() && m_user.mbIsEditable() && m_membershipList->mbGetSelectedItems(selected)
                           && !selected.isEmpty());
    });
    QObject::connect(filter, &QLineEdit::textChanged, this, [this, filter, clear](const QString &value) {
        m_membershipList->mvFilterItems(value, {0});
        filter->mbShowIcon(clear, !value.isEmpty());
    });
    QObject::connect(filter, &CIconicEditBox::iconClicked, this,
                     [filter](const IconicEditNotification &) { filter->clear(); });
    page->hide();
    return page;
}

// Merges the memberships of all edited users into one row per group and folder. A first pass loads
// what is missing and collects the folders, so that their paths are fetched in a single call; a
// second pass builds the rows and counts the users in each.
void UserPropDlg::fillMemberships()
{
    // A user of an export file has no vault: its record carries its
    // memberships by group name (all at the vault root), and the rows are
    // built from them.
    VaultInfo *vault = m_user.vault();
    const QList<UgItem *> &items = m_user.items();
    SpUserMgr *users = vault ? userMgr(vault) : nullptr;
    QMap<long, SpStr> paths;
    for (UgItem *item : items) {
        const RefPtr<SpUmUser> user = item->mpoGetUser();
        if (!user)
            continue;
        if (users && user->mlGetID() != 0 && !user->mbMembershipsLoaded())
            users->mhGetUserGroupMemberships(user.get(), true, user->mlGetID(), user->moGetName());
        for (const SpUmUser::MemberOf &m : user->moGetMemberships())
            paths.insert(m.mlFolderID, SpStr());
    }
    SpMgr *mgr = vault ? spMgr(vault) : nullptr;
    if (SpProject *folders = mgr ? mgr->mpoGetSp<SpProject>() : nullptr; folders && !paths.isEmpty())
        folders->mhGetProjectPaths(0, paths);
    const int edited = int(items.size());
    for (UgItem *item : items) {
        const RefPtr<SpUmUser> user = item->mpoGetUser();
        if (!user)
            continue;
        for (const SpUmUser::MemberOf &m : user->moGetMemberships()) {
            // Folder ids of 0 or below stand for the vault root, which has id 1. Group 12 with
            // folder 0 and group 12 with folder 1 thus share the key "12_1" and one row.
            const long folder = m.mlFolderID <= 0 ? 1 : m.mlFolderID;
            // Without a vault the group ids only count the item's groups:
            // the rows of several users meet by the group's name.
            const QString key = vault ? QStringLiteral("%1_%2").arg(m.mlGroupID).arg(folder)
                                      : QString(m.moGroupName).toLower() + QLatin1Char('_') + QString::number(folder);
            GroupMemberRow *row = m_memberships.value(key);
            if (!row) {
                // Looked up by the id as the record has it, because the map was filled with those
                // ids and not with the adjusted one. No path means the root, shown as a single
                // backslash.
                QString path = paths.value(m.mlFolderID);
                if (path.isEmpty())
                    path = QStringLiteral("\\");
                row = new GroupMemberRow(int(m.mlGroupID), m.moGroupName, QString(), edited, 5, int(folder),
                                         vault ? vault->m_vaultName + path : path, m.mbMember);
                row->m_imageMode = 1;
                row->m_displayMode = 1;
                // The memberships of an export file's user are shown, not
                // edited: its group ids are only numbers within the item.
                row->m_editable = m_user.mbIsEditable() && vault;
                // This reference belongs to m_memberships and is given back in the destructor, so
                // the list can be emptied and refilled without losing rows.
                row->AddRef();
                m_memberships.insert(key, row);
            }
            // Counted for each user that has the membership, the one that created the row
            // included. With three users edited and two of them in the group, the row holds 2 of
            // 3.
            ++row->m_memberIn;
        }
    }
    refillMembershipList();
    if (items.size() == 1) {
        // The groups are read first, because the two refreshes work from m_userGroups and do not
        // load it themselves. Templates are left out here with false; mvOnTemplatesLoaded() marks
        // them when they arrive.
        mvReadGroups();
        mvRefreshInheritedSysPerms();
        mvRefreshInheritedObjectRights(false);
        // The folder page chose its first folder before the memberships
        // were known: mark that folder's rights now.
        if (RightsPages *pages = rightsPages())
            pages->folderPage()->mvOnFolderTreeSelChanged();
    }
}

// Marks what a single user receives through root groups. With several users there is no common
// answer, and without a vault there are no groups to ask, so nothing is marked then.
void UserPropDlg::mvRefreshInheritedObjectRights(bool withTemplates)
{
    RightsPages *pages = rightsPages();
    if (m_user.items().size() != 1 || !m_user.vault() || !pages)
        return;
    const QList<SpUmUserGroup *> groups = rootGroups();
    ObjectRightsPages *objects = pages->objectPages();
    objects->mvMarkInheritedSearchCards(groups);
    objects->mvMarkInheritedBOMRights(groups);
    if (withTemplates && objects->mbTemplatesLoaded())
        objects->mvMarkInheritedTemplates(groups, true);
    objects->mvMarkInheritedTasks(groups);
}

void UserPropDlg::mvOnTemplatesLoaded()
{
    RightsPages *pages = rightsPages();
    if (m_user.items().size() == 1 && m_user.vault() && pages)
        pages->objectPages()->mvMarkInheritedTemplates(rootGroups(), false);
}

void UserPropDlg::refillMembershipList()
{
    if (!m_membershipList)
        return;
    m_membershipList->mvDeleteAllItems();
    for (GroupMemberRow *row : std::as_const(m_memberships)) {
        row->setShown(true);
        row->m_imageMode = 1;
        row->m_displayMode = 1;
        m_membershipList->mvAddItem(row);
    }
    m_membershipList->mvUpdateItems(true, true);
}

// Reads the groups at most once per dialog. The flag is set before the attempt, so a failed read
// is reported once and not repeated by each method that asks for the groups.
void UserPropDlg::mvReadGroups()
{
    VaultInfo *vault = m_user.vault();
    if (!vault || m_groupsRead)
        return;
    m_groupsRead = true;
    SpUserMgr *users = userMgr(vault);
    if (!users)
        return;
    Lst<SpUmUser *> edited;
    for (UgItem *item : m_user.items()) {
        if (const RefPtr<SpUmUser> user = item->mpoGetUser())
            edited.AddTail(user.get());
    }
    Lst<SpUmUserGroup *> groups;
    const HRESULT hr = users->mhGetGroupsInherit(groups, edited, 0, SpStr(), 0);
    if (FAILED(hr))
        showError(hr, text(4, QStringLiteral("Failed to read groups from database.\nCause: %s")), this);
    for (SpUmUserGroup *group : groups)
        m_userGroups.append(group); // the list's reference passes to the dialog
}

// Looks for each group's row at folder 1. Group 12 counts when row "12_1" exists, is marked as
// member and is checked; a membership only in folder 7 has the key "12_7" and is not found. It
// reads the rows, not the records, so unsaved clicks already count.
QList<SpUmUserGroup *> UserPropDlg::rootGroups() const
{
    QList<SpUmUserGroup *> out;
    for (SpUmUserGroup *group : std::as_const(m_userGroups)) {
        // Only a membership at the vault root carries the vault-wide rights.
        GroupMemberRow *root = m_memberships.value(QStringLiteral("%1_1").arg(group->mlGetID()));
        if (root && root->m_memberMark && root->miGetCheck(0) != 0)
            out.append(group);
    }
    return out;
}

// Loads on demand: opening reads the groups for a single user only, so with several users the
// first call here may do it. The returned pointers remain the dialog's; the caller must not
// release them.
const QList<SpUmUserGroup *> &UserPropDlg::moGetUserGroups()
{
    mvReadGroups();
    return m_userGroups;
}

QList<SpUmUserGroup *> UserPropDlg::moGetRootGroups()
{
    mvReadGroups();
    return rootGroups();
}

void UserPropDlg::mvRefreshInheritedSysPerms()
{
    if (m_user.items().size() != 1 || !m_user.vault())
        return;
    // Collects, for each permission, the names of the root groups that grant it. If two groups
    // grant the same one, its row is marked once and receives both names.
    QMap<std::uint32_t, std::set<QString>> names;
    QList<WarningsPage::InheritedWarning> warnings;
    for (SpUmUserGroup *group : rootGroups()) {
        for (unsigned value : group->moGetSystemPermissions())
            names[value].insert(QString(group->moGetName()));
        for (const SpUmAgent::BlockWarning &w : group->moGetBlockingWarnings())
            warnings.append({int(w.mlNodeType), int(w.mlWarning), QString(group->moGetName())});
    }
    if (RightsPages *pages = rightsPages())
        pages->warningsPage()->mvSetInherited(warnings, names.contains(4096));
    for (SysPermRow *row : m_user.sysRows()) {
        const auto found = names.constFind(std::uint32_t(row->miGetPermission()));
        row->mvSetInherited(found != names.constEnd());
        row->mvSetGroups(found != names.constEnd() ? *found : std::set<QString>());
        // A pop-up belonging to a permission that no group grants any more would show outdated
        // groups, so it is closed.
        if (found == names.constEnd())
            row->mbRemovePopUpDialog();
    }
    if (sysList())
        sysList()->viewport()->update();
    update();
}

void UserPropDlg::mvOnAddMembership()
{
    if (!m_user.vault() || !m_user.mbIsEditable())
        return;
    AddMemberDlg dialog(AddMemberDlg::kGroups, int(m_user.items().size()), m_memberships, m_user.vault(), this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // A membership that was removed and then added again must leave the removed set.
    // transferMemberships() handles removals after the rows, so a key left there would take the
    // new membership away again.
    for (auto it = m_memberships.cbegin(); it != m_memberships.cend(); ++it)
        m_removedMemberships.remove(it.key());
    if (auto *filter = findControlAs<QLineEdit>(m_groupsPage, 4134))
        filter->clear();
    refillMembershipList();
    mvRefreshInheritedSysPerms();
    mvRefreshInheritedObjectRights(true);
}

void UserPropDlg::mvOnRemoveMembership()
{
    if (!m_user.vault() || !m_user.mbIsEditable() || !m_membershipList)
        return;
    if (gbRemoveSelectedMemberRows(*m_membershipList, m_memberships, m_removedMemberships))
        mvRefreshInheritedSysPerms();
}

// Compares each row with each user's record and writes only the differences. A check of 1 adds the
// membership or corrects its mark, 0 removes it, and any other state leaves each user as he is.
// Removed rows are handled afterwards by their keys.
void UserPropDlg::transferMemberships()
{
    if (!m_user.vault())
        return;
    // New users are limited to the groups they come with (the template
    // user's, the automatic groups, those "Add to Groups" found): when they
    // come with any, a group given here reaches a new user only when it is
    // one of them, and one that stands for a Windows group reaches a Windows
    // user only when the directory counts the user in that Windows group.
    std::map<long, SpUmUserGroup *> ownGroups; // group id -> record of the user groups
    if (m_newUsers && !m_memberships.isEmpty()) {
        for (SpUmUserGroup *g : moGetUserGroups())
            ownGroups.emplace(g->mlGetID(), g);
    }
    AdGroupMembership directory(m_user.vault());
    for (UgItem *item : m_user.items()) {
        const RefPtr<SpUmUser> user = item->mpoGetUser();
        if (!user)
            continue;
        bool changed = false;
        for (GroupMemberRow *row : std::as_const(m_memberships)) {
            const int check = row->miGetCheck(0);
            bool has = false;
            bool mark = false;
            // Takes over the folder id as the record has it. For a root membership stored with
            // folder 0 the row says 1, but the change must name 0 to meet the stored entry. For a
            // new membership the row's own id is used.
            long stored = row->m_folderId;
            for (const SpUmUser::MemberOf &m : user->moGetMemberships()) {
                if (m.mlGroupID == row->m_id && (m.mlFolderID <= 0 ? 1 : m.mlFolderID) == row->m_folderId) {
                    has = true;
                    mark = m.mbMember;
                    stored = m.mlFolderID;
                }
            }
            // The limit applies only to memberships the user does not have yet; changing the mark
            // of an existing one, or removing it, is not held back.
            if (check == 1 && !has && !ownGroups.empty()) {
                const auto own = ownGroups.find(row->m_id);
                if (own == ownGroups.end())
                    continue;
                const SpUmUserGroup *group = own->second;
                if (group->mlGetType() == 1 && user->mlGetUserType() == 2
                    && !directory.mbIsUserInGroup(user->moGetName(), group->moGetOriginalName()))
                    continue;
            }
            if (check == 1 && (!has || mark != row->m_memberMark)) {
                user->mvAddMembership(row->m_id, row->m_login, stored, true, row->m_memberMark);
                changed = true;
            } else if (check == 0 && has) {
                user->mvRemoveMembership(nullptr, row->m_id, stored, true);
                changed = true;
            }
        }
        for (const QString &key : std::as_const(m_removedMemberships)) {
            // Splits the key at its last underscore: "12_7" gives group 12 and folder 7. This
            // holds because the keys are made of two ids whenever there is a vault, and without
            // one the method has already returned.
            const int cut = key.lastIndexOf(QLatin1Char('_'));
            const long group = key.left(cut).toLong();
            const long folder = key.mid(cut + 1).toLong();
            for (const SpUmUser::MemberOf &m : user->moGetMemberships()) {
                if (m.mlGroupID == group && (m.mlFolderID <= 0 ? 1 : m.mlFolderID) == folder) {
                    user->mvRemoveMembership(nullptr, group, m.mlFolderID, true);
                    changed = true;
                    // The removal may have altered the list being walked, so the loop ends at once
                    // instead of moving on to the next entry.
                    break;
                }
            }
        }
        // The save writes the memberships of a record that holds them all.
        if (changed)
            user->mvSetMembershipsLoaded(true);
    }
}
