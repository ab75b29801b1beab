/*
 * Builds the pages of a task's property wizard: who may start it, who is notified of its result,
 * and when it runs, plus a dialog for schedules of several entries. Templates create the controls
 * under numeric ids; each OnInitDialog finds them by id and fills them from the page's members,
 * and an update method later copies the controls back into those members. The permission and
 * notification pages share the user and group rows, which refer to one another and must be
 * unlinked before they go. The scheduling page keeps one list of schedules, rebuilt from its own
 * controls or replaced by the dialog's list after OK.
 */
#include "modules/tasks/pages.h"

#include "modules/tasks/chcommon.h"
#include "modules/tasks/datefmt.h"
#include "modules/tasks/wizard.h"

#include "controls/blob.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"

#include "platform/systime.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace choreling {

namespace {

// Keys of the dialog templates: pageResources registers a builder under each, and the dialog
// constructors pass the same number to pick theirs.
constexpr int kTemplatePermissions = 1012;
constexpr int kTemplateNotifications = 1013;
constexpr int kTemplateScheduling = 1014;
constexpr int kTemplateAdvanced = 1015;

// Lengths in minutes. A month counts as 30 days and a year as 12 such months, 360 days, so 365
// days is not a whole year here.
constexpr std::int32_t kMinute = 1, kHour = 60, kDay = 1440, kWeek = 10080, kMonth = 43200, kYear = 518400;

// One flag for the whole process, read by CCheckBox::paintEvent on every paint. The function-local
// static also avoids trouble with the order of static initialization.
bool &themedFlag()
{
    static bool themed = true;
    return themed;
}

QString peoplexText(std::uint32_t id, const char *english)
{
    return fileText(QStringLiteral("Peoplex"), id, QString::fromLatin1(english));
}

// The user and group lists on two tabs (the notification page adds the
// launcher's check box below the users).
QTabWidget *agentTabs(QDialog &d, int tabsId, int usersId, int groupsId, bool withCheckBox)
{
    // The tabs and the lists get control ids because the pages look them up by id later; the
    // panels have none and are reached only as parents.
    auto *tabs = newControl<QTabWidget>(&d, tabsId);
    auto *usersPanel = new QWidget(tabs);
    auto *usersLayout = new QVBoxLayout(usersPanel);
    usersLayout->addWidget(newControl<VListCtrl>(usersPanel, usersId), 1);
    if (withCheckBox) {
        // The check box sits in the panel's layout, which the notification page relies on when it
        // puts a CCheckBox in its place.
        auto *check = newControl<QCheckBox>(usersPanel, idNotifyLauncher);
        check->setText(QStringLiteral("Notify the user who launched the task."));
        usersLayout->addWidget(check);
    }
    auto *groupsPanel = new QWidget(tabs);
    auto *groupsLayout = new QVBoxLayout(groupsPanel);
    groupsLayout->addWidget(newControl<VListCtrl>(groupsPanel, groupsId), 1);
    tabs->addTab(usersPanel, namedIcon(QStringLiteral("PNG_USERS")), peoplexText(6, "Users"));
    tabs->addTab(groupsPanel, namedIcon(QStringLiteral("PNG_GROUPS")), peoplexText(1, "Groups"));
    return tabs;
}

// Fills a list whose index is the number of half hours since midnight, 0 to 47. The schedule code
// converts by index alone, so entries must not be added, removed or sorted. Index 24, noon, is the
// start value.
QComboBox *timeList(QWidget *parent, int id)
{
    auto *list = newControl<QComboBox>(parent, id);
    for (int i = 0; i < 48; ++i)
        list->addItem(halfHourText(i));
    list->setCurrentIndex(24);
    return list;
}

// With withEmpty the edit can also hold "no date", which isEmptyDate recognises. Both kinds start
// on today, so a caller that wants an empty date must set the minimum date itself.
QDateTimeEdit *datePicker(QWidget *parent, int id, bool withEmpty)
{
    auto *edit = newControl<QDateTimeEdit>(parent, id);
    edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    edit->setCalendarPopup(true);
    edit->setDate(QDate::currentDate());
    if (withEmpty) {
        // The earliest date stands for "no date".
        edit->setMinimumDate(QDate(1752, 9, 14));
        // Qt shows the special text in place of the minimum value, but only if it is not an empty
        // string; the single blank makes the field look empty.
        edit->setSpecialValueText(QStringLiteral(" "));
    }
    return edit;
}

// Both conditions are needed: an edit made without an empty state has no special text, so its
// minimum date is an ordinary date there.
bool isEmptyDate(const QDateTimeEdit *edit)
{
    return edit->date() == edit->minimumDate() && !edit->specialValueText().isEmpty();
}

// Joins a date with minutes since midnight. The minutes must stay below 1440, because
// QTime::addSecs wraps at midnight and leaves the date alone. The lists stay in range: index 47
// gives 1410 minutes, 23:30.
double oleAt(const QDate &date, int minutes)
{
    return hs::oleDateFromDateTime(QDateTime(date, QTime(0, 0).addSecs(minutes * 60)));
}

QDateTime fromOle(double date) { return hs::dateTimeFromOleDate(date); }

// Rounds down to the half hour: 12:45 is 765 minutes, and 765 / 30 gives 25, the entry for 12:30.
int halfHourOf(double date)
{
    const QTime t = fromOle(date).time();
    return (t.hour() * 60 + t.minute()) / 30;
}

// The templates are built on the first call and stay for the life of the process, so the dialogs
// may keep the pointer they are given. The builders capture nothing and work only on the dialog
// passed in.
const DlgResources &pageResources()
{
    static DlgResources res = [] {
        DlgResources r;
        r.mvAddTemplate(kTemplatePermissions, [](QDialog &d) {
            auto *layout = new QVBoxLayout(&d);
            auto *intro = new QLabel(QStringLiteral("Select the users and groups that should have permission to "
                                                    "start this task from the lists below."),
                                     &d);
            intro->setWordWrap(true);
            layout->addWidget(intro);
            layout->addWidget(agentTabs(d, idPermTabs, idPermUsers, idPermGroups, false), 1);
        });
        r.mvAddTemplate(kTemplateNotifications, [](QDialog &d) {
            auto *layout = new QVBoxLayout(&d);
            auto *intro = newControl<QLabel>(&d, idNotifyIntro);
            intro->setText(QStringLiteral("The system can send notifications to users and groups when a task "
                                          "completes successfully. Select the recipients from the lists below."));
            intro->setWordWrap(true);
            layout->addWidget(intro);
            layout->addWidget(agentTabs(d, idNotifyTabs, idNotifyUsers, idNotifyGroups, true), 1);
            auto *grid = new QGridLayout;
            grid->addWidget(new QLabel(QStringLiteral("Subject:"), &d), 0, 0);
            grid->addWidget(newControl<QLineEdit>(&d, idNotifySubject), 0, 1);
            auto *subjectMenu = newControl<QPushButton>(&d, idNotifySubjectMenu);
            subjectMenu->setText(QStringLiteral(">"));
            grid->addWidget(subjectMenu, 0, 2);
            grid->addWidget(new QLabel(QStringLiteral("Text:"), &d), 1, 0, Qt::AlignTop);
            grid->addWidget(newControl<QLineEdit>(&d, idNotifyText), 1, 1);
            auto *textMenu = newControl<QPushButton>(&d, idNotifyTextMenu);
            textMenu->setText(QStringLiteral(">"));
            grid->addWidget(textMenu, 1, 2, Qt::AlignTop);
            // The two resend labels have ids as well, so that the page can show or hide them
            // together with their edits.
            auto *resendLabel = newControl<QLabel>(&d, 1056);
            resendLabel->setText(QStringLiteral("Max number of resends:"));
            grid->addWidget(resendLabel, 2, 0);
            auto *resends = newControl<QLineEdit>(&d, idMaxResends);
            grid->addWidget(resends, 2, 1);
            auto *minutesLabel = newControl<QLabel>(&d, 1058);
            minutesLabel->setText(QStringLiteral("Minutes between resends:"));
            grid->addWidget(minutesLabel, 3, 0);
            grid->addWidget(newControl<QLineEdit>(&d, idResendMinutes), 3, 1);
            layout->addLayout(grid);
        });
        r.mvAddTemplate(kTemplateScheduling, [](QDialog &d) {
            auto *grid = new QGridLayout(&d);
            int row = 0;
            // Puts a radio button on a row of its own across four columns and moves the row
            // counter on, so the controls that follow land one row below it. Sharing one parent
            // makes the buttons exclusive.
            const auto radio = [&](int id, const char *label) {
                auto *b = newControl<QRadioButton>(&d, id);
                b->setText(QString::fromLatin1(label));
                grid->addWidget(b, row++, 0, 1, 4);
            };
            radio(idNotScheduled, "This task is not scheduled.");
            radio(idOnce, "This task should be executed once on:");
            grid->addWidget(datePicker(&d, idOnceDate, false), row, 1);
            grid->addWidget(timeList(&d, idOnceTime), row++, 2);
            radio(idPeriodic, "This task should be executed every:");
            grid->addWidget(newControl<QComboBox>(&d, idPeriod), row, 1);
            grid->addWidget(timeList(&d, idPeriodTime), row++, 2);
            grid->addWidget(new QLabel(QStringLiteral("Start time:"), &d), row, 1);
            grid->addWidget(datePicker(&d, idPeriodStart, false), row, 2);
            grid->addWidget(timeList(&d, idPeriodStartTime), row++, 3);
            grid->addWidget(new QLabel(QStringLiteral("End time:"), &d), row, 1);
            grid->addWidget(datePicker(&d, idPeriodEnd, true), row, 2);
            grid->addWidget(timeList(&d, idPeriodEndTime), row++, 3);
            radio(idAdvanced, "Advanced schedule...");
            auto *details = newControl<QPushButton>(&d, idAdvancedDetails);
            details->setText(QStringLiteral("Details"));
            grid->addWidget(details, row++, 1);
            grid->setRowStretch(row, 1);
            grid->setColumnStretch(4, 1);
        });
        r.mvAddTemplate(kTemplateAdvanced, [](QDialog &d) {
            d.setWindowTitle(QStringLiteral("Advanced Schedule"));
            auto *layout = new QVBoxLayout(&d);
            layout->addWidget(newControl<VListCtrl>(&d, idScheduleRows), 1);
            auto *rowButtons = new QHBoxLayout;
            for (auto [id, label] : {std::pair {idScheduleNew, "New"}, std::pair {idScheduleRemove, "Remove"}}) {
                auto *b = newControl<QPushButton>(&d, id);
                b->setText(QString::fromLatin1(label));
                // Push buttons in a QDialog are auto-default unless told otherwise; without this,
                // Enter in a date field could press New or Remove.
                b->setAutoDefault(false);
                rowButtons->addWidget(b);
            }
            rowButtons->addStretch(1);
            layout->addLayout(rowButtons);
            auto *grid = new QGridLayout;
            auto *once = newControl<QRadioButton>(&d, idRunOnce);
            once->setText(QStringLiteral("Run once"));
            auto *repeated = newControl<QRadioButton>(&d, idRunRepeatedly);
            repeated->setText(QStringLiteral("Run repeatedly"));
            grid->addWidget(once, 0, 0);
            grid->addWidget(repeated, 0, 1);
            // Builds one line of date, spin arrows, time and pick button, for the start and the
            // end alike. Only the end date may be empty, since an entry can run without an end but
            // not without a start.
            const auto dateRow = [&](int row, const char *label, int spin, int date, int time, int pick, bool empty) {
                grid->addWidget(new QLabel(QString::fromLatin1(label), &d), row, 0);
                auto *s = newControl<QSpinBox>(&d, spin);
                // Narrowed to 20 pixels, the spin box serves as a pair of arrows. Its value is put
                // back to 0 after each step, so the range must reach below zero for the down arrow
                // to work.
                s->setRange(-1000000, 1000000);
                s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
                s->setFixedWidth(20);
                grid->addWidget(datePicker(&d, date, empty), row, 1);
                grid->addWidget(s, row, 2);
                auto *t = newControl<QDateTimeEdit>(&d, time);
                t->setDisplayFormat(QStringLiteral("HH:mm"));
                grid->addWidget(t, row, 3);
                auto *p = newControl<QPushButton>(&d, pick);
                p->setText(QStringLiteral(">"));
                p->setAutoDefault(false);
                grid->addWidget(p, row, 4);
            };
            dateRow(1, "Start:", idStartSpin, idStartDate, idStartTime, idStartPick, false);
            dateRow(2, "End:", idEndSpin, idEndDate, idEndTime, idEndPick, true);
            grid->addWidget(new QLabel(QStringLiteral("Every:"), &d), 3, 0);
            auto *count = newControl<QSpinBox>(&d, idIntervalSpin);
            count->setRange(1, 1000); // the spin box is its own edit
            grid->addWidget(count, 3, 1);
            auto *unit = newControl<QComboBox>(&d, idIntervalUnit);
            grid->addWidget(unit, 3, 3);
            layout->addLayout(grid);
            auto *buttons = new QHBoxLayout;
            buttons->addStretch(1);
            // The ids 1 and 2 are those of the standard OK and Cancel buttons;
            // AdvancedScheduleDlg::OnInitDialog connects them by these numbers.
            for (auto [id, label] : {std::pair {1, "OK"}, std::pair {2, "Cancel"}}) {
                auto *b = newControl<QPushButton>(&d, id);
                b->setText(QString::fromLatin1(label));
                buttons->addWidget(b);
            }
            layout->addLayout(buttons);
        });
        return r;
    }();
    return res;
}

// Applies the check rule of the lists: a row in state 1 becomes 0, a row in
// state 0 or 2 becomes 1; a clicked selected row gives its new value to
// every selected row.
template <typename Row>
bool checkInput(Row *self, VListBits bits, const QPoint &point, int item, int column, VListCtrl &list)
{
    if (bits != VListBits_LButtonDown && bits != VListBits_LButtonUp)
        return false;
    // Only a click on the cell's own icon counts, and only where the image is 0 to 2, one of the
    // check states. The group and user icons, images 3 and 4, therefore do not toggle anything.
    const QRect icon = list.cellIconRect(item, column);
    if (!icon.contains(point) || self->miGetImage(column) < 0 || self->miGetImage(column) > 2)
        return false;
    // The press is answered with true but changes nothing; the toggle happens on release, so one
    // click changes the state once.
    if (bits == VListBits_LButtonDown)
        return true;
    // The new value comes from the clicked row alone, so a mixed selection ends up uniform instead
    // of each row being flipped. UserRow::mvSetCheck may still turn the value into another state.
    const int value = self->miState() == csUnchecked ? csChecked : csUnchecked;
    QList<int> selected;
    list.mbGetSelectedItems(selected);
    // A click on a row outside the selection changes just that row and leaves the selected ones as
    // they are.
    if (selected.contains(item)) {
        for (int i : std::as_const(selected))
            if (VListCtrlItem *row = list.shownRow(i))
                row->mvSetCheck(column, value);
    } else {
        self->mvSetCheck(column, value);
    }
    list.viewport()->update();
    return true;
}

} // namespace

// Text for half hour number index counted from midnight: 25 gives 12:30. Beyond 47 the time would
// wrap round to the next day's hours.
QString halfHourText(int index)
{
    const QTime t = QTime(0, 0).addSecs(index * 30 * 60);
    // A 12-hour clock in the user's locale shows "hh:mm AM".
    const bool twelve = QLocale().timeFormat(QLocale::ShortFormat).contains(QLatin1String("AP"), Qt::CaseInsensitive);
    return twelve ? t.toString(QStringLiteral("hh:mm AP")) : t.toString(QStringLiteral("HH:mm"));
}

// Names the interval in the largest unit that divides it evenly, so the order of the tests
// matters: 43200 is also 30 days but reads as 1 month. 2880 gives 2 days, 120 gives 2 hours, and
// 90 stays 90 minutes.
QString scheduleIntervalText(std::int32_t i)
{
    if (i % kYear == 0)
        return QString::number(i / kYear) + u' ' + text(40, QStringLiteral("Years"));
    if (i % kMonth == 0)
        return QString::number(i / kMonth) + u' ' + text(39, QStringLiteral("Months"));
    if (i % kDay == 0)
        return QString::number(i / kDay) + u' ' + text(38, QStringLiteral("Days"));
    // Hours are the last unit left, so the test is turned round: whatever is not a whole number of
    // hours is shown in minutes.
    if (i % kHour != 0)
        return QString::number(i) + u' ' + text(36, QStringLiteral("Minutes"));
    return QString::number(i / kHour) + u' ' + text(37, QStringLiteral("Hours"));
}

// Gives the text of one cell. Bit 1 of mlOnce marks a single run, which has neither end nor
// interval, so those two cells stay blank. A date of 0 means that none is set: a blank for the
// start, a dash for the end of a repeated entry.
QString scheduleCellText(const TaskSchedule &e, int column, int dateStyle)
{
    const bool once = (e.mlOnce & 1) != 0;
    switch (column) {
    case 0:
        return e.mdStart == 0 ? QString() : formattedDate(e.mdStart, dateStyle);
    case 1:
        return once ? text(45, QStringLiteral("Once")) : text(46, QStringLiteral("Repeatedly"));
    case 2:
        return once ? QString() : (e.mdEnd == 0 ? QStringLiteral("-") : formattedDate(e.mdEnd, dateStyle));
    case 3:
        return once ? QString() : scheduleIntervalText(e.mlIntervalMinutes);
    default:
        return QString();
    }
}

// The text is made from the entry on each call, so an edit of m_entry shows after a repaint. A
// positive length leaves at most length - 1 characters, 10 giving 9; zero or less sets no limit.
void SchemaRow::mvGetText(int column, QString &out, int length)
{
    out = scheduleCellText(m_entry, column, m_dateStyle);
    if (length > 0 && out.size() > length - 1)
        out.truncate(length - 1);
}

// --- rows of users and groups --------------------------------------------------

UserRow::UserRow(long id, const QString &login, const QString &fullName, int state)
    : m_id(id)
    , m_login(login)
    , m_fullName(fullName)
    , m_state(state)
{}

// Gives back the references this row still holds on its groups; after an earlier mvUnlink the list
// is empty and nothing happens.
UserRow::~UserRow() { mvUnlink(); }

// The member list is emptied before the first Release. A Release may destroy a group, whose own
// unlinking releases users in turn, and a second pass through here must find nothing left to
// release.
void UserRow::mvUnlink()
{
    const QList<GroupRow *> groups = std::exchange(m_groups, {});
    for (GroupRow *g : groups)
        g->Release();
}

void UserRow::mvGetText(int column, QString &out, int length)
{
    out = column == 0 ? m_login : column == 1 ? m_fullName : QString();
    if (length > 0 && out.size() > length - 1)
        out.truncate(length - 1);
}

// The numbers are positions in the image list that AgentLists::mvFill builds. Column 0 shows the
// user icon, column 2 the check state, whose value is used as the image number directly; -1 means
// no image.
int UserRow::miGetImage(int column) { return column == 0 ? 4 : column == 2 ? m_state : -1; }

bool UserRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    return checkInput(this, bits, point, item, column, list);
}

// A half-checked user becomes checked whatever value is passed. Unchecking falls back to what the
// groups say, so a user in a checked group goes from half to checked and back to half, and is
// unchecked only when no group covers it.
void UserRow::mvSetCheck(int, int state)
{
    m_state = m_state == csHalf ? csChecked : state;
    if (m_state == csUnchecked)
        mvUpdateFromGroups();
}

// A check of the user's own wins and is left alone. Otherwise the state follows the groups: half
// if at least one linked group is checked, unchecked if none is. Must run again whenever a group's
// state or the links change.
void UserRow::mvUpdateFromGroups()
{
    if (m_state == csChecked)
        return;
    m_state = std::any_of(m_groups.cbegin(), m_groups.cend(), [](GroupRow *g) { return g->miState() == csChecked; })
        ? csHalf
        : csUnchecked;
}

// Takes a reference on the group, which mvUnlink gives back. The group holds one on the user too,
// so the pair keeps itself alive until one side is unlinked.
void UserRow::mvLink(GroupRow *group)
{
    group->AddRef();
    m_groups.append(group);
}

GroupRow::GroupRow(long id, const QString &name, int state) : m_id(id), m_name(name), m_state(state) {}

GroupRow::~GroupRow() { mvUnlink(); }

// Empties the list first for the same reason as UserRow::mvUnlink: releasing a user may lead back
// to this group.
void GroupRow::mvUnlink()
{
    const QList<UserRow *> members = std::exchange(m_members, {});
    for (UserRow *u : members)
        u->Release();
}

void GroupRow::mvGetText(int column, QString &out, int length)
{
    out = column == 0 ? m_name : QString();
    if (length > 0 && out.size() > length - 1)
        out.truncate(length - 1);
}

// A group has its check state in column 1, one column earlier than a user; image 3 is the group
// icon.
int GroupRow::miGetImage(int column) { return column == 0 ? 3 : column == 1 ? m_state : -1; }

bool GroupRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    return checkInput(this, bits, point, item, column, list);
}

// Takes the value as given, as a group has no half state of its own, then lets the members work
// out theirs again. Members with their own check do not change.
void GroupRow::mvSetCheck(int, int state)
{
    m_state = state;
    for (UserRow *u : std::as_const(m_members))
        u->mvUpdateFromGroups();
}

// The other half of the link that UserRow::mvLink makes. Both calls are needed: the group uses its
// members to pass on a change, the user its groups to work out the half state.
void GroupRow::mvAddMember(UserRow *user)
{
    user->AddRef();
    m_members.append(user);
}

// --- AgentLists ----------------------------------------------------------------

AgentLists::~AgentLists()
{
    // The rows refer to each other; the links go before the rows.
    for (const RefPtr<UserRow> &u : std::as_const(users))
        u->mvUnlink();
    // While the links are cut, the users and groups lists still hold their references, so no row
    // disappears in the middle of either loop.
    for (const RefPtr<GroupRow> &g : std::as_const(groups))
        g->mvUnlink();
    if (m_users)
        m_users->mvDeleteAllItems();
    if (m_groups)
        m_groups->mvDeleteAllItems();
}

// Creates the rows, links users with groups and shows both lists. The order counts: users first,
// because groups look up their members by id, and the half states last, when the links are
// complete. permit only picks the title and width of the check column.
void AgentLists::mvFill(VListCtrl *usersList, VListCtrl *groupsList, TaskPropertyDlg *wizard,
                        const QList<long> &checkedUsers, const QList<long> &checkedGroups, bool permit)
{
    m_users = usersList;
    m_groups = groupsList;
    images = std::make_shared<ImageListXP>(16, true);
    // The order fixes the image numbers: 0 to 2 are checked, unchecked and half, matching the row
    // states, 3 is a group and 4 a user. The rows' miGetImage and checkInput depend on it.
    for (const char *name : {"PNG_CHECK", "PNG_CHECK_NO", "PNG_CHECK_HALF", "PNG_GROUPS", "PNG_USER"})
        images->add(namedIcon(QString::fromLatin1(name)).pixmap(16, 16).toImage());
    // A list not laid out yet can be very narrow, so at least 400 pixels are assumed. At 400 a
    // fifth is 80, which gives the users 80, 240 and 80 and the groups 320 and 80.
    const int width = std::max(usersList->width(), 400);
    const int u = width / 5;
    const QString checkTitle = permit ? text(11, QStringLiteral("Permit")) : text(12, QStringLiteral("Send"));
    const int checkWidth = permit ? u : u - 5;
    groupsList->miInsertColumn(0, peoplexText(3, "Group"), width - u);
    groupsList->miInsertColumn(1, checkTitle, checkWidth);
    usersList->miInsertColumn(0, peoplexText(20, "Login"), u);
    usersList->miInsertColumn(1, peoplexText(21, "Full Name"), width - 2 * u);
    usersList->miInsertColumn(2, checkTitle, checkWidth);
    for (VListCtrl *list : {usersList, groupsList}) {
        list->setSmallImageList(images);
        list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    const TaskPropertyDlg::VaultAgents &agents = wizard->moGetAgents();
    QHash<long, UserRow *> byId;
    for (const auto &user : agents.users) {
        RefPtr<UserRow> row(
            new UserRow(user.id, user.login, user.fullName, checkedUsers.contains(user.id) ? csChecked : csUnchecked));
        byId.insert(user.id, row.get());
        users.append(row);
        usersList->mvAddItem(row.get());
    }
    usersList->mvSortByColumn(1);
    usersList->mvUpdateItems(true, true);
    for (const auto &group : agents.groups) {
        RefPtr<GroupRow> row(
            new GroupRow(group.id, group.name, checkedGroups.contains(group.id) ? csChecked : csUnchecked));
        for (long member : group.members) {
            // A member id without a matching user in the wizard's data is skipped, so a group may
            // have fewer linked members than ids.
            if (UserRow *user = byId.value(member)) {
                row->mvAddMember(user);
                user->mvLink(row.get());
            }
        }
        groups.append(row);
        groupsList->mvAddItem(row.get());
    }
    // Runs only after the last group is linked; earlier, a user could miss a checked group that
    // comes later in the data.
    for (const RefPtr<UserRow> &user : std::as_const(users))
        user->mvUpdateFromGroups();
    groupsList->mvSortByColumn(1);
    groupsList->mvUpdateItems(true, true);
}

// Returns only users with a check of their own. Half-checked users are left out, since their state
// comes from a group that moCheckedGroups reports. Before mvFill has run the result is empty.
QList<long> AgentLists::moCheckedUsers() const
{
    QList<long> ids;
    if (!m_users)
        return ids;
    for (int i = 0; i < m_users->arraySize(); ++i)
        if (auto *row = static_cast<UserRow *>(m_users->arrayRow(i)); row && row->miState() == csChecked)
            ids.append(row->mlId());
    return ids;
}

// Reads the states from the rows in the list control, so it must be called while the control and
// its rows still exist.
QList<long> AgentLists::moCheckedGroups() const
{
    QList<long> ids;
    if (!m_groups)
        return ids;
    for (int i = 0; i < m_groups->arraySize(); ++i)
        if (auto *row = static_cast<GroupRow *>(m_groups->arrayRow(i)); row && row->miState() == csChecked)
            ids.append(row->mlId());
    return ids;
}

// --- TaskPropertyPagePermissions -------------------------------------------------

TaskPropertyPagePermissions::TaskPropertyPagePermissions(TaskPropertyDlg *wizard)
    : CDllDlg(&pageResources(), kTemplatePermissions, wizard)
    , m_wizard(wizard)
{}

bool TaskPropertyPagePermissions::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("TaskPropertyPagePermissions"));
    gvPopDefaultFile();
    // m_users and m_groups serve as input here and are the output of mvUpdateData, so the page can
    // be filled from them.
    m_lists.mvFill(findControlAs<VListCtrl>(this, idPermUsers), findControlAs<VListCtrl>(this, idPermGroups), m_wizard,
                   m_users, m_groups, true);
    return true;
}

// Call it only after OnInitDialog: until the lists are filled both results are empty and would
// replace the ids the page was given.
void TaskPropertyPagePermissions::mvUpdateData()
{
    m_users = m_lists.moCheckedUsers();
    m_groups = m_lists.moCheckedGroups();
}

// --- CCheckBox -----------------------------------------------------------------

CCheckBox::CCheckBox() { setControlId(this, idThemedCheckBox); }

// Applies to every CCheckBox at its next paint; nothing is repainted by the call itself.
void CCheckBox::setThemed(bool themed) { themedFlag() = themed; }

// Gives the box its parent, which then owns it, and leaves it hidden, so the caller has to show
// it. Without a parent nothing is changed and the answer is false.
bool CCheckBox::mbCreate(const QString &caption, const QRect &rect, QWidget *parent, bool threeState)
{
    if (!parent)
        return false;
    m_caption = caption;
    setParent(parent);
    // The base class gets the caption with its ampersand too, from which Qt makes the Alt
    // shortcut; the painting uses m_caption.
    setText(caption);
    setTristate(threeState);
    setGeometry(rect);
    hide();
    return true;
}

// Until the keyboard has been used, the caption is shown without its accelerator mark: "&Notify"
// gives "Notify".
QString CCheckBox::moShownCaption() const
{
    if (m_cues)
        return m_caption;
    QString shown = m_caption;
    shown.remove(u'&');
    return shown;
}

// The frame starts one pixel before the text, which is indented by 17, and ends with the text plus
// some room or at the widget's edge, whichever comes first.
QRect CCheckBox::moFocusRect() const
{
    const int indent = 17;
    const QRect client = rect();
    const QRect measured = fontMetrics().boundingRect(moShownCaption());
    const int left = client.left() + indent - 1;
    const int right = std::min(left + measured.width() + 8, client.right());
    const int height = measured.height();
    const int top = client.top() + (client.height() - height) / 2 + 1;
    // The corners of a QRect are inclusive, so the bottom is top + height - 1 to get exactly the
    // measured height.
    return QRect(QPoint(left, top), QPoint(right, top + height - 1));
}

void CCheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int indent = 17;
    const int box = 13;
    const QRect client = rect();
    // Centres the 13-pixel box: in a widget 21 high the top is 10 - 6 = 4, which leaves four
    // pixels above and below.
    const int top = client.top() + client.height() / 2 - box / 2;
    QRect boxRect(client.left(), top, box, box);
    if (themedFlag()) {
        QStyleOptionButton option;
        option.initFrom(this);
        // initFrom sets the rectangle to the whole widget; it is narrowed to the box so that the
        // style draws the indicator there.
        option.rect = boxRect;
        option.state |= checkState() == Qt::Checked ? QStyle::State_On
            : checkState() == Qt::PartiallyChecked  ? QStyle::State_NoChange
                                                    : QStyle::State_Off;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p, this);
    } else {
        // The classic sunken box with a hand-drawn check mark.
        const QPalette &pal = palette();
        p.fillRect(client, pal.color(QPalette::Button));
        const auto frame = [&](QRect r, const QColor &topLeft, const QColor &bottomRight) {
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        frame(boxRect, pal.color(QPalette::Mid), pal.color(QPalette::Light));
        // Each frame is one pixel wide, so the box shrinks from 13 to 11 to 9 pixels. The check
        // mark's points are offsets within that inner square of 9.
        boxRect.adjust(1, 1, -1, -1);
        frame(boxRect, pal.color(QPalette::Dark), pal.color(QPalette::Midlight));
        boxRect.adjust(1, 1, -1, -1);
        p.fillRect(boxRect, pal.color(QPalette::Base));
        if (checkState() != Qt::Unchecked) {
            // The half state uses the same mark in grey.
            p.setPen(checkState() == Qt::Checked ? QColor(0, 0, 0) : QColor(127, 127, 127));
            const QPoint o = boxRect.topLeft();
            static const int pixels[][2] = {{7, 1}, {6, 2}, {7, 2}, {1, 3}, {5, 3}, {6, 3}, {7, 3},
                                            {1, 4}, {2, 4}, {4, 4}, {5, 4}, {6, 4}, {3, 7}};
            for (const auto &px : pixels)
                p.drawPoint(o + QPoint(px[0], px[1]));
            p.drawLine(o + QPoint(1, 5), o + QPoint(5, 5));
            p.drawLine(o + QPoint(2, 6), o + QPoint(4, 6));
        }
    }
    if (!isEnabled())
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    else
        p.setPen(palette().color(QPalette::WindowText));
    // Top and bottom both move by one, which shifts the text down a pixel without changing its
    // height.
    const QRect textRect = client.adjusted(indent, 1, 0, 1);
    p.drawText(textRect, int(Qt::AlignVCenter | Qt::AlignLeft) | (m_cues ? int(Qt::TextShowMnemonic) : 0),
               m_cues ? m_caption : moShownCaption());
    if (m_focus) {
        QPen pen(palette().color(QPalette::WindowText));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.drawRect(moFocusRect());
    }
}

// m_cues is only ever switched on here, so once the box has been reached by keyboard the
// accelerator stays visible, even after a later mouse click.
void CCheckBox::focusInEvent(QFocusEvent *event)
{
    m_focus = true;
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason)
        m_cues = true; // the keyboard is in use: show the accelerator
    QCheckBox::focusInEvent(event);
    update();
}

void CCheckBox::focusOutEvent(QFocusEvent *event)
{
    m_focus = false;
    QCheckBox::focusOutEvent(event);
    if (parentWidget())
        parentWidget()->update(geometry().adjusted(0, 0, 0, 2));
}

// Qt calls this when the user clicks the box or uses its shortcut, but not for setCheckState, so
// the owner hears of user changes only. The base class goes first so that the owner sees the new
// state.
void CCheckBox::nextCheckState()
{
    QCheckBox::nextCheckState();
    if (m_owner)
        m_owner(controlId(this));
}

// --- TaskPropertyPageNotifications -----------------------------------------------

TaskPropertyPageNotifications::TaskPropertyPageNotifications(TaskPropertyDlg *wizard, int kind)
    : CDllDlg(&pageResources(), kTemplateNotifications, wizard)
    , m_kind(kind)
    , m_wizard(wizard)
{}

TaskPropertyPageNotifications::~TaskPropertyPageNotifications() = default;

bool TaskPropertyPageNotifications::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("TaskPropertyPageNotifications"));
    m_subjectBlob = std::make_unique<Blob>(0);
    m_textBlob = std::make_unique<Blob>(0);
    m_subjectBlob->mvDDX_Control(this, idNotifySubject);
    m_textBlob->mvDDX_Control(this, idNotifyText);
    // The pattern edits take the places of the template's one-line boxes:
    // the subject stays one line high and the text three, so that the
    // recipient lists above them keep the rest of the page.
    const auto fitLines = [this](int id, int lines) {
        auto *edit = qobject_cast<QTextEdit *>(findControl(this, id));
        if (!edit)
            return;
        // The height covers frame and document margin on both sides plus the lines. With a frame
        // of 1, a margin of 4 and a line spacing of 15, one line needs 25 pixels and three need
        // 55.
        const int margins = 2 * edit->frameWidth() + int(2 * edit->document()->documentMargin());
        edit->setFixedHeight(margins + lines * edit->fontMetrics().lineSpacing());
    };
    fitLines(idNotifySubject, 1);
    fitLines(idNotifyText, 3);
    static const struct
    {
        const char *pattern;
        std::uint32_t id;
        const char *label;
    } kPatterns[] = {{"%hostcomputer%", 16, "Host Computer"},
                     {"%date%", 17, "Current Date"},
                     {"%time%", 18, "Current Time"},
                     {"%initiatedby%", 19, "Initiated By"},
                     {"%executedas%", 20, "Executed As"}};
    // Both edits get the same patterns. The pattern between percent signs is fixed, while its
    // label is looked up by id, so a translated label does not change the pattern.
    for (Blob *blob : {m_subjectBlob.get(), m_textBlob.get()}) {
        for (const auto &p : kPatterns) {
            const QString label = text(p.id, QString::fromLatin1(p.label));
            blob->mvAddPattern(QString::fromLatin1(p.pattern), true, label, u'<' + label + u'>', label);
        }
    }
    m_subjectBlob->mvSetText(m_subject);
    m_textBlob->mvSetText(m_text);
    QObject::connect(findControlAs<QPushButton>(this, idNotifySubjectMenu), &QPushButton::clicked, this,
                     [this] { m_subjectBlob->mbShowMenu(idNotifySubjectMenu); });
    QObject::connect(findControlAs<QPushButton>(this, idNotifyTextMenu), &QPushButton::clicked, this,
                     [this] { m_textBlob->mbShowMenu(idNotifyTextMenu); });
    // Kind 0 is the page for failed tasks; the resend settings are shown and the introduction is
    // replaced only there.
    const bool error = m_kind == 0;
    for (int id : {1056, int(idMaxResends), 1058, int(idResendMinutes)})
        mbShowCtrl(id, error);
    if (error)
        findControlAs<QLabel>(this, idNotifyIntro)
            ->setText(text(13,
                           QStringLiteral("The system can send notifications to users and groups when a task "
                                          "fails. Select the recipients from the lists below.")));
    // Filled even when hidden, because mbUpdateData reads both fields on either kind of page and
    // refuses text that is not an integer.
    findControlAs<QLineEdit>(this, idMaxResends)->setText(QString::number(m_maxResends));
    findControlAs<QLineEdit>(this, idResendMinutes)->setText(QString::number(m_resendMinutes));
    m_lists.mvFill(findControlAs<VListCtrl>(this, idNotifyUsers), findControlAs<VListCtrl>(this, idNotifyGroups),
                   m_wizard, m_users, m_groups, false);
    // The themed check box takes the place of the template's.
    auto *original = findControlAs<QCheckBox>(this, idNotifyLauncher);
    // mbCreate makes the panel the owner. The new box carries its own control id, so the
    // template's box can still be found under idNotifyLauncher; it stays in the panel, hidden.
    m_check = new CCheckBox;
    QWidget *panel = original->parentWidget();
    m_check->mbCreate(original->text(), original->geometry(), panel, false);
    // The layout hands back the template check box's item, which is ours to
    // delete.
    if (auto *layout = panel->layout())
        delete layout->replaceWidget(original, m_check);
    original->hide();
    m_check->setCheckState(m_notifyLauncher ? Qt::Checked : Qt::Unchecked);
    // Changes need no immediate reaction, so the callback is empty; mbUpdateData reads the state
    // when the page is stored.
    m_check->mvSetOwner([](int) {});
    m_check->show();
    gvPopDefaultFile();
    return true;
}

// Checks the numbers first and writes the members only when they pass, so after false the page's
// data is unchanged and the user can correct the input.
bool TaskPropertyPageNotifications::mbUpdateData()
{
    bool okResends = false, okMinutes = false;
    // Blanks around the number are accepted, but an empty field fails the conversion and brings up
    // the message.
    const int resends = findControlAs<QLineEdit>(this, idMaxResends)->text().trimmed().toInt(&okResends);
    const int minutes = findControlAs<QLineEdit>(this, idResendMinutes)->text().trimmed().toInt(&okMinutes);
    if (!okResends || !okMinutes) {
        alertpane::prompter().messageBox(QStringLiteral("Please enter an integer."), MB_OK | MB_ICONEXCLAMATION,
                                         QString(), this);
        return false;
    }
    if (resends < 0 || resends > 999) {
        alertpane::prompter().messageBox(QStringLiteral("Please enter an integer between 0 and 999."),
                                         MB_OK | MB_ICONEXCLAMATION, QString(), this);
        return false;
    }
    m_maxResends = resends;
    m_resendMinutes = minutes;
    m_subject = m_subjectBlob->moGetText();
    m_text = m_textBlob->moGetText();
    m_notifyLauncher = m_check && m_check->checkState() == Qt::Checked ? 1 : 0;
    m_users = m_lists.moCheckedUsers();
    m_groups = m_lists.moCheckedGroups();
    return true;
}

// --- TaskPropertyPageScheduling ---------------------------------------------------

TaskPropertyPageScheduling::TaskPropertyPageScheduling(TaskPropertyDlg *wizard, int dateStyle, long mode,
                                                       const Lst<TaskSchedule> &schedules)
    : CDllDlg(&pageResources(), kTemplateScheduling, wizard)
    , m_dateStyle(dateStyle)
    , m_mode(mode)
    , m_schedules(schedules)
    , m_wizard(wizard)
{}

bool TaskPropertyPageScheduling::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("TaskPropertyPageScheduling"));
    gvPopDefaultFile();
    // mlMode values map to radio positions: 8 is once, 16 periodic, 32 advanced, and another value
    // means not scheduled. mvUpdateData maps back with a table in the same order.
    m_modeIndex = m_mode == 8 ? 1 : m_mode == 16 ? 2 : m_mode == 32 ? 3 : 0;
    const int radios[] = {idNotScheduled, idOnce, idPeriodic, idAdvanced};
    findControlAs<QRadioButton>(this, radios[m_modeIndex])->setChecked(true);
    auto *end = findControlAs<QDateTimeEdit>(this, idPeriodEnd);
    // The picker was created on today's date, so it is set to its empty state before a stored end
    // is loaded.
    end->setDate(end->minimumDate());
    auto *period = findControlAs<QComboBox>(this, idPeriod);
    static const char *const periods[] = {"Day",       "Second day", "Third day", "Fourth day", "Fifth day",
                                          "Sixth day", "Monday",     "Tuesday",   "Wednesday",  "Thursday",
                                          "Friday",    "Saturday",   "Sunday"};
    // The index carries meaning: 0 to 5 stand for every one to six days, 6 to 12 for Monday to
    // Sunday. mvLoadSchedule and mvBuildSchedule calculate with these positions.
    for (int i = 0; i < 13; ++i)
        period->addItem(text(std::uint32_t(23 + i), QString::fromLatin1(periods[i])));
    // Must come before the signals are connected: otherwise loading a stored start that lies in
    // the past would move it to today.
    mvLoadSchedule();
    for (int i = 0; i < 4; ++i)
        QObject::connect(findControlAs<QRadioButton>(this, radios[i]), &QRadioButton::toggled, this,
                         [this, i](bool on) {
                             // A change of mode makes two buttons emit toggled; only the one
                             // switched on is acted upon.
                             if (!on)
                                 return;
                             m_modeIndex = i;
                             mvEnableByMode();
                         });
    // No start in the past: the once date with its time, the periodic
    // start date with its shown time.
    for (auto [dateId, timeId] : {std::pair {idOnceDate, idOnceTime}, std::pair {idPeriodStart, idPeriodStartTime}}) {
        QObject::connect(findControlAs<QDateTimeEdit>(this, dateId), &QDateTimeEdit::dateChanged, this,
                         [this, dateId = dateId, timeId = timeId] {
                             mvKeepDateNotPast(dateId);
                             mvKeepTimeNotPast(dateId, timeId);
                         });
        QObject::connect(findControlAs<QComboBox>(this, timeId), &QComboBox::currentIndexChanged, this,
                         [this, dateId = dateId, timeId = timeId] { mvKeepTimeNotPast(dateId, timeId); });
    }
    // Connected after the handlers above because Qt runs slots in the order of connection: the
    // start is first moved out of the past, then the end is compared with the corrected start.
    for (int id : {idPeriodStart, idPeriodEnd})
        QObject::connect(findControlAs<QDateTimeEdit>(this, id), &QDateTimeEdit::dateChanged, this,
                         [this] { mvEnableByMode(); });
    for (int id : {idPeriodStartTime, idPeriodEndTime})
        QObject::connect(findControlAs<QComboBox>(this, id), &QComboBox::currentIndexChanged, this,
                         [this] { mvKeepEndAfterStart(); });
    QObject::connect(findControlAs<QPushButton>(this, idAdvancedDetails), &QPushButton::clicked, this,
                     [this] { mvOnDetails(); });
    // The initial values were set before the connections existed, so the enabling has to be done
    // once by hand.
    mvEnableByMode();
    return true;
}

// Shows the stored schedule for the modes once and periodic, and only if there is exactly one
// entry. Otherwise the times stay at noon, index 24, and the period at its first choice.
void TaskPropertyPageScheduling::mvLoadSchedule()
{
    int onceTime = 24, startTime = 24, endTime = 24;
    m_periodIndex = 0;
    const TaskSchedule *only = m_schedules.GetCount() == 1 ? &m_schedules.GetHead() : nullptr;
    if (m_modeIndex == 1 && only) {
        findControlAs<QDateTimeEdit>(this, idOnceDate)->setDate(fromOle(only->mdStart).date());
        onceTime = halfHourOf(only->mdStart);
    } else if (m_modeIndex == 2 && only) {
        findControlAs<QDateTimeEdit>(this, idPeriodStart)->setDate(fromOle(only->mdStart).date());
        startTime = halfHourOf(only->mdStart);
        auto *end = findControlAs<QDateTimeEdit>(this, idPeriodEnd);
        if (only->mdEnd != 0) {
            end->setDate(fromOle(only->mdEnd).date());
            endTime = halfHourOf(only->mdEnd);
        } else {
            end->setDate(end->minimumDate());
        }
        // Whole days from the interval: 4320 / 1440 = 3 selects index 2, "Third day". Seven days
        // stand for a weekday, which is taken from the start date; lengths outside one to seven
        // days leave the first choice.
        const int days = only->mlIntervalMinutes / kDay;
        if (days >= 1 && days <= 6)
            m_periodIndex = days - 1;
        else if (days == 7) {
            const QDate start = fromOle(only->mdStart).date();
            m_periodIndex = start.isValid() ? 5 + start.dayOfWeek() : 3; // Monday 6 ... Sunday 12
        }
    }
    findControlAs<QComboBox>(this, idOnceTime)->setCurrentIndex(onceTime);
    findControlAs<QComboBox>(this, idPeriod)->setCurrentIndex(m_periodIndex);
    findControlAs<QComboBox>(this, idPeriodTime)->setCurrentIndex(startTime);
    findControlAs<QComboBox>(this, idPeriodStartTime)->setCurrentIndex(startTime);
    findControlAs<QComboBox>(this, idPeriodEndTime)->setCurrentIndex(endTime);
}

// Enables only the controls of the chosen mode; the others keep their values, so switching back
// restores them.
void TaskPropertyPageScheduling::mvEnableByMode()
{
    const bool endSet = !isEmptyDate(findControlAs<QDateTimeEdit>(this, idPeriodEnd));
    for (int id : {idOnceDate, idOnceTime})
        mbEnableCtrl(id, m_modeIndex == 1);
    for (int id : {idPeriod, idPeriodTime, idPeriodStart, idPeriodStartTime, idPeriodEnd})
        mbEnableCtrl(id, m_modeIndex == 2);
    mbEnableCtrl(idAdvancedDetails, m_modeIndex == 3);
    // A time for the end makes sense only with an end date, hence the extra condition and the need
    // to call this when that date changes.
    mbEnableCtrl(idPeriodEndTime, m_modeIndex == 2 && endSet);
    mvKeepEndAfterStart();
}

void TaskPropertyPageScheduling::mvKeepDateNotPast(int dateId)
{
    auto *picker = findControlAs<QDateTimeEdit>(this, dateId);
    const QDate today = QDate::currentDate();
    if (picker->date() < today) {
        // The signal is blocked so that the correction does not start the dateChanged handlers a
        // second time; those already due still run and see the new date.
        const QSignalBlocker block(picker);
        picker->setDate(today);
    }
}

void TaskPropertyPageScheduling::mvKeepTimeNotPast(int dateId, int timeId)
{
    if (findControlAs<QDateTimeEdit>(this, dateId)->date() != QDate::currentDate())
        return;
    auto *times = findControlAs<QComboBox>(this, timeId);
    const QTime now = QTime::currentTime();
    // Rounds up to the next half hour: at 14:00 the result is (840 + 29) / 30 = 28, 14:00 itself;
    // at 14:01 it is 29, 14:30. After 23:30 it is 48, past the end of the list, and the selection
    // stays.
    const int first = (now.hour() * 60 + now.minute() + 29) / 30;
    if (first < times->count() && times->currentIndex() < first) {
        const QSignalBlocker block(times);
        times->setCurrentIndex(first);
    }
}

// Pulls the end up to the start, first the date and then, on the same day, the time. Equal values
// are allowed. An empty end date means no end, so nothing is compared.
void TaskPropertyPageScheduling::mvKeepEndAfterStart()
{
    auto *start = findControlAs<QDateTimeEdit>(this, idPeriodStart);
    auto *end = findControlAs<QDateTimeEdit>(this, idPeriodEnd);
    if (isEmptyDate(end))
        return;
    if (end->date() < start->date()) {
        const QSignalBlocker block(end);
        end->setDate(start->date());
    }
    auto *startTime = findControlAs<QComboBox>(this, idPeriodStartTime);
    auto *endTime = findControlAs<QComboBox>(this, idPeriodEndTime);
    // The date may just have been moved above, so this test has to follow it.
    if (end->date() == start->date() && endTime->currentIndex() < startTime->currentIndex()) {
        const QSignalBlocker block(endTime);
        endTime->setCurrentIndex(startTime->currentIndex());
    }
}

void TaskPropertyPageScheduling::mvBuildSchedule()
{
    // Read before the list is emptied, so that the value survives the rebuild; without an old
    // entry it is 0.
    const std::int32_t first = m_schedules.IsEmpty() ? 0 : m_schedules.GetHead().mlReserved0;
    // With "not scheduled" neither branch below applies, and the list stays empty.
    m_schedules.RemoveAll();
    if (m_modeIndex == 1) {
        TaskSchedule e;
        e.mlReserved0 = first;
        e.mlOnce = 1;
        e.mdStart = oleAt(findControlAs<QDateTimeEdit>(this, idOnceDate)->date(),
                          findControlAs<QComboBox>(this, idOnceTime)->currentIndex() * 30);
        m_schedules.AddTail(e);
    } else if (m_modeIndex == 2) {
        TaskSchedule e;
        e.mlReserved0 = first;
        e.mlOnce = 2;
        QDate start = findControlAs<QDateTimeEdit>(this, idPeriodStart)->date();
        const int period = findControlAs<QComboBox>(this, idPeriod)->currentIndex();
        if (period >= 6) {
            // A weekday: the first such day on or after the start.
            const int wanted = period - 5; // Monday 1 ... Sunday 7
            // The double remainder keeps the step between 0 and 6 even when the difference is
            // negative. From a Wednesday (3) to Monday (1): -2 % 7 is -2, plus 7 is 5, so the
            // start moves on five days. On the wanted day itself it stays.
            start = start.addDays(((wanted - start.dayOfWeek()) % 7 + 7) % 7);
        }
        e.mdStart = oleAt(start, findControlAs<QComboBox>(this, idPeriodTime)->currentIndex() * 30);
        auto *end = findControlAs<QDateTimeEdit>(this, idPeriodEnd);
        e.mdEnd = isEmptyDate(end)
            ? 0
            : oleAt(end->date(), findControlAs<QComboBox>(this, idPeriodEndTime)->currentIndex() * 30);
        // "Third day" is index 2 and gives 3 * 1440 = 4320 minutes. A weekday gives 10080, the
        // seven days by which mvLoadSchedule recognises it again.
        e.mlIntervalMinutes = period >= 6 ? kWeek : (period + 1) * kDay;
        m_schedules.AddTail(e);
    }
}

// Translates the radio position back to the stored mode. In advanced mode the list already holds
// what the details dialog returned and must not be rebuilt from this page's controls.
void TaskPropertyPageScheduling::mvUpdateData()
{
    static const long flags[] = {0, 8, 16, 32};
    m_mode = flags[m_modeIndex];
    if (m_modeIndex != 3)
        mvBuildSchedule();
}

void TaskPropertyPageScheduling::mvOnDetails()
{
    // The dialog edits its own copy of the schedules, so Cancel leaves the page's list as it was.
    AdvancedScheduleDlg dlg(this, m_dateStyle, m_schedules);
    if (dlg.DoModal() == QDialog::Accepted)
        m_schedules = dlg.m_schedules;
}

// --- AdvancedScheduleDlg -------------------------------------------------------------

AdvancedScheduleDlg::AdvancedScheduleDlg(QWidget *parent, int dateStyle, const Lst<TaskSchedule> &schedules)
    : CDllDlg(&pageResources(), kTemplateAdvanced, parent)
    , m_schedules(schedules)
    , m_dateStyle(dateStyle)
{}

AdvancedScheduleDlg::~AdvancedScheduleDlg()
{
    // The list control is a child widget and still exists here; the base class destroys it only
    // after this body.
    if (m_list)
        m_list->mvDeleteAllItems();
}

bool AdvancedScheduleDlg::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("AdvancedScheduleDlg"));
    gvPopDefaultFile();
    m_list = findControlAs<VListCtrl>(this, idScheduleRows);
    m_images = std::make_shared<ImageListXP>(16, true);
    m_images->add(namedIcon(QStringLiteral("PNG_TASK_SCHEDULED")).pixmap(16, 16).toImage());
    m_list->setSmallImageList(m_images);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // At the assumed minimum of 480 a sixth is 80, so the columns take 160, 80, 160 and 80 and
    // fill the width.
    const int u = std::max(m_list->width(), 480) / 6;
    m_list->miInsertColumn(0, text(41, QStringLiteral("Start on")), 2 * u);
    m_list->miInsertColumn(1, text(43, QStringLiteral("Execute")), u);
    m_list->miInsertColumn(2, text(42, QStringLiteral("End on")), 2 * u);
    m_list->miInsertColumn(3, text(44, QStringLiteral("Interval")), u);
    auto *unit = findControlAs<QComboBox>(this, idIntervalUnit);
    // The order must match the sizes table in mvApplyOccurrence and the unit numbers in
    // mvLoadOccurrence; the text ids 36 to 40 follow it too.
    static const char *const units[] = {"Minutes", "Hours", "Days", "Months", "Years"};
    for (int i = 0; i < 5; ++i)
        unit->addItem(text(std::uint32_t(36 + i), QString::fromLatin1(units[i])));
    unit->setCurrentIndex(1);
    for (const TaskSchedule &e : m_schedules)
        m_list->mvAddItem(new SchemaRow(e, m_dateStyle));
    m_list->mvSortByColumn(1);
    m_list->mvUpdateItems(true, true);
    QObject::connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The controls can show one entry only. With several rows selected they keep their last
        // contents, and mvApplyOccurrence writes to none of the rows.
        if (m_list->selectionModel()->selectedRows().size() == 1)
            mvLoadOccurrence();
        mvUpdateControls();
    });
    QObject::connect(findControlAs<QPushButton>(this, idScheduleNew), &QPushButton::clicked, this,
                     [this] { mvOnNew(); });
    QObject::connect(findControlAs<QPushButton>(this, idScheduleRemove), &QPushButton::clicked, this,
                     [this] { mvOnRemove(); });
    for (int id : {idRunOnce, idRunRepeatedly})
        QObject::connect(findControlAs<QRadioButton>(this, id), &QRadioButton::toggled, this, [this](bool on) {
            if (!on)
                return;
            mvApplyOccurrence(false);
            mvUpdateControls();
        });
    // Only a change of the start date passes true, which asks for a date in the past to be moved
    // to today.
    QObject::connect(findControlAs<QDateTimeEdit>(this, idStartDate), &QDateTimeEdit::dateChanged, this,
                     [this] { mvApplyOccurrence(true); });
    QObject::connect(findControlAs<QDateTimeEdit>(this, idEndDate), &QDateTimeEdit::dateChanged, this, [this] {
        mvApplyOccurrence(false);
        mvUpdateControls();
    });
    for (int id : {idStartTime, idEndTime})
        QObject::connect(findControlAs<QDateTimeEdit>(this, id), &QDateTimeEdit::timeChanged, this,
                         [this] { mvApplyOccurrence(false); });
    QObject::connect(findControlAs<QSpinBox>(this, idIntervalSpin), &QSpinBox::valueChanged, this,
                     [this] { mvApplyOccurrence(false); });
    QObject::connect(unit, &QComboBox::currentIndexChanged, this, [this] { mvApplyOccurrence(false); });
    for (auto [spin, date] : {std::pair {idStartSpin, idStartDate}, std::pair {idEndSpin, idEndDate}}) {
        auto *s = findControlAs<QSpinBox>(this, spin);
        QObject::connect(s, &QSpinBox::valueChanged, this, [this, s, date = date](int value) {
            // The arrows step the date by a day; the spin's own number is unused.
            auto *edit = findControlAs<QDateTimeEdit>(this, date);
            const int step = value > 0 ? 1 : -1;
            // Without the blocker, setValue(0) would come back here with value 0, which counts as
            // a step down and would undo a step up.
            const QSignalBlocker block(s);
            s->setValue(0);
            // Stepping from "no date" would begin at the earliest date of the edit, so the arrows
            // do nothing there.
            if (isEmptyDate(edit))
                return;
            edit->setDate(edit->date().addDays(step));
            mvApplyOccurrence(false);
        });
    }
    for (auto [button, time] : {std::pair {idStartPick, idStartTime}, std::pair {idEndPick, idEndTime}}) {
        QObject::connect(findControlAs<QPushButton>(this, button), &QPushButton::clicked, this, [this, time = time] {
            QMenu menu(this);
            for (int i = 0; i < 48; ++i)
                menu.addAction(halfHourText(i))->setData(i);
            // The menu opens below the button that belongs to the time field. Closing it without a
            // choice returns null and changes nothing.
            auto *b = findControl(this, time == idStartTime ? idStartPick : idEndPick);
            if (QAction *chosen = menu.exec(b->mapToGlobal(QPoint(0, b->height())))) {
                // The entry's number is the half hour: 24 * 1800 seconds gives 12:00.
                findControlAs<QDateTimeEdit>(this, time)->setTime(QTime(0, 0).addSecs(chosen->data().toInt() * 1800));
                mvApplyOccurrence(false);
            }
        });
    }
    QObject::connect(findControlAs<QPushButton>(this, 1), &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(findControlAs<QPushButton>(this, 2), &QPushButton::clicked, this, [this] { reject(); });
    mvUpdateControls();
    return true;
}

// Null unless exactly one row is selected. Both loading and applying rely on this, so they cannot
// mix the values of several entries.
SchemaRow *AdvancedScheduleDlg::mpoSelectedRow() const
{
    QList<int> selected;
    if (!m_list || !m_list->mbGetSelectedItems(selected) || selected.size() != 1)
        return nullptr;
    return static_cast<SchemaRow *>(m_list->shownRow(selected.first()));
}

// Adds an entry that runs once, starting now. Selecting it at the end brings its values into the
// controls through the selection handler.
void AdvancedScheduleDlg::mvOnNew()
{
    TaskSchedule e;
    e.mlOnce = 1;
    e.mdStart = hs::oleDateFromDateTime(QDateTime::currentDateTime());
    auto *row = new SchemaRow(e, m_dateStyle);
    m_list->mvAddItem(row);
    m_list->mvUpdateItems(true, true);
    // Asked for only after mvUpdateItems, since the row's place in the shown list is settled
    // there.
    const int index = m_list->miGetItemIndex(row);
    m_list->selectItem(index, false);
}

void AdvancedScheduleDlg::mvOnRemove()
{
    QList<int> selected;
    if (!m_list->mbGetSelectedItems(selected))
        return;
    // The place that the row after the last selected one will have once the selected rows are
    // gone. With 2, 4 and 5 selected, 5 + 1 - 3 = 3, where old row 6 ends up. This needs the
    // selection in ascending order.
    const int next = selected.last() + 1 - int(selected.size());
    m_list->mvDeleteItems(selected, true);
    m_list->mvUpdateItems(false, true);
    m_list->clearSelection();
    // If the last row was among those removed, no row follows and nothing is selected.
    if (next < m_list->itemCount())
        m_list->selectItem(next, false);
    mvUpdateControls();
}

void AdvancedScheduleDlg::mvLoadOccurrence()
{
    SchemaRow *row = mpoSelectedRow();
    if (!row)
        return;
    // Setting the controls one after another fires their change signals. The flag makes
    // mvApplyOccurrence return at once; otherwise a half-loaded mix of old and new values would be
    // written into the row.
    m_loading = true;
    const TaskSchedule &e = row->m_entry;
    findControlAs<QRadioButton>(this, (e.mlOnce & 2) ? idRunRepeatedly : idRunOnce)->setChecked(true);
    const QDateTime start = fromOle(e.mdStart);
    findControlAs<QDateTimeEdit>(this, idStartDate)->setDate(start.date());
    findControlAs<QDateTimeEdit>(this, idStartTime)->setTime(start.time());
    auto *endDate = findControlAs<QDateTimeEdit>(this, idEndDate);
    if (e.mdEnd != 0) {
        const QDateTime end = fromOle(e.mdEnd);
        endDate->setDate(end.date());
        findControlAs<QDateTimeEdit>(this, idEndTime)->setTime(end.time());
    } else {
        endDate->setDate(endDate->minimumDate());
        // Without an end the time field takes the start's time, so an end date chosen later begins
        // with a time that is not before the start's.
        findControlAs<QDateTimeEdit>(this, idEndTime)->setTime(start.time());
    }
    const std::int32_t i = e.mlIntervalMinutes;
    int unit = 1;
    std::int32_t size = kHour;
    // Picks the largest unit that fits evenly, as scheduleIntervalText does: 1500 is no whole
    // number of days but 25 hours, 2880 is 2 days, 90 stays in minutes. An interval of 0, as
    // single runs have, is shown as 1 hour.
    if (i != 0) {
        if (i % kYear == 0)
            unit = 4, size = kYear;
        else if (i % kMonth == 0)
            unit = 3, size = kMonth;
        else if (i % kDay != 0 && i % kHour == 0)
            unit = 1, size = kHour;
        else if (i % kDay != 0)
            unit = 0, size = kMinute;
        else
            unit = 2, size = kDay;
    }
    m_count = i == 0 ? 1 : i / size;
    findControlAs<QSpinBox>(this, idIntervalSpin)->setValue(m_count);
    findControlAs<QComboBox>(this, idIntervalUnit)->setCurrentIndex(i == 0 ? 1 : unit);
    m_loading = false;
}

// Corrects the dates in the controls, then writes the controls into the selected row. Does nothing
// while mvLoadOccurrence is filling them.
void AdvancedScheduleDlg::mvApplyOccurrence(bool checkStart)
{
    if (m_loading)
        return;
    auto *startDate = findControlAs<QDateTimeEdit>(this, idStartDate);
    auto *endDate = findControlAs<QDateTimeEdit>(this, idEndDate);
    auto *startTime = findControlAs<QDateTimeEdit>(this, idStartTime);
    auto *endTime = findControlAs<QDateTimeEdit>(this, idEndTime);
    {
        // Keep the dates sensible: no start in the past when the start date
        // changes, and no end before the start.
        const QSignalBlocker b1(startDate), b2(endDate), b3(startTime), b4(endTime);
        const QDateTime now = QDateTime::currentDateTime();
        if (checkStart && startDate->date() < now.date())
            startDate->setDate(now.date());
        const QDateTime start(startDate->date(), startTime->time());
        if (!isEmptyDate(endDate) && endDate->date() < startDate->date())
            endDate->setDate(startDate->date());
        // Compared after the date correction, so an end date just pulled up to the start also gets
        // its time checked.
        if (!isEmptyDate(endDate) && endDate->date() == startDate->date() && endTime->time() < start.time())
            endTime->setTime(start.time());
    }
    SchemaRow *row = mpoSelectedRow();
    if (!row)
        return;
    TaskSchedule &e = row->m_entry;
    const bool once = findControlAs<QRadioButton>(this, idRunOnce)->isChecked();
    // Replaces the two low bits and keeps the rest: 5 becomes 4 | 2 = 6 when switched to repeated.
    e.mlOnce = (e.mlOnce & ~3) | (once ? 1 : 2);
    // The fields show hours and minutes only, so seconds carried over from the loaded time are
    // dropped.
    e.mdStart = hs::oleDateFromDateTime(
        QDateTime(startDate->date(), QTime(startTime->time().hour(), startTime->time().minute())));
    // A single run stores no end and no interval. The controls keep theirs, so switching back to
    // repeated restores them.
    if (once) {
        e.mdEnd = 0;
        e.mlIntervalMinutes = 0;
    } else {
        e.mdEnd = isEmptyDate(endDate) ? 0
                                       : hs::oleDateFromDateTime(QDateTime(
                                           endDate->date(), QTime(endTime->time().hour(), endTime->time().minute())));
        m_count = findControlAs<QSpinBox>(this, idIntervalSpin)->value();
        static const std::int32_t sizes[] = {kMinute, kHour, kDay, kMonth, kYear};
        // Multiplied in 64 bits so that the limit below can be tested before narrowing. The spin
        // box allows up to 1000, and 1000 years give 518400000, which fits; 5000 years would be
        // 2592000000 and exceed 2147483647.
        const std::int64_t product =
            std::int64_t(m_count) * sizes[findControlAs<QComboBox>(this, idIntervalUnit)->currentIndex()];
        // A product beyond 32 bits is cut to the largest interval.
        e.mlIntervalMinutes = std::int32_t(std::min<std::int64_t>(product, 2147483647));
    }
    // The entry was changed directly in the row, so the list has to be repainted to show it.
    m_list->viewport()->update();
}

// A selection is needed to edit at all, end and interval only apply to repeated runs, and the end
// time also needs an end date. Call it after a change of selection, of the run mode or of the end
// date.
void AdvancedScheduleDlg::mvUpdateControls()
{
    QList<int> selected;
    const bool any = m_list && m_list->mbGetSelectedItems(selected);
    const bool repeated = any && findControlAs<QRadioButton>(this, idRunRepeatedly)->isChecked();
    const bool endSet = !isEmptyDate(findControlAs<QDateTimeEdit>(this, idEndDate));
    for (int id : {idScheduleRemove, idRunOnce, idRunRepeatedly, idStartSpin, idStartDate, idStartTime, idStartPick})
        mbEnableCtrl(id, any);
    for (int id : {idEndSpin, idEndDate, idIntervalSpin, idIntervalUnit})
        mbEnableCtrl(id, repeated);
    for (int id : {idEndTime, idEndPick})
        mbEnableCtrl(id, repeated && endSet);
}

// Collects the entries from the rows, where the edits have been made, into m_schedules;
// mvOnDetails reads it after DoModal. Cancel does not come through here, so the list then still
// holds what the dialog was given.
void AdvancedScheduleDlg::accept()
{
    m_schedules.RemoveAll();
    for (int i = 0; i < m_list->arraySize(); ++i)
        m_schedules.AddTail(static_cast<SchemaRow *>(m_list->arrayRow(i))->m_entry);
    CDllDlg::accept();
}

} // namespace choreling
