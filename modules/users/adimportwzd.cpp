// The directory import wizard and its two directory pages.

#include "modules/users/adimportwzd.h"

#include "modules/users/adgroupupdate.h"
#include "modules/users/arcserv.h"
#include "modules/users/dirsync.h"
#include "modules/users/memberrow.h"
#include "modules/users/newgroupdlg.h"
#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"
#include "modules/users/waitanim.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using namespace peoplex;

namespace {

// The images of both lists, in this order.
enum : int { ImgUnchecked = 0, ImgChecked = 1, ImgOk = 2, ImgInfo = 3, ImgWarning = 4, ImgEmpty = 5 };

// The position of a name must equal its Img value, for example index 2 is ImgOk. An icon that
// cannot be loaded is replaced by the blank picture rather than skipped, since a gap would shift
// the pictures after it.
std::shared_ptr<ImageListXP> wizardImages()
{
    static const char *const names[] = {"PNG_CHECK_NO",   "PNG_CHECK",   "PNG_DYMPARAM_OK",
                                        "PNG_QUICK_INFO", "PNG_WARNING", "PNG_EMPTY"};
    auto images = std::make_shared<ImageListXP>(16, true);
    QImage blank(16, 16, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    for (const char *name : names) {
        const QImage image =
            qstrcmp(name, "PNG_EMPTY") == 0 ? blank : ghLoadWfPngIconAsPerDPI(QString::fromLatin1(name), 3).image();
        images->add(image.isNull() ? blank : image);
    }
    return images;
}

QString wizardCaption()
{
    return sectionText(QStringLiteral("ImportAdGroupsWzd"), 0, QStringLiteral("Import Groups from Active Directory"));
}

void warn(const QString &message, QWidget *owner, const QString &caption = wizardCaption())
{
    alertpane::prompter().messageBox(message, MB_ICONWARNING, caption, owner);
}

// Compares two texts as the lists sort them: without regard to case, over at
// most `limit` characters.
int compareTexts(const QString &a, const QString &b, int limit)
{
    // Both sides are cut before the comparison, so texts that differ only after `limit` characters
    // count as equal.
    return QStringView(a).left(limit).compare(QStringView(b).left(limit), Qt::CaseInsensitive);
}

// The searching animation at the top left of a list, just below its header.
RefPtr<Lumo::WaitAnim2> startAnimationOn(VListCtrl *list, RefPtr<Lumo::WaitAnim2> anim)
{
    // The first call creates the animation and later calls reuse the one passed in, so the caller
    // has to store the returned pointer.
    if (!anim)
        anim = Lumo::goSearchingAnimation(text(247, QStringLiteral("Searching...")));
    QWidget *window = list->window();
    // The animation is started on the top-level window, not on the list, hence the mapping to
    // window coordinates. mvPlace gets the corner moved by half the width and half the height:
    // with a height of 55, a top of 30 gives y = 57.
    const QPoint topLeft = list->mapTo(window, QPoint(2, list->horizontalHeader()->height() + 2));
    const int height = 55;
    anim->mvPlace(nullptr, topLeft.x() + anim->width() / 2, topLeft.y() + height / 2, 0, height);
    anim->mvStart(window);
    return anim;
}

} // namespace

// --- AdGroupRow ------------------------------------------------------------------

AdGroupRow::AdGroupRow(const QString &text)
{
    // Splits at the first backslash: CORP\Sales becomes domain CORP and name Sales. Without a
    // backslash the whole text is the name and the domain stays empty.
    const qsizetype slash = text.indexOf(u'\\');
    if (slash < 0) {
        m_name = text;
    } else {
        m_domain = text.left(slash);
        m_name = text.mid(slash + 1);
    }
}

// `length` leaves one place for a terminator, so 5 gives at most four characters. The lower bound
// of 0 matters: QString::left with a negative count returns the whole string.
void AdGroupRow::mvGetText(int column, QString &text, int length)
{
    text = (column == 0 ? m_name : column == 1 ? m_domain : QString()).left(std::max(0, length - 1));
}

int AdGroupRow::miGetImage(int) { return miGetImage(); }

// sortColumn counts from 1 and its sign gives the direction: 2 is the domain ascending, -1 the
// name descending. Equal texts are ordered by the other column, and a descending sort reverses
// that second order too. The cast requires the list to hold nothing but AdGroupRow items.
int AdGroupRow::miCompare(VListCtrlItem *other, int sortColumn)
{
    auto *o = static_cast<AdGroupRow *>(other);
    const int column = std::abs(sortColumn) - 1;
    const QString &mine = column == 1 ? m_domain : m_name;
    const QString &theirs = column == 1 ? o->m_domain : o->m_name;
    int result = compareTexts(mine, theirs, 50);
    if (result == 0)
        result = column == 1 ? compareTexts(m_name, o->m_name, 50) : compareTexts(m_domain, o->m_domain, 50);
    return sortColumn < 0 ? -result : result;
}

bool AdGroupRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    return mbOnCheckInput(bits, point, item, column, list);
}

// --- SelectAdGroupsPage -------------------------------------------------------------

SelectAdGroupsPage::SelectAdGroupsPage(ImportAdGroupsWzd *wizard, VaultInfo *vault, GroupInputVerifyer *checker,
                                       QWidget *parent)
    : QWidget(parent)
    , m_wizard(wizard)
    , m_vault(vault)
    , m_checker(checker)
{
    setObjectName(QStringLiteral("SelectAdGroupsPage"));
    auto *layout = new QVBoxLayout(this);
    m_all = new QRadioButton(QStringLiteral("Find all Active Directory groups"), this);
    setControlId(m_all, 4087);
    m_named = new QRadioButton(QStringLiteral("Find the following group:"), this);
    setControlId(m_named, 4088);
    // The toggled handler is connected further down and does not run for this initial choice, so
    // the state it would set, the focus policy of m_all, is written by hand on the next line.
    m_named->setChecked(true);
    m_all->setFocusPolicy(Qt::ClickFocus);
    m_name = new QLineEdit(this);
    setControlId(m_name, 4045);
    m_name->setMaxLength(272);
    m_find = new QPushButton(QStringLiteral("Find"), this);
    setControlId(m_find, 4086);
    m_stopButton = new QPushButton(QStringLiteral("Stop"), this);
    setControlId(m_stopButton, 4233);
    m_stopButton->setEnabled(false);
    layout->addWidget(m_all);
    auto *row = new QHBoxLayout;
    row->addWidget(m_named);
    row->addWidget(m_name, 1);
    row->addWidget(m_find);
    row->addWidget(m_stopButton);
    layout->addLayout(row);
    m_list = new VListCtrl(this);
    setControlId(m_list, 4008);
    m_list->setSmallImageList(wizardImages());
    m_list->miInsertColumn(0, text(148, QStringLiteral("Group")), 400);
    m_list->miInsertColumn(1, text(149, QStringLiteral("Domain")), 150);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp | VListBits_SpaceKey);
    // Columns are counted from 1 here, as in miCompare, so this sorts by group name although
    // miInsertColumn numbers that column 0.
    m_list->mvSortByColumn(1);
    layout->addWidget(m_list, 1);

    // A search for all groups takes no name, so the box is disabled while that choice is on. The
    // radio button that is not chosen takes focus by click, not by tab.
    QObject::connect(m_all, &QRadioButton::toggled, this, [this](bool on) {
        m_name->setEnabled(!on);
        m_all->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
    });
    QObject::connect(m_find, &QAbstractButton::clicked, this, [this] { mvFind(); });
    QObject::connect(m_stopButton, &QAbstractButton::clicked, this, [this] { mvStop(); });
    // Enter in the name box or on "Find" searches; the wizard's default
    // button does not take it.
    m_name->installEventFilter(this);
    m_find->installEventFilter(this);
    m_timer = new QTimer(this);
    // The worker must not touch widgets, so it leaves its names in m_pending and this timer moves
    // them into the list on the GUI thread ten times a second.
    m_timer->setInterval(100);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { mvOnTimer(); });
    m_name->setFocus();
}

// The worker's callback uses this page's lock and pending list, so the thread has to end before
// anything of the page is torn down.
SelectAdGroupsPage::~SelectAdGroupsPage()
{
    mvStop();
    stopAnimation();
    m_list->mvDeleteAllItems();
}

bool SelectAdGroupsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Press and release of Enter are both consumed, so neither reaches the dialog and its default
    // Next button. Only the press starts a search. Other keys and other widgets take the normal
    // path.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && (watched == m_name || watched == m_find)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (event->type() == QEvent::KeyPress) {
                // mvOnTimer sets the flag before its "no groups" message. The first Enter press
                // that arrives here afterwards just clears the flag, so it does not repeat the
                // search that found nothing.
                if (m_swallowEnter)
                    m_swallowEnter = false;
                else
                    mvFind();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A worker that has finished still counts as searching until mvOnTimer has merged its last names
// and deleted it.
bool SelectAdGroupsPage::mbIsSearching() const { return m_worker != nullptr; }

void SelectAdGroupsPage::mvFind()
{
    // The kind of search and its text are stored because mvOnTimer needs them for its message
    // later, when the controls may show something else.
    m_findAll = m_all->isChecked();
    m_searchText = m_findAll ? QString() : m_name->text().trimmed();
    // An empty text is what the search for all groups passes to the query, so a search by name
    // must not go on without one.
    if (!m_findAll && m_searchText.isEmpty()) {
        warn(text(171, QStringLiteral("Group name needs to be entered.")), this);
        m_name->setFocus();
        return;
    }
    m_find->setEnabled(false);
    m_stopButton->setEnabled(true);
    m_list->mvDeleteAllItems();
    // The vault's groups are read once for the life of the page. The flag is set before the read,
    // so a failed read is not tried again and later searches run without this filter. Names are
    // stored in lower case for the comparison in mvOnTimer.
    if (!m_vaultGroupsRead) {
        m_vaultGroupsRead = true;
        SpMgr *mgr = spMgr(m_vault.get());
        SpUserGroup *groups = mgr ? mgr->mpoGetSp<SpUserGroup>() : nullptr;
        Lst<SpUserGroup::GroupInfo *> read;
        if (groups && SUCCEEDED(groups->mhGetGroups(read))) {
            for (const SpUserGroup::GroupInfo *g : read)
                m_vaultGroups.append(QString(g->moName).toLower());
        }
        // The entries belong to this method, so they are deleted whether the read succeeded or
        // not.
        for (SpUserGroup::GroupInfo *g : read)
            delete g;
    }
    startAnimation();
    // One worker at a time: m_result, m_pending and m_stop are shared members and hold the state
    // of a single search.
    if (m_worker)
        return;
    // No worker exists at this point, so the flag can be reset without the lock.
    m_stop = false;
    AdGroupQuery query;
    query.mvSetVault(m_vault.get(), m_searchText);
    // The query runs on its own thread with its own copy of `query`. The callback touches just
    // m_stop and m_pending, under m_lock, and answers false once a stop is wanted. m_result is
    // written when the query returns and read after the thread has finished.
    m_worker = QThread::create([this, query]() mutable {
        m_result = query.mhGetAdGroups([this](const QString &name) {
            QMutexLocker lock(&m_lock);
            if (m_stop)
                return false;
            m_pending.append(name);
            return true;
        });
    });
    m_worker->start();
    m_timer->start();
}

// Sets the flag and blocks until the worker has ended. The lock is given up before the wait: the
// callback needs it to see the flag, and waiting with it held would deadlock. The worker object
// stays; mvOnTimer deletes it.
void SelectAdGroupsPage::mvStop()
{
    {
        QMutexLocker lock(&m_lock);
        m_stop = true;
    }
    if (m_worker)
        m_worker->wait();
}

void SelectAdGroupsPage::mvOnTimer()
{
    // The finished state is read before the names are taken. If the thread has finished, its last
    // names are already in m_pending and this call gets them. In the reverse order, names added
    // between the two steps could be left behind when the timer stops.
    const bool done = !m_worker || m_worker->isFinished();
    QStringList names;
    {
        QMutexLocker lock(&m_lock);
        // Swapping holds the lock just for a moment, and the worker can go on collecting while the
        // list is filled.
        names.swap(m_pending);
    }
    for (const QString &name : std::as_const(names)) {
        // Groups the vault has already (by full name or by the name after
        // the domain) are not offered.
        if (m_vaultGroups.contains(name.toLower()))
            continue;
        // The stored names are lower case, so CORP\Sales is tested as corp\sales and then as
        // sales. A name without a backslash gets just the first test.
        const qsizetype slash = name.indexOf(u'\\');
        if (slash >= 0 && m_vaultGroups.contains(name.mid(slash + 1).toLower()))
            continue;
        m_list->mvAddItem(RefPtr<AdGroupRow>(new AdGroupRow(name)).get());
    }
    if (!done)
        return;
    // From here on the search is over. With m_worker null, mvFind can start the next one and
    // mbIsSearching answers false.
    m_timer->stop();
    delete m_worker;
    m_worker = nullptr;
    const HRESULT hr = m_result;
    // A stopped search is handled like a successful one: groups found up to the stop stay in the
    // list and can be ticked.
    if (hr == S_OK || hr == E_VONK_CANCELLED_BY_USER) {
        QList<int> selected;
        m_list->mvUpdateItems(!m_list->mbGetSelectedItems(selected), true);
        if (m_list->itemCount() > 0) {
            m_list->setFocusPolicy(Qt::StrongFocus);
            m_list->setFocus();
        } else {
            // The animation ends before the message opens, so it does not go on running behind it.
            // The call at the end of the method serves the path that found groups.
            stopAnimation();
            const QString message = m_findAll ? text(172, QStringLiteral("No groups were found."))
                                              : text(173, QStringLiteral("No group matching '%s' can be found."))
                                                    .replace(QLatin1String("%s"), m_searchText);
            m_swallowEnter = true;
            warn(message, this);
            m_name->setFocus();
        }
    } else {
        m_list->mvUpdateItems(false, true);
        QString message = errorText(hr);
        // For these two results the error text is followed by the Kerberos or NTLM line and the
        // delegation hint; other failures show their own text alone.
        if (hr == HRESULT(0x80072020u) || hr == E_ACCESSDENIED)
            message += u' '
                + text(184, QStringLiteral("Could not get groups from Active Directory using Kerberos or NTLM.")) + u' '
                + text(185,
                       QStringLiteral("This error can occur if the archive server computer account does not have "
                                      "\"Trusted for Delegation\" set in the Active Directory. Please see the "
                                      "Admin guide for more information about this setting."));
        stopAnimation();
        warn(message, this, window()->windowTitle());
    }
    stopAnimation();
    m_find->setEnabled(true);
    m_stopButton->setEnabled(false);
}

void SelectAdGroupsPage::startAnimation() { m_anim = startAnimationOn(m_list, m_anim); }

void SelectAdGroupsPage::stopAnimation()
{
    if (m_anim)
        m_anim->mvStop();
}

// Appends one new group per ticked row. False keeps the wizard on this page, after a message when
// nothing usable was ticked. The list is not cleared here, so the caller passes it empty.
bool SelectAdGroupsPage::mbOnNext(QList<RefPtr<SpUmUserGroup>> &groups)
{
    WaitCursor wait;
    mvStop();
    // After mvStop the timer may not have fired yet. Calling its handler directly merges the
    // remaining names, deletes the worker and resets the buttons before the rows are read.
    if (m_worker)
        mvOnTimer();
    m_list->clearSelection();
    for (int i = 0; i < m_list->arraySize(); ++i) {
        RefPtr<VListCtrlItem> item = m_list->mpoGetItem(i, false);
        auto *row = static_cast<AdGroupRow *>(item.get());
        if (!row || !row->m_checked)
            continue;
        const QString name = row->moGetFullName();
        // A name the checker refuses is left out and the loop goes on, so one refused group does
        // not block the others. If each ticked group is refused, the user gets the "select one or
        // more groups" message.
        if (m_checker && !m_checker->mbCheck(name, 0, this))
            continue;
        RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
        group->mvSetType(1);
        // The group has id 0 and is flagged as new. Its member list is marked as loaded because
        // the vault holds no members for a group that does not exist there yet.
        group->mvSetModifiedFlag(SpUmObj::New);
        group->mvSetMembersLoaded(true);
        groups.append(group);
    }
    if (!groups.isEmpty())
        return true;
    warn(text(150, QStringLiteral("Select one or more groups to add before pressing Next.")), this);
    return false;
}

void SelectAdGroupsPage::mvClearList()
{
    m_list->mvDeleteAllItems();
    m_list->mvUpdateItems(false, true);
}

// --- AdUserRow ------------------------------------------------------------------

AdUserRow::AdUserRow(const QList<RefPtr<SpUmUserGroup>> *groups, QString *mailDomain, QWidget *owner)
    : NewUser(mailDomain, QString(), owner)
    , m_groups(groups)
{
    // Rows start ticked: each directory member is imported unless the administrator unticks it.
    // The row borrows the pointers to the group list and the mail domain, so wizard and page must
    // outlive it.
    m_selected = true;
    m_userType = 2;
}

void AdUserRow::mvGetText(int column, QString &out, int length)
{
    QString value;
    switch (column) {
    case 0:
        value = moText(tLogin);
        break;
    case 1:
        value = moText(tFullName);
        break;
    case 2:
        value = m_status == AlreadyInVault ? text(155, QStringLiteral("OK (Already present in the vault)"))
            : m_status == WillBeCreated    ? text(156, QStringLiteral("OK (New user will be created)"))
                                           : text(157, QStringLiteral("Not found on the archive server"));
        break;
    case 3: {
        QStringList names;
        // The row stores positions in the wizard's group list and looks up the names when it is
        // drawn. The range test is needed because mvNext clears and refills that list before it
        // clears the rows.
        for (int index : m_groupIndexes) {
            if (m_groups && index >= 0 && index < m_groups->size())
                names.append(QString(m_groups->at(index)->moGetName()));
        }
        value = names.join(QStringLiteral(", "));
        break;
    }
    default:
        break;
    }
    out = value.left(std::max(0, length - 1));
}

int AdUserRow::miGetImage(int column)
{
    // Column 0 shows the tick and column 2 the status picture. The other columns get the
    // transparent picture.
    if (column == 0)
        return miGetImage();
    if (column == 2)
        return m_status == AlreadyInVault ? ImgOk : m_status == WillBeCreated ? ImgInfo : ImgWarning;
    return ImgEmpty;
}

int AdUserRow::miCompare(VListCtrlItem *other, int sortColumn)
{
    // Compares the texts as displayed, so sorting by status follows the translated wording. A
    // length of 257 yields up to 256 characters, which matches the limit given to compareTexts.
    QString mine, theirs;
    const int column = std::abs(sortColumn) - 1;
    mvGetText(column, mine, 257);
    other->mvGetText(column, theirs, 257);
    const int result = compareTexts(mine, theirs, 256);
    return sortColumn < 0 ? -result : result;
}

bool AdUserRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    // Unlike a group row, a user row reacts only in its first column, where the tick is drawn;
    // input on the other columns is not taken.
    return column == 0 && mbOnCheckInput(bits, point, item, column, list);
}

// --- SelectAdUsersPage -------------------------------------------------------------

SelectAdUsersPage::SelectAdUsersPage(ImportAdGroupsWzd *wizard, VaultInfo *vault, QWidget *parent)
    : QWidget(parent)
    , m_wizard(wizard)
    , m_vault(vault)
{
    setObjectName(QStringLiteral("SelectAdUsersPage"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(this);
    setControlId(intro, 4085);
    intro->setWordWrap(true);
    intro->setText(sectionText(QStringLiteral("SelectAdUsersPage"), 4085,
                               QStringLiteral("Active Directory group members are listed. Uncheck users that you do "
                                              "not want to make members of the new %s groups."))
                       .replace(QLatin1String("%s"), goProductDisplayName()));
    layout->addWidget(intro);
    m_list = new VListCtrl(this);
    setControlId(m_list, 4008);
    m_list->setSmallImageList(wizardImages());
    // The four widths add up to 560: 560 / 7 + 5 = 85, 560 / 5 = 112, 3 * 560 / 8 - 10 = 200, and
    // the last column takes the remaining 163. addRow may widen the status column later.
    const int w = 560;
    m_list->miInsertColumn(0, text(151, QStringLiteral("User")), w / 7 + 5);
    m_list->miInsertColumn(1, text(152, QStringLiteral("Full Name")), w / 5);
    m_list->miInsertColumn(2, text(153, QStringLiteral("Status")), 3 * w / 8 - 10);
    m_list->miInsertColumn(3, text(154, QStringLiteral("Domain")), w - (w / 7 + 5) - w / 5 - (3 * w / 8 - 10));
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp | VListBits_SpaceKey);
    m_list->mvSortByColumn(1);
    layout->addWidget(m_list, 1);
    auto *copyRow = new QHBoxLayout;
    auto *copyLabel = new QLabel(QStringLiteral("&Copy settings and permissions for new users from:"), this);
    m_copyFrom = new QComboBox(this);
    setControlId(m_copyFrom, 4033);
    copyLabel->setBuddy(m_copyFrom);
    copyRow->addWidget(copyLabel);
    copyRow->addWidget(m_copyFrom, 1);
    layout->addLayout(copyRow);
    auto *warningRow = new QHBoxLayout;
    auto *warningIcon = new QLabel(this);
    setControlId(warningIcon, 4091);
    warningIcon->setPixmap(QPixmap::fromImage(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WARNING"), 3).image()));
    auto *warningText =
        new QLabel(QStringLiteral("Users not found on the archive server cannot log in until their logins exist "
                                  "there."),
                   this);
    setControlId(warningText, 4092);
    warningText->setWordWrap(true);
    warningRow->addWidget(warningIcon);
    warningRow->addWidget(warningText, 1);
    layout->addLayout(warningRow);
    // The box stays disabled until a finished search has found someone who is not in the vault, as
    // its choice applies to new users.
    m_copyFrom->setEnabled(false);
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { mvOnTimer(); });
}

// The thread is ended first because it writes into this page. m_rows has references of its own
// beside the list's, so emptying the list is not enough and the rows are released as well.
SelectAdUsersPage::~SelectAdUsersPage()
{
    mvStop();
    if (m_anim)
        m_anim->mvStop();
    m_list->mvDeleteAllItems();
    for (AdUserRow *row : std::as_const(m_rows))
        row->Release();
}

// Reads the enabled vault users for two purposes: the copy-from box, and the lookup by which
// mvOnTimer recognises directory users the vault already has. On failure the error is shown and
// DoModal does not open the wizard.
bool SelectAdUsersPage::mbLoad()
{
    WaitCursor wait;
    m_copyFromId = 0;
    SpMgr *mgr = spMgr(m_vault.get());
    SpUser *users = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    Lst<SpUser::UserData> enabled;
    // A vault without a connection takes the same error path as a failed read, with E_POINTER as
    // its result.
    const HRESULT hr = users ? users->mhGetAllEnabled(enabled) : E_POINTER;
    if (FAILED(hr)) {
        showError(hr, QString(), this);
        return false;
    }
    QStringList logins;
    for (const SpUser::UserData &u : enabled) {
        // The key is the login in lower case, so mvOnTimer must lower the directory's login before
        // it looks it up.
        m_vaultUsers.insert(QString(u.moName).toLower(), u.mlID);
        logins.append(u.moName);
    }
    // Sorted without regard to case; the plain string order would put capital letters before small
    // ones.
    std::sort(logins.begin(), logins.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    m_copyFrom->clear();
    // The entry for "do not copy" has to stay at position 0, since mbCheckCopyFromUser reads an
    // index below 1 as no choice.
    m_copyFrom->addItem(text(64, QStringLiteral("<Do not copy settings or permissions.>")));
    m_copyFrom->addItems(logins);
    m_copyFrom->setCurrentIndex(0);
    return true;
}

bool SelectAdUsersPage::mbIsSearching() const { return m_worker != nullptr; }

void SelectAdUsersPage::mvClearList()
{
    m_list->mvDeleteAllItems();
    m_list->mvUpdateItems(false, true);
    // Drops the references in m_rows as well as the list's items. m_notInVault is reset too, so
    // that the copy-from box follows the next search and not the last one.
    for (AdUserRow *row : std::as_const(m_rows))
        row->Release();
    m_rows.clear();
    m_notInVault = false;
}

// Starts the member query for the wizard's new groups. mvNext must have filled that list before,
// because the names are copied here and their positions become the group indexes stored in the
// rows.
void SelectAdUsersPage::mvStartSearch()
{
    m_anim = startAnimationOn(m_list, m_anim);
    if (m_worker)
        return;
    m_stop = false;
    AdServerQuery query;
    query.mvSetVault(m_vault.get());
    QStringList names;
    for (const RefPtr<SpUmUserGroup> &g : m_wizard->newGroups())
        names.append(g->moGetName());
    // The thread gets its own reference to the vault and its own copy of the names, so it does not
    // read the wizard's list while the GUI thread uses it.
    RefPtr<VaultInfo> vault = m_vault;
    m_worker = QThread::create([this, query, names, vault]() mutable {
        HRESULT hr = S_OK;
        for (int index = 0; index < names.size(); ++index) {
            hr = query.mhGetAdUsers(
                [this, index](const QStringList &record) {
                    QMutexLocker lock(&m_lock);
                    if (m_stop)
                        return false;
                    // A user of several groups keeps every group, also when
                    // the groups arrive between two merges.
                    auto &entry = m_pending[record.value(0)];
                    // m_pending maps a login to its group positions and its record. A user met in
                    // groups 0 and 2 before the next merge gives one entry with the positions 0
                    // and 2 and the record that came first.
                    if (entry.second.isEmpty())
                        entry.second = record;
                    if (!entry.first.contains(index))
                        entry.first.append(index);
                    return true;
                },
                names[index], vault.get());
            // The callback's answer affects the query in progress; this test keeps the loop from
            // starting on the next group after a stop.
            if (m_stop)
                break;
        }
        m_result = hr;
    });
    m_worker->start();
    m_timer->start();
}

// The lock is released before the wait, as the worker's callback takes it too. Users already
// delivered stay in m_pending for mvOnTimer, which also removes the ended worker.
void SelectAdUsersPage::mvStop()
{
    {
        QMutexLocker lock(&m_lock);
        m_stop = true;
    }
    if (m_worker)
        m_worker->wait();
}

// Merges the users delivered since the last tick and, once the worker has ended, closes the
// search. As on the groups page, the finished state is read before the pending users are taken, so
// the last delivery is not missed.
void SelectAdUsersPage::mvOnTimer()
{
    const bool done = !m_worker || m_worker->isFinished();
    std::map<QString, std::pair<QList<int>, QStringList>> pending;
    {
        QMutexLocker lock(&m_lock);
        pending.swap(m_pending);
    }
    if (!pending.empty()) {
        // The set goes in with the logins of this batch, and a login still in it after the call
        // counts as resolved. When the call fails the set is emptied, so the batch's users who are
        // not in the vault are shown as not found.
        std::set<QString> resolved;
        for (const auto &entry : pending)
            resolved.insert(entry.first);
        const HRESULT hr = ghResolveAdLogins(m_vault.get(), resolved);
        if (FAILED(hr)) {
            showError(hr, QString(), this);
            resolved.clear();
        }
        // m_pending tells upper from lower case, while this search does not: Alice and alice end
        // in one row. For a known login just the missing group positions are added, so a user who
        // arrives again for a later group gets no second row.
        for (const auto &[login, entry] : pending) {
            const auto same = std::find_if(m_rows.begin(), m_rows.end(), [&login](AdUserRow *r) {
                return r->moText(NewUser::tLogin).compare(login, Qt::CaseInsensitive) == 0;
            });
            if (same != m_rows.end()) {
                for (int index : entry.first) {
                    if (!(*same)->m_groupIndexes.contains(index))
                        (*same)->m_groupIndexes.append(index);
                }
                continue;
            }
            auto *row = new AdUserRow(&m_wizard->newGroups(), &m_mailDomain, this);
            // This reference belongs to m_rows; mvClearList or the destructor gives it back.
            row->AddRef();
            row->mvSetText(NewUser::tLogin, login);
            row->mvTakeDirectoryRecord(entry.second);
            // Presence in the vault outranks the resolve result: a known login is marked as
            // present even when the server did not resolve it. Its vault id is kept for userItem,
            // which loads the existing user by it.
            const auto known = m_vaultUsers.constFind(login.toLower());
            if (known != m_vaultUsers.constEnd()) {
                row->m_status = AdUserRow::AlreadyInVault;
                row->m_vaultId = known.value();
            } else {
                m_notInVault = true;
                row->m_status = resolved.count(login) ? AdUserRow::WillBeCreated : AdUserRow::NotFound;
            }
            row->m_groupIndexes = entry.first;
            addRow(row);
        }
        QList<int> selected;
        m_list->mvUpdateItems(!m_list->mbGetSelectedItems(selected), true);
    }
    if (!done)
        return;
    m_timer->stop();
    delete m_worker;
    m_worker = nullptr;
    // Enabled after the last merge, when it is known whether any listed user has to be created.
    m_copyFrom->setEnabled(m_notInVault);
    const HRESULT hr = m_result;
    if (m_anim)
        m_anim->mvStop();
    // A stop by the user is no failure; the rows found until then stay and no message appears.
    if (hr != S_OK && hr != E_VONK_CANCELLED_BY_USER)
        warn(text(73, QStringLiteral("Failed to contact archive server.")) + u'\n' + errorText(hr), this,
             window()->windowTitle());
}

void SelectAdUsersPage::addRow(AdUserRow *row)
{
    m_rows.append(row);
    m_list->mvAddItem(row);
    // The status is read whole: its column grows to the longest text (with
    // the row's picture and the cell's margins).
    QString status;
    row->mvGetText(2, status, 256);
    // With a status text 210 pixels wide, 250 are wanted and a column of 200 is widened. The
    // column never shrinks here, so the longest status so far decides.
    const int wanted = m_list->fontMetrics().horizontalAdvance(status) + 40;
    if (m_list->columnWidth(2) < wanted)
        m_list->setColumnWidth(2, wanted);
}

// Resolves the chosen login to a vault user and keeps the user and its id for userItem and the
// node. It has to succeed before page 1 is left: false keeps the wizard there after a message. No
// choice is valid and clears an earlier one.
bool SelectAdUsersPage::mbCheckCopyFromUser()
{
    if (m_copyFrom->currentIndex() < 1) {
        m_copyFromUser = nullptr;
        m_copyFromId = 0;
        return true;
    }
    const QString login = m_copyFrom->currentText();
    SpUserMgr *users = userMgr(m_vault.get());
    Lst<SpUmUser *> found;
    const HRESULT hr = users ? users->mhGetUsers(found, true, 0, login, 0, 0) : E_POINTER;
    if (FAILED(hr)) {
        showError(hr, QString(), this);
        return false;
    }
    // The references in `found` are this method's to release. `first` is set up before the loop,
    // so the chosen user stays alive when the list's references go.
    RefPtr<SpUmUser> first(found.IsEmpty() ? nullptr : found.GetHead());
    for (SpUmUser *u : found)
        u->Release();
    if (!first) {
        messageBox(text(74,
                        QStringLiteral("The user '%s', from which settings should be copied, could not be found "
                                       "in the file vault."))
                       .replace(QLatin1String("%s"), login),
                   MB_ICONWARNING, this);
        return false;
    }
    m_copyFromUser = first;
    m_copyFromId = first->mlGetID();
    return true;
}

// Turns a row into the item the node saves. A user to be created takes its settings from the
// copy-from user, if one was chosen; an existing vault user never does, so its own settings are
// not overwritten. Null means no item could be made, and callers skip the row.
UgItem *SelectAdUsersPage::userItem(AdUserRow *row)
{
    if (row->m_status != AdUserRow::AlreadyInVault)
        return row->mpoCreateUser(m_copyFromUser.get(), m_vault.get());
    // A vault user: its record with the directory's data, marked as already
    // in the vault.
    UgItem *item = row->mpoCreateUser(nullptr, m_vault.get(), row->m_vaultId);
    if (!item)
        return nullptr;
    const RefPtr<SpUmUser> user = item->mpoGetUser();
    // The type is written only when it differs, so that an unchanged user is not marked as
    // modified. This must come before the flag is read below, or a changed type would be missed
    // there.
    if (user->mlGetUserType() != row->m_kind) {
        user->mvSetUserType(row->m_kind, true);
    }
    item->mvSetAlreadyInVault(true);
    item->mvSetBasicsModified(user->meGetModifiedFlag() != SpUmObj::Unchanged);
    return item;
}

// Fills three views of one selection: `users`, the groups of each user at the same position in
// userGroups, and the reverse map from group to users. The node releases the users. With a
// template group, its members are added to the result as well.
void SelectAdUsersPage::mvGetSelection(QList<UgItem *> &users, QList<QList<SpUmUserGroup *>> &userGroups,
                                       QMap<SpUmUserGroup *, QList<UgItem *>> &members, SpUmUserGroup *templateGroup)
{
    const QList<RefPtr<SpUmUserGroup>> &groups = m_wizard->newGroups();
    for (int i = 0; i < m_list->arraySize(); ++i) {
        RefPtr<VListCtrlItem> item = m_list->mpoGetItem(i, false);
        auto *row = static_cast<AdUserRow *>(item.get());
        if (!row || !row->m_selected)
            continue;
        UgItem *user = userItem(row);
        // Skipped before either list grows; users and userGroups must stay the same length, as the
        // node reads them by a common index.
        if (!user)
            continue;
        users.append(user);
        QList<SpUmUserGroup *> own;
        for (int index : std::as_const(row->m_groupIndexes)) {
            // The positions stem from the group list the search was started with, so they are
            // checked against the present one.
            if (index < 0 || index >= groups.size())
                continue;
            own.append(groups[index].get());
            members[groups[index].get()].append(user);
        }
        userGroups.append(own);
    }
    if (!templateGroup)
        return;
    // The template group's members join every new group.
    for (const SpUmUserGroup::Member &m : templateGroup->moGetMembers()) {
        // Matching by vault id finds a template member who was also ticked as a directory user,
        // and that entry is extended instead of adding the person twice.
        qsizetype at = -1;
        for (qsizetype u = 0; u < users.size(); ++u) {
            const RefPtr<SpUmUser> user = users[u]->mpoGetUser();
            if (user && user->mlGetID() == m.mlUserID)
                at = u;
        }
        if (at < 0) {
            // A member not yet in the selection is described by a temporary row that is not put in
            // the list, so that userItem can treat it like a vault user found by the search.
            auto *row = new AdUserRow(&groups, &m_mailDomain, this);
            row->mvSetText(NewUser::tLogin, m.moLogin);
            row->mvSetText(NewUser::tFullName, m.moFullName);
            row->mvSetText(NewUser::tEmail, m.moEmail);
            row->m_status = AdUserRow::AlreadyInVault;
            row->m_vaultId = m.mlUserID;
            Lst<SpUmUser *> found;
            if (SpUserMgr *mgr = userMgr(m_vault.get()))
                mgr->mhGetUsers(found, true, m.mlUserID, SpStr(), 0, 0);
            // userItem writes the row's kind into the user when the two differ. The kind is
            // therefore read from the vault first, so that joining a group does not change the
            // member's type; 1 is used when the user cannot be read.
            row->m_kind = found.IsEmpty() ? 1 : found.GetHead()->mlGetUserType();
            for (SpUmUser *u : found)
                u->Release();
            UgItem *user = userItem(row);
            row->Release();
            if (!user)
                continue;
            users.append(user);
            // Adds the matching empty entry to keep both lists in step; the loop below fills it.
            userGroups.append(QList<SpUmUserGroup *>());
            at = users.size() - 1;
        }
        for (const RefPtr<SpUmUserGroup> &g : groups) {
            // With new groups A and B, a template member the directory lists in A gets just B
            // added. The tests keep a user from appearing twice in a group, in either view.
            if (!userGroups[at].contains(g.get()))
                userGroups[at].append(g.get());
            if (!members[g.get()].contains(users[at]))
                members[g.get()].append(users[at]);
        }
    }
}

// --- ImportAdGroupsWzd ----------------------------------------------------------------

ImportAdGroupsWzd::ImportAdGroupsWzd(VaultInfo *vault, ArcServ *server, GroupInputVerifyer *checker, QWidget *parent)
    : QDialog(parent)
    , m_vault(vault)
    , m_server(server)
    , m_checker(checker)
{
    setObjectName(QStringLiteral("ImportAdGroupsWzd"));
    // Paired with the pop at the end of the constructor, so a return added in between would have
    // to pop as well.
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    setWindowTitle(wizardCaption());
    resize(640, 460);
    auto *layout = new QVBoxLayout(this);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_groupsPage = new SelectAdGroupsPage(this, vault, checker, m_stack);
    m_usersPage = new SelectAdUsersPage(this, vault, m_stack);
    m_groupPage = new SelectGroupPage(vault, checker, m_stack);
    // The order of these calls gives the page numbers that mvNext, mvPrevious, updateButtons and
    // the help button rely on: 0 for the groups, 1 for the users, 2 for the name and template.
    m_stack->addWidget(m_groupsPage);
    m_stack->addWidget(m_usersPage);
    m_stack->addWidget(m_groupPage);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *next = new QPushButton(QStringLiteral("Next >"), this);
    setControlId(next, 4084);
    next->setDefault(true);
    auto *clear = new QPushButton(QStringLiteral("Clear List"), this);
    setControlId(clear, 4089);
    auto *previous = new QPushButton(QStringLiteral("< Previous"), this);
    setControlId(previous, 4085);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, 2);
    auto *help = new QPushButton(sectionText(QStringLiteral("StrWnd"), 57671, QStringLiteral("Help")), this);
    setControlId(help, 4058);
    for (QPushButton *b : {next, clear, previous, cancel, help}) {
        // Without auto-default a focused button does not take over the default role, so Next stays
        // the button that Enter presses.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    next->setDefault(true);
    layout->addLayout(buttons);
    m_next = next;
    m_previous = previous;
    m_clear = clear;
    QObject::connect(next, &QPushButton::clicked, this, [this] { mvNext(); });
    QObject::connect(previous, &QPushButton::clicked, this, [this] { mvPrevious(); });
    QObject::connect(clear, &QPushButton::clicked, this, [this] { mvClearList(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(help, &QPushButton::clicked, this, [this] {
        const QString topic = miGetCurPage() == 1 ? QStringLiteral("SelectAdUsersPage")
            : miGetCurPage() == 2                 ? QStringLiteral("GroupNew")
                                                  : QStringLiteral("SelectAdGroupsPage");
        StrWnd::mbShowHelpOrTell(this, topic, QStringLiteral("Peoplex"));
    });
    m_stack->setCurrentIndex(0);
    updateButtons();
    gvPopDefaultFile();
}

// The wizard's own members are destroyed before its child widgets, so the stop in the pages'
// destructors would come too late for the group list.
ImportAdGroupsWzd::~ImportAdGroupsWzd()
{
    // The pages end their workers before the groups they read go.
    m_groupsPage->mvStop();
    m_usersPage->mvStop();
}

// The vault's users are loaded before the wizard is shown. If that fails, the caller gets the same
// answer as for a cancel.
int ImportAdGroupsWzd::DoModal()
{
    if (!m_usersPage->mbLoad())
        return QDialog::Rejected;
    return alertpane::prompter().runModal(*this);
}

int ImportAdGroupsWzd::miGetCurPage() const { return m_stack->currentIndex(); }

void ImportAdGroupsWzd::updateButtons()
{
    // Reads the current page, so it must run after each change of page. There is nothing before
    // page 0, and clearing the list applies to the groups page alone.
    m_previous->setEnabled(miGetCurPage() > 0);
    m_clear->setVisible(miGetCurPage() == 0);
}

void ImportAdGroupsWzd::mvNext()
{
    switch (miGetCurPage()) {
    case 0: {
        // mbOnNext appends, so groups from an earlier pass, kept when the user came back with
        // Previous, have to go first.
        m_groups.clear();
        if (!m_groupsPage->mbOnNext(m_groups))
            return;
        // Old rows point by position into the former group list, so they are removed before the
        // search for the new groups begins.
        m_usersPage->mvClearList();
        m_stack->setCurrentIndex(1);
        updateButtons();
        m_usersPage->mvStartSearch();
        return;
    }
    case 1: {
        if (!m_usersPage->mbCheckCopyFromUser())
            return;
        QStringList names;
        for (const RefPtr<SpUmUserGroup> &g : std::as_const(m_groups))
            names.append(g->moGetName());
        // One group brings its directory name along as the suggestion; with several there is no
        // common name and the text stays empty.
        m_groupName = names.size() == 1 ? names.first() : QString();
        m_groupPage->mvInitGroupFields(names);
        m_stack->setCurrentIndex(2);
        updateButtons();
        return;
    }
    default: {
        // Page 1 can be left while its search is still running, so the worker is ended here before
        // the node reads the rows.
        m_usersPage->mvStop();
        QString name;
        m_groupPage->mhGetSelectedGroups(m_template, name);
        // The name typed on the last page counts for a single group. With several, m_groupName
        // stays empty and the groups keep their directory names.
        if (m_groups.size() == 1)
            m_groupName = name;
        m_groupPage->mvGetCopyOptions(m_copyPermissions, m_copyMembers);
        // Comes last because it ends DoModal, after which the node reads the template, the name
        // and the copy options set above.
        accept();
        return;
    }
    }
}

void ImportAdGroupsWzd::mvPrevious()
{
    if (miGetCurPage() > 0) {
        // Going back from the users page ends its search, because the groups may now change. Going
        // back from page 2 to page 1 leaves a running search alone.
        if (miGetCurPage() == 1)
            m_usersPage->mvStop();
        m_stack->setCurrentIndex(miGetCurPage() - 1);
    }
    updateButtons();
}

void ImportAdGroupsWzd::mvClearList() { m_groupsPage->mvClearList(); }

// 0 when no user was chosen to copy from.
int ImportAdGroupsWzd::miGetCopyFromUserId() const { return int(m_usersPage->mlGetCopyFromId()); }

void ImportAdGroupsWzd::mvGetSelection(QList<UgItem *> &users, QList<QList<SpUmUserGroup *>> &userGroups,
                                       QMap<SpUmUserGroup *, QList<UgItem *>> &members, SpUmUserGroup *templateGroup)
{
    // The result is built from the page's rows at the time of the call, so the node has to ask
    // while the wizard still exists.
    m_usersPage->mvGetSelection(users, userGroups, members, templateGroup);
}
