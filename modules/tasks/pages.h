#pragma once
// The wizard's pages that choose people and times: who may start a task
// (permissions), who is told when it succeeds or fails (notifications), and
// when it runs (scheduling, with the advanced schedule of any number of
// entries). Rows of the user and group lists carry a check state: checked,
// unchecked, or half checked (a user not chosen itself but a member of a
// checked group).

#include "outside/querion/sptasks.h"
#include "shared/adminbase/dlldlg.h"
#include "shared/ui/vlistctrlitem.h"

#include "platform/refobj.h"

#include <QCheckBox>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class Blob;
class ImageListXP;
class QDateTimeEdit;
class QComboBox;
class VListCtrl;

namespace choreling {

class TaskPropertyDlg;

enum PageIds {
    // permissions
    idPermTabs = 1041,
    idPermUsers = 1043,
    idPermGroups = 1044,
    // notifications
    idNotifyIntro = 1045,
    idNotifyTabs = 1047,
    idNotifyUsers = 1048,
    idNotifyGroups = 1049,
    idNotifySubject = 1051,
    idNotifySubjectMenu = 1052,
    idNotifyTextMenu = 1055,
    idNotifyText = 1137,
    idNotifyLauncher = 1145,
    idMaxResends = 1057,
    idResendMinutes = 1059,
    idThemedCheckBox = 6666,
    // scheduling page
    idNotScheduled = 1061,
    idOnce = 1062,
    idOnceDate = 1063,
    idOnceTime = 1075,
    idPeriodic = 1064,
    idPeriod = 1066,
    idPeriodTime = 1076,
    idPeriodStart = 1068,
    idPeriodStartTime = 1077,
    idPeriodEnd = 1071,
    idPeriodEndTime = 1078,
    idAdvanced = 1073,
    idAdvancedDetails = 1074,
    // advanced schedule
    idScheduleRows = 1080,
    idScheduleNew = 1082,
    idScheduleRemove = 1083,
    idRunOnce = 1085,
    idRunRepeatedly = 1086,
    idStartSpin = 1089,
    idEndSpin = 1090,
    idStartDate = 1091,
    idEndDate = 1092,
    idStartTime = 1093,
    idEndTime = 1094,
    idStartPick = 1095,
    idEndPick = 1096,
    idIntervalSpin = 1098,
    idIntervalEdit = 1099,
    idIntervalUnit = 1102,
};

// Check states of the rows, also their image indices.
enum CheckState { csChecked = 0, csUnchecked = 1, csHalf = 2 };

class GroupRow;

class UserRow : public VListCtrlItem
{
public:
    UserRow(long id, const QString &login, const QString &fullName, int state);
    ~UserRow() override;
    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override { return -1; }
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override;
    int miGetCheck(int) override { return m_state; }
    bool mbUsesDefaultCompare() const override { return true; }

    long mlId() const { return m_id; }
    int miState() const { return m_state; }
    // Half checked when one of its groups is checked, else unchecked (a
    // checked user stays checked).
    void mvUpdateFromGroups();
    void mvLink(GroupRow *group);
    void mvUnlink();

private:
    long m_id;
    QString m_login;
    QString m_fullName;
    int m_state;
    QList<GroupRow *> m_groups; // referenced
};

class GroupRow : public VListCtrlItem
{
public:
    GroupRow(long id, const QString &name, int state);
    ~GroupRow() override;
    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override { return -1; }
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override;
    int miGetCheck(int) override { return m_state; }
    bool mbUsesDefaultCompare() const override { return true; }

    long mlId() const { return m_id; }
    int miState() const { return m_state; }
    void mvAddMember(UserRow *user);
    void mvUnlink();

private:
    long m_id;
    QString m_name;
    int m_state;
    QList<UserRow *> m_members; // referenced
};

// The check box that a notification page puts inside its tab panel: it
// draws itself (with the style, or as a classic sunken box when styles are
// off) and hands its clicks to the page as commands of its id.
class CCheckBox : public QCheckBox
{
public:
    CCheckBox();
    bool mbCreate(const QString &caption, const QRect &rect, QWidget *parent, bool threeState);
    void mvSetOwner(std::function<void(int)> owner) { m_owner = std::move(owner); }
    bool mbHasKeyboardCues() const { return m_cues; }
    // The classic drawing in place of the style's (no visual styles).
    static void setThemed(bool themed);
    // The text the control draws: without "&" until the keyboard was used.
    QString moShownCaption() const;
    // The rectangle of the dotted focus frame.
    QRect moFocusRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void nextCheckState() override;

private:
    QString m_caption;
    bool m_focus = false;
    bool m_cues = false;
    std::function<void(int)> m_owner;
};

// The users and groups with their check states, shared by the permission
// and the notification pages.
class AgentLists
{
public:
    AgentLists() = default;
    ~AgentLists();
    // Fills both lists from the vault's users and groups; checked ids get
    // state 0 and the members of a checked group state 2.
    void mvFill(VListCtrl *users, VListCtrl *groups, TaskPropertyDlg *wizard, const QList<long> &checkedUsers,
                const QList<long> &checkedGroups, bool permit);
    // The ids in state 0, in list order.
    QList<long> moCheckedUsers() const;
    QList<long> moCheckedGroups() const;

    QList<RefPtr<UserRow>> users;
    QList<RefPtr<GroupRow>> groups;
    std::shared_ptr<ImageListXP> images;

private:
    QPointer<VListCtrl> m_users;
    QPointer<VListCtrl> m_groups;
};

class TaskPropertyPagePermissions : public CDllDlg
{
public:
    explicit TaskPropertyPagePermissions(TaskPropertyDlg *wizard);
    bool OnInitDialog() override;
    // Reads the checked ids (the data exchange of a save).
    void mvUpdateData();
    QList<long> m_users;
    QList<long> m_groups;
    AgentLists &moLists() { return m_lists; }

private:
    TaskPropertyDlg *m_wizard;
    AgentLists m_lists;
};

class TaskPropertyPageNotifications : public CDllDlg
{
public:
    // kind 1 success, 0 error.
    TaskPropertyPageNotifications(TaskPropertyDlg *wizard, int kind);
    ~TaskPropertyPageNotifications() override;
    bool OnInitDialog() override;
    // Reads the page; false (with the framework's message) when a resend
    // field is not a number in range.
    bool mbUpdateData();
    int m_kind;
    QString m_subject;
    QString m_text;
    int m_notifyLauncher = 0;
    int m_maxResends = 0;
    int m_resendMinutes = 0;
    QList<long> m_users;
    QList<long> m_groups;
    AgentLists &moLists() { return m_lists; }
    CCheckBox *mpoCheckBox() const { return m_check; }
    Blob *mpoSubject() const { return m_subjectBlob.get(); }

private:
    TaskPropertyDlg *m_wizard;
    AgentLists m_lists;
    std::unique_ptr<Blob> m_subjectBlob;
    std::unique_ptr<Blob> m_textBlob;
    CCheckBox *m_check = nullptr;
};

// --- schedules ---------------------------------------------------------------

// The interval of a repeated entry as the schedule list shows it.
QString scheduleIntervalText(std::int32_t minutes);
// The schedule list's text of an entry's column (0 start, 1 execute, 2 end,
// 3 interval).
QString scheduleCellText(const TaskSchedule &entry, int column, int dateStyle);
// The time list's text of a half hour (0 to 47).
QString halfHourText(int index);

class SchemaRow : public VListCtrlItem
{
public:
    SchemaRow(const TaskSchedule &entry, int dateStyle) : m_entry(entry), m_dateStyle(dateStyle) {}
    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override { return column == 0 ? 0 : -1; }
    int miGetImage() override { return -1; }
    bool mbUsesDefaultCompare() const override { return true; }
    TaskSchedule m_entry;

private:
    int m_dateStyle;
};

class TaskPropertyPageScheduling : public CDllDlg
{
public:
    TaskPropertyPageScheduling(TaskPropertyDlg *wizard, int dateStyle, long mode, const Lst<TaskSchedule> &schedules);
    bool OnInitDialog() override;
    // The data exchange of a save: the mode flag and the entries.
    void mvUpdateData();
    void mvLoadSchedule();
    void mvBuildSchedule();
    void mvEnableByMode();
    void mvKeepEndAfterStart();
    // A start date changed to a day before today becomes today.
    void mvKeepDateNotPast(int dateId);
    // On today's date, a time entry before the current half hour moves to
    // the first entry at or after it (none after 23:30: unchanged).
    void mvKeepTimeNotPast(int dateId, int timeId);
    // Opens the advanced schedule on a copy of the entries.
    void mvOnDetails();

    int m_dateStyle;
    int m_modeIndex = 0; // 0 not scheduled, 1 once, 2 periodic, 3 advanced
    int m_periodIndex = 0;
    long m_mode; // 0, 8, 16 or 32
    Lst<TaskSchedule> m_schedules;

private:
    TaskPropertyDlg *m_wizard;
};

class AdvancedScheduleDlg : public CDllDlg
{
public:
    AdvancedScheduleDlg(QWidget *parent, int dateStyle, const Lst<TaskSchedule> &schedules);
    ~AdvancedScheduleDlg() override;
    bool OnInitDialog() override;
    void accept() override;

    void mvOnNew();
    void mvOnRemove();
    void mvLoadOccurrence();
    void mvApplyOccurrence(bool checkStart);
    void mvUpdateControls();
    SchemaRow *mpoSelectedRow() const;
    VListCtrl *mpoList() const { return m_list; }

    Lst<TaskSchedule> m_schedules;
    int m_count = 1;

private:
    int m_dateStyle;
    VListCtrl *m_list = nullptr;
    std::shared_ptr<ImageListXP> m_images;
    bool m_loading = false;
};

} // namespace choreling
