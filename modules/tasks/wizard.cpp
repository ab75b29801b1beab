/*
 * Runs the wizard that edits one task: name, add-in, execution computers, schedule, permissions
 * and notifications. showTaskPropertyDlg() builds the dialog, which logs in to the vault through
 * COM and starts with the add-in page alone; choosing an add-in calls back into the dialog, which
 * loads the add-in, runs its setup command and adds the other pages. The pages hold their edits in
 * their own members until OK, when mbStoreToTask() copies them into the caller's TaskInfo and asks
 * the add-in for consent. After that accept() seals the run-as password and sends the queued
 * computer removals before the dialog closes. Page order matters, because the scheduling page and
 * the add-in's own pages are inserted at fixed positions.
 */
#include "modules/tasks/wizard.h"

#include "modules/tasks/chcommon.h"
#include "modules/tasks/datefmt.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/settings.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/threadmark.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace choreling {

namespace {

// Template numbers. resources() registers builders for the wizard, add-in, execution and wrapper
// templates; the scheduling, permissions and notification numbers are just passed to mpoAddPage()
// here.
constexpr int kTemplateWizard = 1009;
constexpr int kTemplateAddIn = 1010;
constexpr int kTemplateExec = 1011;
constexpr int kTemplateScheduling = 1014;
constexpr int kTemplateWrapper = 1016;

QString selectAddInText() { return text(6, QStringLiteral("<Select add-in to use>")); }
QString noInputFormText() { return text(7, QStringLiteral("<Do not use an input form>")); }
QString loggedInUserText() { return text(8, QStringLiteral("<Execute as logged in user>")); }
// Why the add-in list offers nothing to choose, and how to add an add-in.
QString noAddInsText()
{
    return QStringLiteral("No add-in that runs tasks is installed in this vault. To add one, choose New Add-in... "
                          "on the vault's Add-ins node, then open the task again.");
}
// othersOffered picks the ending of the sentence: with other add-ins in the list the user can
// choose one on the spot, without any the task has to be opened again after installing one.
QString missingAddInText(const QString &addIn, bool othersOffered)
{
    return QStringLiteral("The add-in \"%1\" that this task uses is not installed in this vault. To add it, "
                          "choose New Add-in... on the vault's Add-ins node%2")
        .arg(addIn,
             othersOffered ? QStringLiteral(", or choose another add-in here.")
                           : QStringLiteral(", then open the task again."));
}
// The title functions below double as page keys: mvRemovePage() and mpoPageByTitle() find a page
// by its title, so adding and removing a page must use the same function.
QString addInTitle()
{
    return TSS_internal(65, QStringLiteral("TS"), QStringLiteral("VonkInterface"), QStringLiteral("Add-in"));
}
QString execTitle() { return text(5, QStringLiteral("Execution Method")); }
QString schedulingTitle() { return text(22, QStringLiteral("Scheduling")); }
QString permissionsTitle() { return text(10, QStringLiteral("Permissions")); }
QString successTitle() { return text(14, QStringLiteral("Success Notifications")); }
QString errorTitle() { return text(15, QStringLiteral("Error Notifications")); }
constexpr int kTemplatePermissions = 1012;
constexpr int kTemplateNotifications = 1013;

QList<long> userIds(const Lst<TaskUser> &users)
{
    QList<long> ids;
    for (const TaskUser &u : users)
        ids.append(u.mlUserID);
    return ids;
}

QList<long> groupIds(const Lst<TaskGroup> &groups)
{
    QList<long> ids;
    for (const TaskGroup &g : groups)
        ids.append(g.mlGroupID);
    return ids;
}

// Replaces both lists with entries that carry ids alone; the name fields stay empty. Ids that were
// in the lists before and are not passed in are gone afterwards.
void setAgents(Lst<TaskUser> &users, Lst<TaskGroup> &groups, const QList<long> &userIdList,
               const QList<long> &groupIdList)
{
    users.RemoveAll();
    groups.RemoveAll();
    for (long id : userIdList)
        users.AddTail(TaskUser {id, SpStr(), SpStr()});
    for (long id : groupIdList)
        groups.AddTail(TaskGroup {id, SpStr()});
}

// Holds the layouts of the dialogs built here. The static is filled on the first call and lives as
// long as the process, so the dialogs can keep pointing to it.
const DlgResources &resources()
{
    static DlgResources res = [] {
        DlgResources r;
        r.mvAddTemplate(kTemplateWizard, [](QDialog &d) {
            auto *name = newControl<QLineEdit>(&d, idNameEdit);
            hs::ui::limitCharacters(name, 260);
            newControl<QPushButton>(&d, idPrevious)->setText(QStringLiteral("< Previous"));
            newControl<QPushButton>(&d, idNext)->setText(QStringLiteral("Next >"));
            newControl<QPushButton>(&d, 1)->setText(QStringLiteral("OK"));
            newControl<QPushButton>(&d, 2)->setText(QStringLiteral("Cancel"));
            newControl<QPushButton>(&d, idHelp)->setText(QStringLiteral("Help"));
        });
        r.mvAddTemplate(kTemplateAddIn, [](QDialog &d) {
            auto *grid = new QGridLayout(&d);
            int row = 0;
            auto add = [&](const QString &label, QWidget *w) {
                grid->addWidget(new QLabel(label, &d), row, 0);
                grid->addWidget(w, row++, 1);
            };
            add(QStringLiteral("Add-in:"), newControl<QComboBox>(&d, idAddInList));
            auto *note = newControl<QLabel>(&d, idAddInNote);
            note->setWordWrap(true);
            // Hidden until mvShowAddInNote() gives it a text, so it takes no room on a page
            // without a problem.
            note->setVisible(false);
            grid->addWidget(note, row++, 1);
            auto *forms = newControl<QComboBox>(&d, idInputFormList);
            auto *noForms = newControl<QComboBox>(&d, idNoInputFormList);
            // Both form lists share one grid cell through this box. mvOnAddInChanged() shows one
            // and hides the other, so the row keeps its label and place whether or not the add-in
            // takes a form.
            auto *formBox = new QWidget(&d);
            auto *formLayout = new QVBoxLayout(formBox);
            formLayout->setContentsMargins(0, 0, 0, 0);
            forms->setParent(formBox);
            noForms->setParent(formBox);
            formLayout->addWidget(forms);
            formLayout->addWidget(noForms);
            add(QStringLiteral("Input form:"), formBox);
            add(QStringLiteral("Execute task as user:"), newControl<QComboBox>(&d, idUserList));
            auto *password = newControl<QLineEdit>(&d, idPassword);
            password->setEchoMode(QLineEdit::Password);
            add(QStringLiteral("Password:"), password);
            auto *retries = newControl<QSpinBox>(&d, idRetries);
            // setValue() clamps to this range. A stored count of 1500 would show as 999, and
            // mvUpdateData() would then hand 999 back to the task.
            retries->setRange(0, 999);
            add(QStringLiteral("Number of retries on failure:"), retries);
            auto *timeout = newControl<QSpinBox>(&d, idTimeout);
            timeout->setRange(0, 1000000);
            add(QStringLiteral("Minutes to wait before failing operation:"), timeout);
            grid->setRowStretch(row, 1);
        });
        r.mvAddTemplate(kTemplateExec, [](QDialog &d) {
            auto *layout = new QVBoxLayout(&d);
            newControl<QRadioButton>(&d, idMethodAuto)
                ->setText(QStringLiteral("Let the system automatically pick computers to execute task on."));
            newControl<QRadioButton>(&d, idMethodPrompt)
                ->setText(QStringLiteral("Prompt the user to pick a computer when the task is started."));
            newControl<QRadioButton>(&d, idMethodInitiator)
                ->setText(QStringLiteral("Execute on the computer where the task is initiated."));
            // The three buttons have the same parent, which is what makes Qt treat them as one
            // exclusive group. Moving one into another container would let two be checked at once.
            for (int id : {idMethodAuto, idMethodPrompt, idMethodInitiator})
                layout->addWidget(findControl(&d, id));
            layout->addWidget(new QLabel(QStringLiteral("Computers supporting this task:"), &d));
            layout->addWidget(newControl<QListWidget>(&d, idHostList), 1);
            auto *refresh = newControl<QPushButton>(&d, idRefreshHosts);
            refresh->setText(QStringLiteral("Refresh List"));
            layout->addWidget(refresh, 0, Qt::AlignRight);
        });
        // mhSetAddInPages() calls wrapper->layout() to put the add-in's window in, so this
        // template must create a layout although it has no controls of its own.
        r.mvAddTemplate(kTemplateWrapper, [](QDialog &d) {
            auto *layout = new QVBoxLayout(&d);
            layout->setContentsMargins(0, 0, 0, 0);
        });
        return r;
    }();
    return res;
}

} // namespace

// --- TaskPropertyPageAddInDlg ------------------------------------------------

TaskPropertyPageAddInDlg::TaskPropertyPageAddInDlg(TaskPropertyDlg *wizard, VaultInfo *vault,
                                                   IVonkTaskAddInDirectory *directory)
    : CDllDlg(&resources(), kTemplateAddIn, wizard)
    , m_wizard(wizard)
    , m_vault(vault)
    , m_directory(directory)
{}

// The page owns the AddInData records that OnInitDialog() took over from the vault.
TaskPropertyPageAddInDlg::~TaskPropertyPageAddInDlg()
{
    for (AddInData *a : m_addIns)
        delete a;
}

// Maps an add-in id to its package name, the form in which a task stores its add-in. Id 0 and ids
// without a record give an empty string.
QString TaskPropertyPageAddInDlg::moPackageName(long addInId) const
{
    for (const AddInData *a : m_addIns) {
        if (a->mlID == addInId)
            return a->moGetPackageName();
    }
    return QString();
}

// Fills the lists from the vault and connects the handlers. A failed read of the add-ins or cards
// shows the error and returns true before m_initialised is set: the page still appears, but the
// stored choices are not applied to it and mvUpdateData() leaves its members alone.
bool TaskPropertyPageAddInDlg::OnInitDialog()
{
    auto *addIns = findControlAs<QComboBox>(this, idAddInList);
    auto *forms = findControlAs<QComboBox>(this, idInputFormList);
    auto *noForms = findControlAs<QComboBox>(this, idNoInputFormList);
    auto *users = findControlAs<QComboBox>(this, idUserList);
    // Nothing but the add-in list can be used before an add-in is chosen. mvOnAddInChanged()
    // enables the rest, and the password waits for a named user.
    for (int id : {idInputFormList, idUserList, idPassword, idRetries, idTimeout})
        findControl(this, id)->setEnabled(false);
    findControlAs<QLineEdit>(this, idPassword)->setText(m_password);
    findControlAs<QSpinBox>(this, idRetries)->setValue(int(m_retries));
    findControlAs<QSpinBox>(this, idTimeout)->setValue(int(m_timeout));
    // Id 0 stands for no add-in. mvOnFirstShow() tests for it, and mvOnAddInChanged() takes this
    // item out at the first real choice.
    addIns->addItem(selectAddInText(), 0);
    addIns->setCurrentIndex(0);

    SpMgr *mgr = spMgr(m_vault.get());
    auto *store = mgr ? static_cast<SpAddIns *>(mgr->mpoGetProc(kSpAddIns)) : nullptr;
    Lst<AddInData *> records;
    HRESULT hr = store ? store->mhGetAddIns(records, 0) : E_POINTER;
    // Taken over before hr is checked, so records that came with a failed read are still freed by
    // the destructor.
    for (AddInData *a : records)
        m_addIns.push_back(a);
    if (FAILED(hr)) {
        showError(hr, this);
        return true;
    }
    // Two sources are combined: the directory says which add-ins to offer and under which name,
    // while the records read above supply the package names for the same ids.
    QList<VonkTaskAddInEntry> entries;
    hr = m_directory ? m_directory->GetTaskAddIns(&entries) : E_POINTER;
    if (FAILED(hr)) {
        showError(hr, this);
        return true;
    }
    for (const VonkTaskAddInEntry &e : entries)
        addIns->addItem(e.moName, int(e.mlAddInID));
    if (entries.isEmpty())
        mvShowAddInNote(noAddInsText());

    // No add-in is chosen yet, so the disabled list with its single "no form" item stands in the
    // cell and the real list stays hidden.
    forms->setVisible(false);
    noForms->setEnabled(false);
    noForms->addItem(noInputFormText());
    forms->addItem(noInputFormText(), 0);
    // The input forms: the vault's file, folder, template and item cards,
    // by the last part of their names.
    SpCard *cardArea = mgr ? mgr->mpoGetSp<SpCard>() : nullptr;
    QList<QPair<QString, long>> cards;
    for (CardType type : {CardType_File, CardType_Folder, CardType_Template, CardType_Item}) {
        AutoLst<CardNfoEx> list;
        hr = cardArea ? cardArea->mhGetCards(list, &type, 0, false, false) : E_POINTER;
        if (FAILED(hr)) {
            showError(hr, this);
            return true;
        }
        for (const CardNfoEx *c : list) {
            // Keeps what follows the last backslash: in "\Forms\Review" it is at index 6, so
            // mid(7) gives "Review". Without a backslash lastIndexOf() gives -1, and mid(0) keeps
            // the whole name.
            const QString name = QString(c->moName);
            cards.append({name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1), long(c->mlCardID)});
        }
    }
    // A stable sort keeps cards of equal name in the order read: file, folder, template, item.
    // mvOnFirstShow() takes the first item that matches the stored name, so this order decides
    // between equals.
    std::stable_sort(cards.begin(), cards.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    const QIcon cardIcon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_CARD"), 3).icon();
    for (const auto &c : cards)
        forms->addItem(cardIcon, c.first, int(c.second));

    // Index 0 means no named user. The code that reads this list relies on it: real users start at
    // index 1.
    users->addItem(loggedInUserText());
    SpUser *userArea = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    Lst<SpUser::UserData> enabled;
    // Unlike the reads above, a failure here does not leave the page half set up: the list keeps
    // its first item, the handlers are connected and the page counts as initialised.
    hr = userArea ? userArea->mhGetAllEnabled(enabled) : E_POINTER;
    if (FAILED(hr)) {
        showError(hr, this);
    } else {
        QStringList names;
        for (const SpUser::UserData &u : enabled)
            names << QString(u.moName);
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        users->addItems(names);
    }
    users->setCurrentIndex(0);
    // Connected once filled, so filling does not count as a choice.
    QObject::connect(addIns, &QComboBox::currentIndexChanged, this, [this] { mvOnAddInChanged(); });
    QObject::connect(users, &QComboBox::currentIndexChanged, this, [this] { mvOnUserChanged(); });
    QObject::connect(forms, &QComboBox::currentIndexChanged, this, [this] { mvOnInputFormChanged(); });
    m_initialised = true;
    return true;
}

// Applies the stored add-in, form and user once, at the first show. It is kept out of
// OnInitDialog(), since selecting an add-in calls back into the wizard and adds pages there.
void TaskPropertyPageAddInDlg::showEvent(QShowEvent *event)
{
    CDllDlg::showEvent(event);
    if (!m_shown && m_initialised) {
        // Set before the call, because mvOnFirstShow() can open message boxes, and a show event
        // arriving meanwhile must not start it again.
        m_shown = true;
        mvOnFirstShow();
    }
}

// Turns the stored names into selections. The add-in comes first, since its flags decide whether a
// form is taken: if it takes none, mvOnAddInChanged() has already emptied m_cardName and the form
// step is skipped.
void TaskPropertyPageAddInDlg::mvOnFirstShow()
{
    auto *addIns = findControlAs<QComboBox>(this, idAddInList);
    if (!m_addInName.isEmpty()) {
        for (int i = 0; i < addIns->count(); ++i) {
            const long id = addIns->itemData(i).toInt();
            // The task stores the package name, which can differ from the name shown in the list,
            // so the comparison goes through the id.
            if (id && moPackageName(id).compare(m_addInName, Qt::CaseInsensitive) == 0) {
                // This runs mvOnAddInChanged() at once, which removes item 0 and shifts the others
                // down by one. The loop must therefore end here and not go on with i.
                addIns->setCurrentIndex(i);
                break;
            }
        }
        // A stored add-in the vault no longer has leaves the page unchosen,
        // and the page says which add-in is missing and how to add it.
        if (addIns->currentData().toInt() == 0) {
            // Item 0 is still the placeholder at this point, so a count above 1 means that at
            // least one real add-in is offered.
            mvShowAddInNote(missingAddInText(m_addInName, addIns->count() > 1));
            m_addInName.clear();
        }
    }
    if (!m_cardName.isEmpty()) {
        // The stored form by its whole name, else the first item.
        auto *forms = findControlAs<QComboBox>(this, idInputFormList);
        // 0 serves both as "not found yet" and as the index of the "no form" item, so a form that
        // no longer exists falls back to that item.
        int found = 0;
        for (int i = 1; i < forms->count() && found == 0; ++i) {
            if (forms->itemText(i).compare(m_cardName, Qt::CaseInsensitive) == 0)
                found = i;
        }
        // setCurrentIndex() emits nothing when the index stays the same, for instance 0 to 0. The
        // handler is therefore called directly, and the blocker keeps it from running twice when
        // the index does change.
        const QSignalBlocker block(forms);
        forms->setCurrentIndex(found);
        mvOnInputFormChanged();
    }
    if (!m_userName.isEmpty()) {
        // A stored run-as user is the first enabled user (in the list's
        // sorted order) whose name begins with it, case ignored; the whole
        // name wins over a longer one. Without one the task runs as the
        // launching user.
        auto *users = findControlAs<QComboBox>(this, idUserList);
        // Two passes, so that a whole match beats a prefix match. With "Anna" and "Annette"
        // listed, a stored "Ann" finds nothing in the first pass and takes "Anna" in the second;
        // were "Ann" listed too, the first pass would take it. Both start at 1 to skip the "logged
        // in user" item.
        int found = -1;
        for (int i = 1; i < users->count() && found < 0; ++i) {
            if (users->itemText(i).compare(m_userName, Qt::CaseInsensitive) == 0)
                found = i;
        }
        for (int i = 1; i < users->count() && found < 0; ++i) {
            if (users->itemText(i).startsWith(m_userName, Qt::CaseInsensitive))
                found = i;
        }
        if (found < 0) {
            messageBox(QStringLiteral("The user \"%1\" the task ran as is no longer an enabled user of the vault. "
                                      "The task will run as the user who starts it.")
                           .arg(m_userName),
                       MB_ICONWARNING, this);
            // The password belongs to the missing user, so it goes together with the name.
            m_userName.clear();
            m_password.clear();
            users->setCurrentIndex(0);
        } else {
            users->setCurrentIndex(found);
        }
        // Called directly because setting index 0 again emits no signal. After a prefix match it
        // also replaces the stored name with the full name from the list, and it enables the
        // password box for a named user.
        mvOnUserChanged();
    }
}

// An empty note hides the label, which is how mvOnAddInChanged() clears an earlier message.
void TaskPropertyPageAddInDlg::mvShowAddInNote(const QString &note)
{
    if (auto *label = findControlAs<QLabel>(this, idAddInNote)) {
        label->setText(note);
        label->setVisible(!note.isEmpty());
    }
}

// Reacts to a new choice in a fixed order: remember the id and package name, drop the placeholder,
// let the wizard load the add-in, then fit the form list to the flags that result.
void TaskPropertyPageAddInDlg::mvOnAddInChanged()
{
    auto *addIns = findControlAs<QComboBox>(this, idAddInList);
    const long id = addIns->currentData().toInt();
    // Choosing the same add-in again must not reload it and rebuild its pages.
    if (id == m_lastAddInId)
        return;
    m_lastAddInId = id;
    m_addInName = moPackageName(id);
    if (id != 0)
        mvShowAddInNote(QString());
    // At the first real choice the placeholder goes. Removing item 0 moves the current index, say
    // from 3 to 2, which would call this handler again from within itself; the signals are blocked
    // for that moment. Afterwards item 0 is a real add-in and this block is skipped.
    if (addIns->itemData(0).toInt() == 0 && addIns->currentIndex() != 0) {
        addIns->blockSignals(true);
        addIns->removeItem(0);
        addIns->blockSignals(false);
        // The password and form list are left out on purpose: mvOnUserChanged() controls the
        // first, and the flags read below control the second.
        for (int ctrl : {idUserList, idRetries, idTimeout})
            findControl(this, ctrl)->setEnabled(true);
    }
    // Must come before the flags are read: this runs the add-in's setup command, which gets the
    // wizard's task properties object.
    m_wizard->mvOnAddInChosen(id);
    auto *forms = findControlAs<QComboBox>(this, idInputFormList);
    auto *noForms = findControlAs<QComboBox>(this, idNoInputFormList);
    const bool takesForm = (m_wizard->moGetTask().mllFlags & TaskFlag_InputForm) != 0;
    forms->setEnabled(takesForm);
    forms->setVisible(takesForm);
    noForms->setVisible(!takesForm);
    if (!takesForm) {
        // Returns to "no form" and empties m_cardName, so a form picked for the previous add-in is
        // not stored with one that takes none.
        const QSignalBlocker block(forms);
        forms->setCurrentIndex(0);
        mvOnInputFormChanged();
    }
}

// Index 0 is the "no form" item and gives an empty name; the task keeps the form by name, not by
// card id.
void TaskPropertyPageAddInDlg::mvOnInputFormChanged()
{
    auto *forms = findControlAs<QComboBox>(this, idInputFormList);
    m_cardName = forms->currentIndex() > 0 ? forms->currentText() : QString();
}

// Index 0 gives an empty user name, which means the task runs as whoever starts it; a password
// makes no sense then, so its box is disabled.
void TaskPropertyPageAddInDlg::mvOnUserChanged()
{
    auto *users = findControlAs<QComboBox>(this, idUserList);
    const bool named = users->currentIndex() > 0;
    m_userName = named ? users->currentText() : QString();
    findControl(this, idPassword)->setEnabled(named);
}

// Copies the controls into the members that mbStoreToTask() reads afterwards.
void TaskPropertyPageAddInDlg::mvUpdateData()
{
    // OnInitDialog() stopped early, so the controls are not filled. The members keep the values
    // mbStart() copied from the task, and saving does not replace them with blanks.
    if (!m_initialised)
        return;
    mvOnUserChanged();
    m_password = findControlAs<QLineEdit>(this, idPassword)->text();
    m_retries = findControlAs<QSpinBox>(this, idRetries)->value();
    m_timeout = findControlAs<QSpinBox>(this, idTimeout)->value();
    auto *forms = findControlAs<QComboBox>(this, idInputFormList);
    // A disabled list means that the add-in takes no form, so whatever it shows is not stored.
    m_cardName = forms->isEnabled() && forms->currentIndex() > 0 ? forms->currentText() : QString();
}

// --- TaskPropertyPageExecMethodDlg -------------------------------------------

TaskPropertyPageExecMethodDlg::TaskPropertyPageExecMethodDlg(TaskPropertyDlg *wizard, VaultInfo *vault, long method)
    : CDllDlg(&resources(), kTemplateExec, wizard)
    , m_method(method)
    , m_wizard(wizard)
    , m_vault(vault)
{}

bool TaskPropertyPageExecMethodDlg::OnInitDialog()
{
    // The method numbers are 0 for automatic, 2 for the initiating computer and 4 for prompting. 2
    // and 4 are also the flag bits that mbStoreToTask() writes back; other values select
    // automatic.
    const int checked = m_method == 4 ? idMethodPrompt : m_method == 2 ? idMethodInitiator : idMethodAuto;
    findControlAs<QRadioButton>(this, checked)->setChecked(true);
    // Must be filled before mvFillHostList() runs at the end, as that ticks the computers whose
    // ids are in this list.
    const Lst<TaskHost> &hosts = m_wizard->moGetTask().moHosts;
    for (LstPos p = hosts.GetHeadPosition(); p;)
        m_checkedHosts.append(hosts.GetNext(p).mlHostID);
    QObject::connect(findControlAs<QPushButton>(this, idRefreshHosts), &QPushButton::clicked, this, [this] {
        // The ticks are collected first, because filling clears the list and would lose those set
        // since the last collection.
        mvCollectCheckedHosts();
        mvFillHostList();
    });
    auto *list = findControlAs<QListWidget>(this, idHostList);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QListWidget::customContextMenuRequested, this,
                     [this](const QPoint &at) { mvOnContextMenu(at); });
    // A method chosen while no computer is listed says why the list is empty.
    for (int id : {idMethodAuto, idMethodPrompt, idMethodInitiator}) {
        QObject::connect(findControlAs<QRadioButton>(this, id), &QRadioButton::clicked, this, [this] {
            auto *hosts = findControlAs<QListWidget>(this, idHostList);
            if (hosts && hosts->count() == 0)
                mvShowInfoWindow();
        });
    }
    mvFillHostList();
    return true;
}

// Lays a message over the empty list. The widgets are built at the first call and reused later,
// while the text is made anew because the add-in may have changed in between.
void TaskPropertyPageExecMethodDlg::mvShowInfoWindow()
{
    auto *list = findControlAs<QListWidget>(this, idHostList);
    if (!list)
        return;
    if (!m_info) {
        // Over the list, 3 pixels in from its edges, in the window colour.
        m_info = newControl<QWidget>(list->viewport(), idInfoWindow);
        m_info->setAutoFillBackground(true);
        m_info->setBackgroundRole(QPalette::Base);
        auto *row = new QHBoxLayout(m_info);
        auto *icon = newControl<QLabel>(m_info, idInfoIcon);
        icon->setPixmap(namedIcon(QStringLiteral("PNG_QUICK_INFO"), 4).pixmap(32, 32));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *message = newControl<QLabel>(m_info, idInfoText);
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(message, 1);
        // A layout on the viewport makes the message follow the list's size without a resize
        // handler.
        auto *fill = new QVBoxLayout(list->viewport());
        fill->setContentsMargins(3, 3, 3, 3);
        fill->addWidget(m_info);
    }
    QString addIn = m_wizard->moGetAddInName();
    // Cuts the extension, but only where the dot lies in the last path part. "Convert.vaf" becomes
    // "Convert"; in "Tools.v2/Convert" the dot at 5 comes before the slash at 8, so the name stays
    // whole. Without a dot the test is -1 > -1 and nothing is cut.
    const qsizetype dot = addIn.lastIndexOf(QLatin1Char('.'));
    if (dot > addIn.lastIndexOf(QLatin1Char('/')) && dot > addIn.lastIndexOf(QLatin1Char('\\')))
        addIn.truncate(dot);
    // Every "%1" takes the add-in name; a "%%" pair stays as it is.
    const QString pattern =
        text(64,
             QStringLiteral("No computers were found.\n\nYou need to activate the add-in '%1' on the server in order "
                            "for it to appear in this list. This is done by right-clicking on the task bar icon "
                            "on the server and selecting the Task Host Configuration command."));
    // One pass over the pattern, so a "%1" inside the add-in name is not expanded again. "'%1'
    // 100%%" with "Convert" gives "'Convert' 100%%".
    QString shown;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('%')) {
            shown += QStringLiteral("%%");
            ++i;
        } else if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('1')) {
            shown += addIn;
            ++i;
        } else {
            shown += pattern[i];
        }
    }
    findControlAs<QLabel>(m_info, idInfoText)->setText(shown);
    m_info->show();
}

// Offers to remove one computer. A click beside the items and a selection of several computers
// both end without a menu.
void TaskPropertyPageExecMethodDlg::mvOnContextMenu(const QPoint &at)
{
    auto *list = findControlAs<QListWidget>(this, idHostList);
    QListWidgetItem *item = list->itemAt(at);
    if (!item)
        return;
    // NoUpdate makes the clicked item current without touching the selection, so the check for
    // several selected items still sees what the user had selected.
    list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    if (!item->isSelected())
        item->setSelected(true);
    if (list->selectedItems().size() > 1)
        return;
    QString addIn = m_wizard->moGetAddInName();
    if (addIn.endsWith(QLatin1String(".VAF"), Qt::CaseInsensitive))
        addIn.chop(4);
    QMenu menu(this);
    menu.addAction(hs::format(text(72, QStringLiteral("Remove from %s")), addIn))->setData(1);
    menu.addAction(text(73, QStringLiteral("Remove from All Add-ins")))->setData(2);
    // exec() returns null when the menu is dismissed. Otherwise the action's data, 1 or 2, becomes
    // the command for mvRemoveComputer().
    if (QAction *chosen = menu.exec(list->viewport()->mapToGlobal(at)))
        mvRemoveComputer(item, chosen->data().toInt());
}

// Queues the removal of a computer and sends nothing yet: the entries wait in m_pendingRemovals
// until accept(), so cancelling the wizard drops them. Command 1 covers the tasks of the chosen
// add-in, command 2 those of all add-ins.
void TaskPropertyPageExecMethodDlg::mvRemoveComputer(QListWidgetItem *item, int command)
{
    if (!item)
        return;
    const QString computer = item->text();
    const long addInId = m_wizard->mpoGetAddInPage() ? m_wizard->mpoGetAddInPage()->mlGetAddInId() : -1;
    SpMgr *mgr = spMgr(m_vault.get());
    auto *tasks = mgr ? static_cast<SpTasks *>(mgr->mpoGetProc(kSpTasks)) : nullptr;
    AutoLst<TaskData> used;
    // A failed read counts as no task.
    if (tasks)
        tasks->mhGetTaskList(computer, used);
    if (used.IsEmpty())
        return;
    QString lines;
    int queued = 0;
    for (const TaskData *t : used) {
        if (command != 2 && t->mlAddInID != addInId)
            continue;
        lines += QStringLiteral("   %1   ( %2 )\n").arg(QString(t->moName), QString(t->moDetail));
        // One entry is queued per task, so two tasks of the same add-in give two equal entries.
        // queued counts them, so that answering No can take exactly these off the tail and leave
        // earlier computers' entries in place.
        m_pendingRemovals.AddTail(HostReactor {computer, t->mlAddInID, 1});
        ++queued;
    }
    const QString warning = hs::format(text(74,
                                            QStringLiteral("The Computer,'%s', will be removed from the following "
                                                           "tasks:")),
                                       computer)
        + QLatin1Char('\n') + lines + QLatin1Char('\n') + text(75, QStringLiteral("Do you want to continue?"));
    if (messageBox(warning, MB_YESNO | MB_ICONWARNING, this) == IDYES) {
        // Deleting a QListWidgetItem also takes it out of its list. The caller's pointer is dead
        // after this.
        delete item;
        return;
    }
    // No: only this computer's removals go again.
    for (int i = 0; i < queued; ++i)
        m_pendingRemovals.RemoveTail();
}

// The chosen add-in may have changed while another page was shown, so the computers are read again
// each time; collecting first carries the current ticks over.
void TaskPropertyPageExecMethodDlg::showEvent(QShowEvent *event)
{
    CDllDlg::showEvent(event);
    mvCollectCheckedHosts();
    mvFillHostList();
}

// Reads the computers for the chosen add-in and restores the ticks from m_checkedHosts. An id that
// the new list lacks gets no item, and so drops out at the next collection if the list has other
// items.
void TaskPropertyPageExecMethodDlg::mvFillHostList()
{
    auto *list = findControlAs<QListWidget>(this, idHostList);
    if (!list)
        return;
    list->clear();
    SpMgr *mgr = spMgr(m_vault.get());
    auto *tasks = mgr ? static_cast<SpTasks *>(mgr->mpoGetProc(kSpTasks)) : nullptr;
    // The id comes from the add-in page at the time of the call; -1 is passed when there is no
    // such page.
    const long addInId = m_wizard->mpoGetAddInPage() ? m_wizard->mpoGetAddInPage()->mlGetAddInId() : -1;
    AutoLst<TaskHost> hosts;
    const HRESULT hr = tasks ? tasks->mhGetReactorHosts(addInId, hosts) : E_POINTER;
    if (FAILED(hr))
        showError(hr, this);
    for (const TaskHost *h : hosts) {
        auto *item = new QListWidgetItem(QString(h->moName), list);
        item->setData(Qt::UserRole, int(h->mlHostID));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_checkedHosts.contains(h->mlHostID) ? Qt::Checked : Qt::Unchecked);
    }
    list->sortItems();
    if (list->count() > 0) {
        if (m_info)
            m_info->hide();
    } else {
        mvShowInfoWindow();
    }
}

// Rebuilds m_checkedHosts from the ticks shown.
void TaskPropertyPageExecMethodDlg::mvCollectCheckedHosts()
{
    auto *list = findControlAs<QListWidget>(this, idHostList);
    // An empty list says nothing about the user's choice: the read may have failed, or no computer
    // supports the add-in. With 4 and 9 stored and nothing listed, 4 and 9 stay chosen.
    if (!list || list->count() == 0)
        return;
    m_checkedHosts.clear();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            m_checkedHosts.append(list->item(i)->data(Qt::UserRole).toInt());
    }
}

// Uses the same numbers as OnInitDialog(): 0, 4 and 2. mbStoreToTask() combines m_method with the
// task's flags as it is, so these must stay the flag values.
void TaskPropertyPageExecMethodDlg::mvUpdateData()
{
    if (findControlAs<QRadioButton>(this, idMethodAuto)->isChecked())
        m_method = 0;
    else if (findControlAs<QRadioButton>(this, idMethodPrompt)->isChecked())
        m_method = 4;
    else if (findControlAs<QRadioButton>(this, idMethodInitiator)->isChecked())
        m_method = 2;
    mvCollectCheckedHosts();
}

// --- TaskPropertyDlg ---------------------------------------------------------

TaskPropertyDlg::TaskPropertyDlg(VaultInfo *vault, TaskInfo *task, QWidget *parent)
    : CategoryWizDlg(&resources(), kTemplateWizard, parent, 210, 50, 60)
    , m_vault(vault)
    , m_task(task)
{
    setObjectName(QStringLiteral("TaskPropertyDlg"));
    // The object handed to the add-in points back to this dialog, which is why the destructor has
    // to detach it.
    m_props = makeComObject<IVonkTaskProperties, CVonkTaskPropertiesImpl>(static_cast<TaskPropertiesOwner *>(this));
    // Id 0 marks a new task. It gets a default name, and a GUID at once, so the task has its
    // identity before the add-in first sees it.
    if (m_task->mlTaskID != 0) {
        m_name = m_task->moName;
    } else {
        m_name = text(3, QStringLiteral("New Task"));
        m_task->moTaskGUID = Guid::create();
    }
    m_dateStyle = vault ? giGetDateFmt(vault->m_vaultName) : 0;
    resize(720, 480);
}

// Reads the vault's users and groups at the first call and keeps them for the life of the wizard;
// changes made in the vault meanwhile do not show up.
const TaskPropertyDlg::VaultAgents &TaskPropertyDlg::moGetAgents()
{
    if (m_agents)
        return *m_agents;
    // Created before the manager is looked up, so a missing manager leaves an empty result that
    // later calls return without trying again.
    m_agents = std::make_unique<VaultAgents>();
    SpMgr *mgr = spMgr(m_vault.get());
    auto *manager = mgr ? mgr->mpoGetSp<SpUserMgr>() : nullptr;
    if (!manager)
        return *m_agents;
    // A failed read leaves the lists empty.
    Lst<SpUmUser *> users;
    manager->mhGetUsers(users, true, 0, SpStr(), 0, 0);
    while (!users.IsEmpty()) {
        // Taking a user off the list passes its reference on to this loop, which releases it after
        // copying the id and names. The groups and their members below follow the same pattern.
        SpUmUser *u = users.RemoveHead();
        m_agents->users.append({u->mlGetID(), u->moGetName(), u->moGetFullName()});
        u->Release();
    }
    Lst<SpUmUserGroup *> groups;
    manager->mhGetGroups(groups, 0, SpStr(), 0, 0);
    while (!groups.IsEmpty()) {
        SpUmUserGroup *g = groups.RemoveHead();
        VaultAgents::Group group {g->mlGetID(), g->moGetName(), {}};
        Lst<SpUmUser *> members;
        // A group whose members cannot be read is still listed, with no members.
        if (SUCCEEDED(manager->mhGetGroupUsers(g->mlGetID(), members)))
            while (!members.IsEmpty()) {
                SpUmUser *m = members.RemoveHead();
                group.members.append(m->mlGetID());
                m->Release();
            }
        m_agents->groups.append(group);
        g->Release();
    }
    return *m_agents;
}

TaskPropertyDlg::~TaskPropertyDlg()
{
    // The add-in may keep the task-properties object: it answers
    // E_UNEXPECTED from now on.
    static_cast<CVonkTaskPropertiesImpl *>(m_props.get())->mvDetach();
    // Hands the add-in's windows back while the wrappers still exist. Left in place, they would be
    // deleted as children of this dialog.
    mvRemoveAddInPages();
}

// Insets the page area by 8 at the left and right and by 40 at the top: an area of 500 by 400
// leaves 484 by 360 for a page.
QRect TaskPropertyDlg::moPageRect() const { return moGetPageArea().adjusted(8, 40, -8, 0); }

void TaskPropertyDlg::mvLayout()
{
    const QRect area = moGetPageArea();
    if (QWidget *name = findControl(this, idNameEdit))
        name->setGeometry(area.left() + 8, 8, area.width() - 16, 24);
    // The buttons are placed from right to left in steps of 90, each 84 wide, which leaves gaps of
    // 6. At a width of 720 Help starts at 622, Cancel at 532, OK at 442, Next at 352 and Previous
    // at 262. A button that is not found takes no room.
    int x = width() - 8;
    for (int id : {int(idHelp), 2, 1, int(idNext), int(idPrevious)}) {
        if (QWidget *b = findControl(this, id)) {
            x -= 90;
            b->setGeometry(x, height() - 38, 84, 28);
        }
    }
    for (Page *p : moGetPages()) {
        if (p->wnd)
            p->wnd->setGeometry(moPageRect());
    }
}

void TaskPropertyDlg::resizeEvent(QResizeEvent *event)
{
    CategoryWizDlg::resizeEvent(event);
    mvLayout();
}

// The result is kept in m_started as well, so that showTaskPropertyDlg() can tell whether the
// start succeeded.
bool TaskPropertyDlg::OnInitDialog()
{
    m_started = mbStart();
    return m_started;
}

// Connects the buttons, creates the vault object, logs in, fetches the directory of task add-ins
// and adds the first page. Each COM step needs the one before it. A failure is shown to the user
// here and returns false, so callers need no message of their own.
bool TaskPropertyDlg::mbStart()
{
    hs::AdminThreadMarkScope mark;
    auto *name = findControlAs<QLineEdit>(this, idNameEdit);
    name->setText(m_name);
    QObject::connect(name, &QLineEdit::textChanged, this, [this] { mvUpdateTitle(); });
    QObject::connect(findControlAs<QPushButton>(this, 1), &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(findControlAs<QPushButton>(this, 2), &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(findControlAs<QPushButton>(this, idNext), &QPushButton::clicked, this, [this] { mvStep(1); });
    QObject::connect(findControlAs<QPushButton>(this, idPrevious), &QPushButton::clicked, this, [this] { mvStep(-1); });
    QObject::connect(findControlAs<QPushButton>(this, idHelp), &QPushButton::clicked, this, [this] { mvShowHelp(); });

    ComPtr<IUnknown> unknown;
    // One COM object serves several roles: it is queried for the vault, the login and the add-in
    // interface. The login therefore applies to the later calls on the add-in interface.
    HRESULT hr = CoCreateInstance(vonk::CLSID_VonkVault, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(unknown.get());
    if (SUCCEEDED(hr))
        hr = unknown.as(m_vaultObject);
    if (FAILED(hr)) {
        showError(hr, this);
        return false;
    }
    ComPtr<IVonkPrivateLogin> login;
    hr = unknown.as(login);
    if (SUCCEEDED(hr))
        hr = login->Login(vonk::privateLoginAccessString(), m_vault->m_userName, m_vault->m_userPassword,
                          m_vault->m_vaultName);
    if (FAILED(hr)) {
        showError(hr, this);
        return false;
    }
    ComPtr<IUnknown> utility;
    hr = unknown.as(m_vaultAddIns);
    if (SUCCEEDED(hr))
        hr = m_vaultAddIns->CreateUtility(vonk::kUtilityTaskAddInDirectory, utility.put());
    if (SUCCEEDED(hr) && utility)
        hr = utility.as(m_directory);
    // A success code without a directory is a separate case: it means that no add-in can run
    // tasks, and gets its own message instead of an error code.
    if (FAILED(hr) || !m_directory) {
        if (FAILED(hr))
            showError(hr, this);
        else
            messageBox(text(61,
                            QStringLiteral("There are no addins which support task execution installed in this "
                                           "vault.")),
                       MB_OK, this);
        return false;
    }

    // OK stays off until mvOnAddInChosen() runs, so a task cannot be saved without an add-in
    // having been chosen.
    findControl(this, 1)->setEnabled(false);
    mvSetBandTitle(text(4, QStringLiteral("Task Setup")));

    m_addInPage = new TaskPropertyPageAddInDlg(this, m_vault.get(), m_directory.get());
    // These members have to be set before the page is added: its OnInitDialog() puts the password,
    // retries and timeout into the controls, and mvOnFirstShow() looks up the names.
    m_addInPage->m_addInName = m_task->moAddInName;
    m_addInPage->m_cardName = m_task->moCardName;
    m_addInPage->m_userName = m_task->moRunAsUser;
    if (!m_addInPage->m_userName.isEmpty())
        m_addInPage->m_password = m_task->moRunAsPassword;
    m_addInPage->m_retries = m_task->mlRetries;
    m_addInPage->m_timeout = m_task->mlTimeoutMinutes;
    mpoAddPage(addInTitle(), m_addInPage, kTemplateAddIn, -1, moPageRect());
    m_pageTitle = addInTitle();
    m_addInPage->show();
    mvUpdateTitle();
    mvUpdateButtons();
    mvLayout();
    return true;
}

QString TaskPropertyDlg::moGetAddInName() const { return m_addInPage ? m_addInPage->m_addInName : QString(); }

// Runs on every keystroke in the name box, so the caption follows the typed name before it is
// stored.
void TaskPropertyDlg::mvUpdateTitle()
{
    auto *name = findControlAs<QLineEdit>(this, idNameEdit);
    setWindowTitle((name ? name->text().trimmed() : m_name) + QStringLiteral(" - ")
                   + TSS_internal(26, QStringLiteral("TS"), QStringLiteral("Helmstead"), QStringLiteral("Properties")));
}

void TaskPropertyDlg::mvUpdateButtons()
{
    const int cur = miGetCurPage();
    if (QWidget *next = findControl(this, idNext))
        next->setEnabled(cur < moGetPages().size() - 1);
    if (QWidget *prev = findControl(this, idPrevious))
        prev->setEnabled(cur > 0);
}

// step is relative, 1 for Next and -1 for Previous. The buttons are refreshed even if
// mbOnPageChange() refused the move.
void TaskPropertyDlg::mvStep(int step)
{
    mvGoToPage(step);
    mvUpdateButtons();
}

QStringList TaskPropertyDlg::moPageTitles() const
{
    QStringList titles;
    for (const Page *p : moGetPages())
        titles << p->title;
    return titles;
}

// Returns the first page whose title matches exactly. index is written on a match and left alone
// otherwise, so callers set it beforehand.
CategoryWizDlg::Page *TaskPropertyDlg::mpoPageByTitle(const QString &title, int *index) const
{
    for (int i = 0; i < moGetPages().size(); ++i) {
        if (moGetPages()[i]->title == title) {
            if (index)
                *index = i;
            return moGetPages()[i];
        }
    }
    return nullptr;
}

// Called by the add-in page for each new choice. It loads the add-in, lets it set up the task,
// then brings the pages in line with the task's flags. The resulting order is add-in, execution
// method, scheduling if used, the add-in's own pages, permissions, success, error. The fixed pages
// are built at the first choice and kept, so edits in them survive a change of add-in.
void TaskPropertyDlg::mvOnAddInChosen(long addInId)
{
    findControl(this, 1)->setEnabled(true);
    if (!m_execPage) {
        // If both bits are set, prompting wins: a masked value of 6 has bit 4 set and gives 4.
        const long method = m_task->mllFlags & (TaskFlag_ExecOnInitiator | TaskFlag_ExecPrompt);
        m_execPage = new TaskPropertyPageExecMethodDlg(this, m_vault.get(), method & 4 ? 4 : method & 2 ? 2 : 0);
        mpoAddPage(execTitle(), m_execPage, kTemplateExec, -1, moPageRect());
    }
    ComPtr<IUnknown> object;
    const HRESULT got = m_vaultAddIns->GetAddIn(std::int32_t(addInId), object.put());
    HRESULT hr = got;
    if (SUCCEEDED(hr) && object) {
        // The old add-in is let go after its pages are gone, so it is still held while its windows
        // are handed back.
        mvRemoveAddInPages();
        m_addIn.reset();
        object.as(m_addIn);
    } else if (FAILED(hr)) {
        showError(hr, this);
    }
    if (m_addIn) {
        // GetInfo() comes before the setup command, and its failure skips that command. Either
        // failure is shown, and the pages below are still brought up to date.
        AddInInfo info;
        ComPtr<IVonkCmdMgr6> commands = makeComObject<IVonkCmdMgr6, FakeCmdMgr>();
        hr = m_addIn->GetInfo(&info, m_vaultObject.get(), commands.get());
        if (SUCCEEDED(hr))
            hr = mhRunAddInCommand(vonk::kCmdTaskSetup, QString(), nullptr, nullptr);
        if (FAILED(hr))
            showError(hr, this);
    }
    // Read after the setup command, so that flags changed during it already count.
    const bool schedules = (m_task->mllFlags & TaskFlag_Scheduling) != 0;
    if (schedules && !m_schedulePage) {
        const long mode =
            m_task->mllFlags & (TaskFlag_ScheduleMode8 | TaskFlag_ScheduleMode16 | TaskFlag_ScheduleMode32);
        // Position 2 puts the page right behind the add-in page (0) and the execution page (1).
        // mhSetAddInPages() counts on that when it starts at 3.
        m_schedulePage = new TaskPropertyPageScheduling(this, m_dateStyle, mode, m_task->moSchedules);
        mpoAddPage(schedulingTitle(), m_schedulePage, kTemplateScheduling, 2, moPageRect());
        // The add-in's pages follow the scheduling page.
    } else if (!schedules && m_schedulePage) {
        // Taken out of the wizard's page list before it is deleted, so the list holds no pointer
        // to a dead page. Edits made in it are lost; a later scheduling page starts from the task
        // again.
        mvRemovePage(schedulingTitle());
        delete m_schedulePage;
        m_schedulePage = nullptr;
    }
    // The records are copied first, because mhSetAddInPages() clears m_addInPages before it reads
    // its argument.
    if (m_schedulePage && !m_addInPages.isEmpty()) {
        // Pages the add-in gave before the scheduling page existed move behind it.
        const std::vector<AddInPageRecord> pages(m_addInPages.begin(), m_addInPages.end());
        mhSetAddInPages(pages);
    }
    if (!m_permPage) {
        m_permPage = new TaskPropertyPagePermissions(this);
        m_permPage->m_users = userIds(m_task->moUsers);
        m_permPage->m_groups = groupIds(m_task->moGroups);
        mpoAddPage(permissionsTitle(), m_permPage, kTemplatePermissions, -1, moPageRect());
    }
    if (!m_successPage) {
        m_successPage = new TaskPropertyPageNotifications(this, 1);
        m_successPage->m_subject = m_task->moSuccessNotification.moSubject;
        m_successPage->m_text = m_task->moSuccessNotification.moText;
        m_successPage->m_notifyLauncher = (m_task->mllFlags & TaskFlag_NotifyLauncherOnSuccess) ? 1 : 0;
        m_successPage->m_users = userIds(m_task->moSuccessNotification.moUsers);
        m_successPage->m_groups = groupIds(m_task->moSuccessNotification.moGroups);
        mpoAddPage(successTitle(), m_successPage, kTemplateNotifications, -1, moPageRect());
    }
    if (!m_errorPage) {
        m_errorPage = new TaskPropertyPageNotifications(this, 0);
        m_errorPage->m_subject = m_task->moErrorNotification.moSubject;
        m_errorPage->m_text = m_task->moErrorNotification.moText;
        m_errorPage->m_notifyLauncher = (m_task->mllFlags & TaskFlag_NotifyLauncherOnError) ? 1 : 0;
        // Resending exists for the error page alone; mbStoreToTask() writes these two values back
        // from that page only.
        m_errorPage->m_maxResends = int(m_task->mlMaxResends);
        m_errorPage->m_resendMinutes = int(m_task->mlResendMinutes);
        m_errorPage->m_users = userIds(m_task->moErrorNotification.moUsers);
        m_errorPage->m_groups = groupIds(m_task->moErrorNotification.moGroups);
        mpoAddPage(errorTitle(), m_errorPage, kTemplateNotifications, -1, moPageRect());
    }
    mvUpdateButtons();
}

// Sends one command to the add-in together with this window, the vault and the task properties.
// refused and pageTitle are optional and are filled even when the command fails.
HRESULT TaskPropertyDlg::mhRunAddInCommand(std::int32_t type, const QString &textIn, bool *refused, QString *pageTitle)
{
    // Without an add-in this counts as success and leaves refused and pageTitle untouched, so
    // callers must initialise them.
    if (!m_addIn)
        return S_OK;
    AddInCmdRecord record;
    record.mlType = type;
    record.mpWindow = this;
    record.mpVault = m_vaultObject.get();
    record.moText = textIn;
    record.mpTaskProperties = m_props.get();
    const HRESULT hr = m_addIn->RunCommand(&record, nullptr);
    if (refused)
        *refused = record.mwRefuse != 0;
    // The add-in answers in the same field that carried the text in. If it leaves the field alone
    // after an "OK" command, the title read back is "OK".
    if (pageTitle)
        *pageTitle = record.moText.toString();
    return hr;
}

// Undoes mhSetAddInPages(). m_addInPages, m_addInWindowParents and m_wrappers run in parallel,
// with one index for the same page, and are cleared together.
void TaskPropertyDlg::mvRemoveAddInPages()
{
    for (int i = 0; i < m_addInPages.size(); ++i) {
        mvRemovePage(m_addInPages[i].title);
        QWidget *window = nullptr;
        if (m_addInPages[i].page && SUCCEEDED(m_addInPages[i].page->GetWindow(&window)) && window) {
            // The window belongs to the add-in. It is hidden and given back to its former parent
            // before the wrappers are deleted below, as deleting a wrapper would delete the window
            // inside it. A null parent leaves it as a hidden top-level window.
            window->hide();
            window->setParent(m_addInWindowParents.value(i).data());
        }
    }
    qDeleteAll(m_wrappers);
    m_wrappers.clear();
    m_addInPages.clear();
    m_addInWindowParents.clear();
}

// Replaces all of the add-in's pages. Each window moves into a wrapper dialog, which is what the
// wizard's page list holds.
HRESULT TaskPropertyDlg::mhSetAddInPages(const std::vector<AddInPageRecord> &pages)
{
    mvRemoveAddInPages();
    int position = m_schedulePage ? 3 : 2;
    QSize largest;
    for (const AddInPageRecord &record : pages) {
        QWidget *window = nullptr;
        // A record without a window is skipped before position advances, so it leaves no gap. With
        // a scheduling page and three records, the second lacking a window, the others go to 3 and
        // 4.
        if (!record.page || FAILED(record.page->GetWindow(&window)) || !window)
            continue;
        auto *wrapper = new CDllDlg(&resources(), kTemplateWrapper, this);
        mpoAddPage(record.title, wrapper, kTemplateWrapper, position++, moPageRect());
        m_addInPages.append(record);
        // Noted before setParent() below, since afterwards the window's parent is the wrapper.
        m_addInWindowParents.append(window->parentWidget());
        m_wrappers.append(wrapper);
        window->setParent(wrapper);
        wrapper->layout()->addWidget(window);
        window->show();
        largest = largest.expandedTo(window->sizeHint());
    }
    // A page larger than the page area makes the wizard larger.
    const QRect area = moPageRect();
    // Grows the wizard by the shortfall and does not shrink it: a window 620 wide in an area of
    // 500 gives dx 120, while one 400 wide gives 0.
    const int dx = std::max(0, largest.width() - area.width());
    const int dy = std::max(0, largest.height() - area.height());
    if (dx || dy)
        resize(width() + dx, height() + dy);
    mvUpdateButtons();
    return S_OK;
}

std::vector<AddInPageRecord> TaskPropertyDlg::moGetAddInPages() const
{
    return std::vector<AddInPageRecord>(m_addInPages.begin(), m_addInPages.end());
}

// Decides whether the current page may be left. The execution page, the add-in's page and the base
// class can each refuse, and m_pageTitle and m_pageKind change after all have agreed, so a refused
// move leaves them describing the page still shown.
bool TaskPropertyDlg::mbOnPageChange(int newIndex, Page *newPage, int oldIndex, Page *oldPage)
{
    // The second test of m_execPage keeps a page without a window from matching while the
    // execution page does not exist yet. The question appears when going forward and back alike.
    if (oldPage && oldPage->wnd == m_execPage && m_execPage) {
        m_execPage->mvUpdateData();
        if (m_execPage->m_checkedHosts.isEmpty()
            && messageBox(text(65, QStringLiteral("Are you sure you don't want to specify a server at this time?")),
                          MB_YESNO | MB_ICONQUESTION, this)
                == IDNO)
            return false;
    }
    // A wrapper's index is also that of its record in m_addInPages. A failing QueryLeave() does
    // not hold the user on the page; a success with a non-zero answer does.
    for (int i = 0; oldPage && i < m_wrappers.size(); ++i) {
        if (oldPage->wnd == m_wrappers[i]) {
            std::int32_t stay = 0;
            if (m_addInPages[i].page && SUCCEEDED(m_addInPages[i].page->QueryLeave(&stay)) && stay)
                return false;
        }
    }
    if (!CategoryWizDlg::mbOnPageChange(newIndex, newPage, oldIndex, oldPage))
        return false;
    m_pageTitle = newPage ? newPage->title : QString();
    if (newPage && newPage->wnd == m_addInPage)
        m_pageKind = pkAddIn;
    else if (newPage && newPage->wnd == m_execPage && m_execPage)
        m_pageKind = pkExecMethod;
    else if (newPage && newPage->wnd == m_schedulePage && m_schedulePage)
        m_pageKind = pkScheduling;
    else if (newPage && newPage->wnd == m_permPage && m_permPage)
        m_pageKind = pkPermissions;
    else if (newPage && newPage->wnd == m_successPage && m_successPage)
        m_pageKind = pkSuccess;
    else if (newPage && newPage->wnd == m_errorPage && m_errorPage)
        m_pageKind = pkError;
    else
        m_pageKind = pkAddInPage;
    mvUpdateButtons();
    return true;
}

// The two notification pages share one topic. The add-in's own pages have none here and fall to
// the wizard's topic.
QString TaskPropertyDlg::moHelpTopic() const
{
    switch (m_pageKind) {
    case pkAddIn:
        return QStringLiteral("TaskPropertyPageAddInDlg");
    case pkExecMethod:
        return QStringLiteral("TaskPropertyPageExecMethodDlg");
    case pkScheduling:
        return QStringLiteral("TaskPropertyPageScheduling");
    case pkPermissions:
        return QStringLiteral("TaskPropertyPagePermissions");
    case pkSuccess:
    case pkError:
        return QStringLiteral("TaskPropertyPageNotifications");
    default:
        return QStringLiteral("TaskPropertyDlg");
    }
}

void TaskPropertyDlg::mvShowHelp() { StrWnd::mbShowHelpOrTell(this, moHelpTopic(), QStringLiteral("Choreling")); }

// Copies the pages into the caller's task, then asks the add-in. Values are written as it goes
// along, so a false return can leave part of them already set; the next OK writes them again.
// False keeps the wizard open.
bool TaskPropertyDlg::mbStoreToTask()
{
    if (m_addInPage) {
        m_addInPage->mvUpdateData();
        m_task->moAddInName = m_addInPage->m_addInName;
        m_task->moCardName = m_addInPage->m_cardName;
        m_task->moRunAsUser = m_addInPage->m_userName;
        // Without a run-as user no password is stored, even if one was typed before the user was
        // changed.
        m_task->moRunAsPassword = m_addInPage->m_userName.isEmpty() ? QString() : m_addInPage->m_password;
        m_task->mlRetries = m_addInPage->m_retries;
        m_task->mlTimeoutMinutes = m_addInPage->m_timeout;
    }
    if (m_execPage) {
        m_execPage->mvUpdateData();
        // Clears both method bits before adding the chosen one, so going from prompt (4) to
        // initiator (2) gives 2 and not 6. Widening to 64 bits before the ~ keeps flags above bit
        // 31 intact.
        m_task->mllFlags =
            (m_task->mllFlags & ~std::int64_t(TaskFlag_ExecOnInitiator | TaskFlag_ExecPrompt)) | m_execPage->m_method;
        m_task->moHosts.RemoveAll();
        for (long id : std::as_const(m_execPage->m_checkedHosts))
            m_task->moHosts.AddTail(TaskHost {id, SpStr(), 1});
    }
    // Done even when there is no scheduling page, so a task whose add-in does not schedule keeps
    // no mode and no schedules from an earlier one.
    m_task->mllFlags &= ~std::int64_t(TaskFlag_ScheduleMode8 | TaskFlag_ScheduleMode16 | TaskFlag_ScheduleMode32);
    m_task->moSchedules.RemoveAll();
    if (m_schedulePage) {
        m_schedulePage->mvUpdateData();
        m_task->mllFlags |= m_schedulePage->m_mode;
        m_task->moSchedules = m_schedulePage->m_schedules;
    }
    if (m_permPage) {
        m_permPage->mvUpdateData();
        setAgents(m_task->moUsers, m_task->moGroups, m_permPage->m_users, m_permPage->m_groups);
    }
    // Either page may be missing, and either can stop the save through mbUpdateData(). The success
    // page comes first, so its values are already in the task if the error page stops it.
    for (TaskPropertyPageNotifications *page : {m_successPage, m_errorPage}) {
        if (!page)
            continue;
        if (!page->mbUpdateData())
            return false;
        const bool success = page == m_successPage;
        TaskNotification &n = success ? m_task->moSuccessNotification : m_task->moErrorNotification;
        n.moSubject = page->m_subject;
        n.moText = page->m_text;
        setAgents(n.moUsers, n.moGroups, page->m_users, page->m_groups);
        const std::int64_t bit = success ? TaskFlag_NotifyLauncherOnSuccess : TaskFlag_NotifyLauncherOnError;
        m_task->mllFlags = (m_task->mllFlags & ~bit) | (page->m_notifyLauncher ? bit : 0);
        if (!success) {
            m_task->mlMaxResends = page->m_maxResends;
            m_task->mlResendMinutes = page->m_resendMinutes;
        }
    }
    // The add-in is asked last, when the task already holds all values from the pages. It can
    // refuse and name a page to go to.
    bool refused = false;
    QString pageTitle;
    const HRESULT hr = mhRunAddInCommand(vonk::kCmdTaskSetupButton, QStringLiteral("OK"), &refused, &pageTitle);
    if (FAILED(hr)) {
        showError(hr, this);
        return false;
    }
    if (!refused)
        return true;
    int index = -1;
    Page *page = pageTitle.isEmpty() ? nullptr : mpoPageByTitle(pageTitle, &index);
    // Moves to the named page if it exists, is enabled and is not already shown. The leave checks
    // of the current page apply here too. Whatever comes of it, the save is still refused.
    if (page && page->enabled && index != miGetCurPage()) {
        Page *current = moGetPages().value(miGetCurPage());
        // The page list marks the page shown, and the buttons follow it.
        if (mbOnPageChange(index, page, miGetCurPage(), current)) {
            mvUpdateButtons();
            update();
        }
    }
    return false;
}

// Handles OK in steps, each of which can return early and keep the wizard open: name, storing the
// pages, sealing the password. Queued removals go out after the last of these, so they are not
// sent for a task that is not saved.
void TaskPropertyDlg::accept()
{
    auto *edit = findControlAs<QLineEdit>(this, idNameEdit);
    // A typed name is cut to 255 characters; a stored name that is longer
    // (brought in by an import) is kept whole.
    const QString name = hs::leftCharacters(edit->text(), hs::ui::allowedCharacters(255, m_name)).trimmed();
    // Tested after trimming, so a name of blanks counts as empty.
    if (name.isEmpty()) {
        messageBox(
            TSS_internal(53, QStringLiteral("TS"), QStringLiteral("Quarnel"), QStringLiteral("Please enter a name.")),
            MB_OK, this);
        edit->setFocus();
        return;
    }
    m_name = name;
    m_task->moName = name;
    if (!mbStoreToTask())
        return;
    // The password is sealed for the archive server here, so that when the
    // server cannot be reached (or shows another key) the wizard stays open
    // with every edit; opened again it would need the server itself.
    if (FAILED(sealRunAsPassword(m_vault.get(), *m_task, this)))
        return;
    if (m_execPage && !m_execPage->m_pendingRemovals.IsEmpty()) {
        SpMgr *mgr = spMgr(m_vault.get());
        auto *tasks = mgr ? static_cast<SpTasks *>(mgr->mpoGetProc(kSpTasks)) : nullptr;
        if (tasks)
            tasks->mhRemoveTaskHostsComputers(m_execPage->m_pendingRemovals);
        // The comment names each computer once where equal names follow
        // each other.
        QStringList names;
        // Compares with the previous name alone: entries for A, A, B, A give "A, B, A".
        for (const HostReactor &r : m_execPage->m_pendingRemovals) {
            const QString computer = r.moName;
            if (names.isEmpty() || names.last() != computer)
                names << computer;
        }
        m_task->moComment =
            QString(m_task->moComment) + text(76, QStringLiteral("Removed  ")) + names.join(QStringLiteral(", "));
    }
    CategoryWizDlg::accept();
}

// Lets the add-in know about the cancel. Its result is not looked at, so it cannot keep the wizard
// open.
void TaskPropertyDlg::reject()
{
    mhRunAddInCommand(vonk::kCmdTaskSetupButton, QStringLiteral("Cancel"), nullptr, nullptr);
    CategoryWizDlg::reject();
}

// Replaces a plain run-as password in the task by one sealed with the archive server's public key.
// On failure it tells the user why and returns the error, which accept() takes as a reason to stay
// open.
HRESULT sealRunAsPassword(VaultInfo *vault, TaskInfo &task, QWidget *parent)
{
    // Nothing to do without a run-as user, or when the password is not in plain form. This makes a
    // second call on a task that is already sealed return S_OK without contacting the server.
    if (QString(task.moRunAsUser).isEmpty()
        || SpTasks::meRunAsPasswordForm(task.moRunAsPassword) != SpTasks::RunAsPlain)
        return S_OK;
    QByteArray key;
    QString why;
    HRESULT hr = vault ? ghFetchServerPublicKey(vault->m_archiveServer, vault->m_archivePort, &key, &why) : E_POINTER;
    // The sealing reports just true or false, so its failure is turned into an error code here;
    // otherwise hr would still hold the success of the key fetch.
    if (SUCCEEDED(hr) && !SpTasks::mbSealRunAsPassword(task, key, &why))
        hr = kNteBadData;
    if (FAILED(hr))
        messageBox(QStringLiteral("The password of \"%1\" cannot be protected for the archive server %2, which "
                                  "checks it when the task runs: %3\nThe task is not saved.")
                       .arg(QString(task.moRunAsUser), vault ? vault->m_archiveServer : QString(), why),
                   MB_ICONWARNING, parent);
    return hr;
}

// Shows the wizard modally for a task that it edits in place. IDOK means that the values were
// stored and accepted; a wizard that could not start gives IDCANCEL, the same as a cancel.
int showTaskPropertyDlg(VaultInfo *vault, TaskInfo &task, QWidget *parent)
{
    TaskPropertyDlg dlg(vault, &task, nullptr);
    // Built first: a wizard that could not start (no vault client, a failed
    // login, no task add-ins) has told the user and is not shown.
    if (!dlg.Create(kTemplateWizard, nullptr) || !dlg.mbStarted())
        return IDCANCEL;
    // The Qt::Dialog flag keeps the wizard a window of its own; as a plain child it would be drawn
    // inside the parent.
    if (parent)
        dlg.setParent(parent, Qt::Dialog);
    return dlg.DoModal() == QDialog::Accepted ? IDOK : IDCANCEL;
}

} // namespace choreling
