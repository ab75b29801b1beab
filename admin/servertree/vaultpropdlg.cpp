/*
 * Shows one vault's properties and lets an administrator change its lock, logging options and date
 * format. The constructor builds the controls and mvReadVault fills them, partly from the vault's
 * VaultInfo and partly from services of the SpMgr that the node hands out. Lock and check box
 * clicks are sent to the vault at once, whereas a new date format merely marks the document
 * modified until mbApplyDateFormat runs. The controls are found again by id, so ids must be set
 * before anything reads or fills them. m_filling tells the panel's own changes to the date format
 * box from the user's.
 */
#include "admin/servertree/vaultpropdlg.h"

#include "admin/servertree/treetext.h"
#include "admin/servertree/vaultnode.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/waitcursor.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spmigration.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/systime.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace {

// Fixes the string file to Schemalift, the same one UpdateDetailsDlg pushes as its default, so the
// vault panel can mix these texts with its own Helmstead ones.
QString schemaliftText(std::uint32_t id, const QString &key, const QString &english)
{
    return hs::tree::text(id, key, QStringLiteral("Schemalift"), english);
}

// A completion or start date in the user's locale.
QString oleDateText(double oleDate)
{
    const QDateTime when = hs::dateTimeFromOleDate(oleDate);
    // Zero is tested as well because an OLE date of 0 is a real day, 30 December 1899, and an
    // unset date would otherwise be shown as that day.
    if (!when.isValid() || oleDate == 0)
        return QStringLiteral("Invalid DateTime");
    return QLocale().toString(when, QLocale::ShortFormat);
}

// Read-only rather than disabled, so the user can still select and copy the value.
QLineEdit *readOnlyEdit(QWidget *parent, int id)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    setControlId(edit, id);
    return edit;
}

QLabel *label(QWidget *parent, int id, const QString &text, QWidget *buddy)
{
    auto *result = new QLabel(text, parent);
    setControlId(result, id);
    // The buddy is what makes the "&" mnemonic in the label text work: Alt with that letter moves
    // the focus to the field. Without one, QLabel shows the ampersand as plain text.
    if (buddy)
        result->setBuddy(buddy);
    return result;
}

void showHr(HRESULT hr, QWidget *owner) { hs::tree::messageBox(ErrCode(hr).moGetText(), MB_OK, owner); }

} // namespace

// Shows one update record. The dialog takes its values from the record while it is being built and
// keeps no reference to it, so the record need not outlive the constructor.
UpdateDetailsDlg::UpdateDetailsDlg(const SpUpdateRecord &record, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Update Details"));
    auto *grid = new QGridLayout(this);
    int row = 0;
    // Puts label and value on the same row and then moves on: row is raised in the second call, so
    // the first must come before it. After the six calls below, row is 6, which is where the OK
    // button goes.
    const auto add = [&](int labelId, const QString &text, QWidget *value) {
        grid->addWidget(label(this, labelId, text, value), row, 0);
        grid->addWidget(value, row++, 1);
    };
    const auto edit = [this](int id, const QString &text) {
        QLineEdit *e = readOnlyEdit(this, id);
        e->setText(text);
        return e;
    };
    add(1005, QStringLiteral("&Update name:"), edit(idName, record.moName));
    add(1020, QStringLiteral("&Velmora version:"),
        edit(idVersion, QStringLiteral("%1.%2").arg(record.mwMajor).arg(record.mwMinor)));
    add(1018, QStringLiteral("&Started:"), edit(idStarted, oleDateText(record.mdStarted)));
    add(1022, QStringLiteral("C&ompleted:"), edit(idCompleted, oleDateText(record.mdCompleted)));
    add(1024, QStringLiteral("&Upgrade number:"), edit(idUpgradeNumber, QString::number(record.mlUpgradeNumber)));
    auto *description = new QPlainTextEdit(record.moDescription, this);
    description->setReadOnly(true);
    setControlId(description, idDescription);
    add(1009, QStringLiteral("&Description:"), description);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, row, 1, Qt::AlignRight);
    // The texts are applied last, when the controls exist and have their ids. Push and pop of the
    // default string file must stay paired, or later dialogs would look up their texts in
    // Schemalift.
    gvPushDefaultFile(QStringLiteral("Schemalift"));
    mbInitStrWnd(this, QStringLiteral("UpdateDetailsDlg"));
    gvPopDefaultFile();
}

// Builds the panel in a fixed order: controls with their ids, then texts, then signal connections,
// and finally the vault's data.
VaultPropDlg::VaultPropDlg(VaultNode *node, QWidget *parent, QObject *doc) : QWidget(parent), m_node(node), m_doc(doc)
{
    auto *grid = new QGridLayout;
    int row = 0;
    // The value spans columns 1 to 3, because the lock row further down needs three cells there:
    // status, Lock and Unlock.
    const auto addRow = [&](int labelId, const QString &text, QWidget *value) {
        grid->addWidget(label(this, labelId, text, value), row, 0);
        grid->addWidget(value, row, 1, 1, 3);
        ++row;
    };
    addRow(idDbNameLabel, QStringLiteral("&Database name:"), readOnlyEdit(this, idDbName));
    addRow(idDbServerLabel, QStringLiteral("Database &server:"), readOnlyEdit(this, idDbServer));
    addRow(idLocalFolderLabel, QStringLiteral("&Local folder:"), readOnlyEdit(this, idLocalFolder));
    addRow(idArchiveVersionLabel, QStringLiteral("&Archive version:"), readOnlyEdit(this, idArchiveVersion));
    addRow(idVaultIdLabel, QStringLiteral("&Vault ID:"), readOnlyEdit(this, idVaultId));
    auto *dateFormat = new QComboBox(this);
    setControlId(dateFormat, idDateFormat);
    addRow(idDateFormatLabel, QStringLiteral("Date &format:"), dateFormat);

    auto *status = readOnlyEdit(this, idLockStatus);
    auto *lock = new QPushButton(QStringLiteral("Lock"), this);
    auto *unlock = new QPushButton(QStringLiteral("Unlock"), this);
    setControlId(lock, idLock);
    setControlId(unlock, idUnlock);
    grid->addWidget(label(this, idLockStatusLabel, QStringLiteral("Lock status:"), status), row, 0);
    grid->addWidget(status, row, 1);
    grid->addWidget(lock, row, 2);
    grid->addWidget(unlock, row, 3);
    ++row;
    auto *description = new QPlainTextEdit(this);
    description->setReadOnly(true);
    description->setMaximumHeight(60);
    setControlId(description, idDescription);
    addRow(idDescriptionLabel, QStringLiteral("Description:"), description);
    grid->setColumnStretch(1, 1);

    auto *logging = new QGroupBox(QStringLiteral("Logging Options"), this);
    setControlId(logging, idLoggingGroup);
    auto *getLogging = new QCheckBox(QStringLiteral("Get"), logging);
    auto *refreshCache = new QCheckBox(QStringLiteral("Include Refresh cache during log in"), logging);
    auto *loginLogging = new QCheckBox(QStringLiteral("Log-in and Log-out"), logging);
    setControlId(getLogging, idGetLogging);
    setControlId(refreshCache, idRefreshCacheLogging);
    setControlId(loginLogging, idLoginLogging);
    auto *loggingLayout = new QVBoxLayout(logging);
    loggingLayout->addWidget(getLogging);
    loggingLayout->addWidget(refreshCache);
    loggingLayout->addWidget(loginLogging);

    auto *skyloft = new QGroupBox(QStringLiteral("Skyloft Import Management"), this);
    setControlId(skyloft, idSkyloftGroup);
    auto *migrated = new QCheckBox(QStringLiteral("Allow updating files imported to Skyloft platform."), skyloft);
    setControlId(migrated, idMigratedFiles);
    (new QVBoxLayout(skyloft))->addWidget(migrated);

    m_updates = new QTreeWidget(this);
    setControlId(m_updates, idUpdates);
    m_updates->setRootIsDecorated(false);
    m_updates->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With sorting on, a row's position in the tree says nothing about its place in m_records.
    // Each item therefore carries its record index under Qt::UserRole, and the detail handlers use
    // that instead of the row.
    m_updates->setSortingEnabled(true);
    auto *updatesLabel = label(this, idUpdatesLabel, QString(), m_updates);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    setControlId(help, idHelp);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(logging);
    layout->addWidget(skyloft);
    layout->addWidget(updatesLabel);
    layout->addWidget(m_updates, 1);
    layout->addWidget(help, 0, Qt::AlignRight);

    // The program's string file is the default for this dialog's texts.
    gvPushDefaultFile(QStringLiteral("Helmstead"));
    // Has to follow the creation of the controls. The label for the updates list was created empty
    // and gets its text separately below, since that text belongs to Schemalift and not to this
    // dialog's string file.
    mbInitStrWnd(this, QStringLiteral("VaultPropDlg"));
    updatesLabel->setText(schemaliftText(1015, QStringLiteral("VaultProps"), QStringLiteral("Installed &Updates:")));
    gvPopDefaultFile();

    m_updates->setHeaderLabels({QStringLiteral("Index"),
                                schemaliftText(23, QStringLiteral("TS"), QStringLiteral("Update")),
                                schemaliftText(11, QStringLiteral("TS"), QStringLiteral("Version")),
                                schemaliftText(28, QStringLiteral("TS"), QStringLiteral("Date"))});
    m_updates->header()->resizeSection(0, 50);
    m_updates->header()->resizeSection(2, 70);
    m_updates->header()->resizeSection(3, 120);

    connect(m_updates, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { mvShowUpdateDetails(item->data(0, Qt::UserRole).toInt()); });
    m_updates->setContextMenuPolicy(Qt::CustomContextMenu);
    // The requested position is in viewport coordinates, which suits itemAt directly but needs the
    // viewport, not the tree, for the mapping to the screen.
    connect(m_updates, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QTreeWidgetItem *item = m_updates->itemAt(at);
        if (!item)
            return;
        // Makes the row under the pointer the selected one, so the highlighted update is the one
        // whose details are shown.
        m_updates->clearSelection();
        m_updates->setCurrentItem(item);
        QMenu menu(this);
        menu.addAction(schemaliftText(1001, QStringLiteral("VaultProps"), QStringLiteral("&Show Update Details")));
        // The menu holds a single action, so any non-null result means that it was chosen; null
        // means the menu was dismissed.
        if (menu.exec(m_updates->viewport()->mapToGlobal(at)))
            mvShowUpdateDetails(item->data(0, Qt::UserRole).toInt());
    });
    // Both buttons lead to the same toggle. The direction comes from m_locked, and mvLoadFields
    // enables just the button that fits it.
    connect(lock, &QPushButton::clicked, this, [this] { mvOnLockUnlock(); });
    connect(unlock, &QPushButton::clicked, this, [this] { mvOnLockUnlock(); });
    // The check boxes use clicked, which setChecked does not emit, so filling them from the vault
    // sends nothing back to it.
    connect(getLogging, &QCheckBox::clicked, this, [this] { mvOnGetLogging(); });
    connect(refreshCache, &QCheckBox::clicked, this, [this] { mvOnRefreshCacheLogging(); });
    connect(loginLogging, &QCheckBox::clicked, this, [this] { mvOnLoginLogging(); });
    connect(migrated, &QCheckBox::clicked, this, [this] { mvOnMigratedFiles(); });
    // Unlike clicked, this signal also fires when code changes the selection;
    // mvOnDateFormatChanged checks m_filling for that reason.
    connect(dateFormat, &QComboBox::currentIndexChanged, this, [this] { mvOnDateFormatChanged(); });
    connect(help, &QPushButton::clicked, this,
            [this] { mbShowHelpOrTell(this, QStringLiteral("VaultPropDlg"), QStringLiteral("Helmstead")); });

    // Comes last because it looks the controls up by id and fills the tree created above.
    mvReadVault();
}

VaultPropDlg::~VaultPropDlg() = default;

// Asks the node on every use instead of keeping the pointer, so a login dropped in the meantime is
// not used through a stale one. Callers must handle null, which also results when there is no
// node.
SpMgr *VaultPropDlg::mpoSpMgr() const { return m_node ? m_node->mpoGetSpMgr(QString(), QString(), false, 0) : nullptr; }

// Fills the panel from the vault. Without an SpMgr it still shows what VaultInfo holds, but
// disables the controls that need the login. m_filling has to be cleared on both ways out; if it
// stayed set, no date format change would mark the document modified.
void VaultPropDlg::mvReadVault()
{
    m_filling = true;
    auto *dateFormat = findControlAs<QComboBox>(this, idDateFormat);
    SpMgr *mgr = mpoSpMgr();
    if (!mgr) {
        m_updates->setEnabled(false);
        dateFormat->setEnabled(false);
        for (int id : {idGetLogging, idRefreshCacheLogging, idLoginLogging})
            mbEnableCtrl(id, false);
        mbShowCtrl(idSkyloftGroup, false);
        mvLoadFields();
        m_filling = false;
        return;
    }
    if (auto *sysInfo = mgr->mpoGetSp<SpSysInfo>()) {
        Lst<SpUpdateRecord> records;
        int unused1 = 0, unused2 = 0;
        const HRESULT hr = sysInfo->mhGetUpdateHistory(records, unused1, unused2);
        if (FAILED(hr))
            showHr(hr, this);
        for (LstPos pos = records.GetHeadPosition(); pos;) {
            const SpUpdateRecord &record = records.GetNext(pos);
            auto *item = new QTreeWidgetItem(m_updates);
            // The index is taken before the append, so it is the position the record is about to
            // get: 0 for the first one, with m_records still empty.
            item->setData(0, Qt::UserRole, int(m_records.size()));
            m_records.append(record);
            // Stored as a number and not as text, so that sorting by this column puts 9 before 10.
            item->setData(0, Qt::DisplayRole, int(record.mlUpgradeNumber));
            item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
            item->setText(1, record.moName);
            item->setText(2, QStringLiteral("%1.%2").arg(record.mwMajor).arg(record.mwMinor));
            item->setText(3, oleDateText(record.mdCompleted));
            item->setToolTip(1, record.moDescription);
        }
        VelmoraSysInfo info;
        const HRESULT sys = sysInfo->mhGetSysInfo(info, 3402);
        // A version mismatch is tolerated here: no message appears and the date style and lock
        // state are taken from info. Any other failure is shown, and both members keep their
        // previous values.
        if (FAILED(sys) && sys != E_VONK_VERSION_MISMATCH) {
            showHr(sys, this);
        } else {
            m_dateStyle = info.mlDateStyle;
            m_locked = info.mbLocked;
        }
    }
    m_dateFormats.mvFill(dateFormat);
    // Needs the stored style read above as well as the filled list, hence its place after both.
    m_dateFormats.mbSelectFormat(int(m_dateStyle));

    // An option whose state cannot be read, or whose service is absent, is shown as off; no
    // message is given.
    bool getOn = false, refreshOn = false, loginOn = false;
    if (auto *archive = mgr->mpoGetSp<SpArchive>()) {
        if (FAILED(archive->mhIsGetLoggingEnabled(getOn)))
            getOn = false;
        if (FAILED(archive->mhIsGetLoggingRefreshCacheAtLoginEnabled(refreshOn)))
            refreshOn = false;
    }
    if (auto *audit = mgr->mpoGetSp<SpLoginAudit>())
        if (FAILED(audit->mhIsLoginLoggingEnabled(loginOn)))
            loginOn = false;
    findControlAs<QCheckBox>(this, idGetLogging)->setChecked(getOn);
    auto *refresh = findControlAs<QCheckBox>(this, idRefreshCacheLogging);
    // Cache refresh logging depends on Get logging. If the vault reports Get off but refresh on,
    // the box is shown disabled and unchecked.
    refresh->setEnabled(getOn);
    refresh->setChecked(getOn && refreshOn);
    findControlAs<QCheckBox>(this, idLoginLogging)->setChecked(loginOn);

    // The option for files imported to the Skyloft platform: offered on a
    // vault database of version 3302 or later when the user's setting asks
    // for it; otherwise unchecked and hidden with its group.
    auto *migrated = findControlAs<QCheckBox>(this, idMigratedFiles);
    bool allowed = false;
    // The version is compared first, so for an older database the user's setting is not even
    // looked up.
    const bool offered = mgr->mlGetDbVersion() >= kImportManagementDbVersion && sbShowImportManagementOption();
    if (offered)
        if (auto *migration = mgr->mpoGetSp<SpPlatformMigration>())
            if (FAILED(migration->mhIsOperationsOnMigratedFilesAllowed(allowed)))
                allowed = false;
    migrated->setChecked(offered && allowed);
    mbShowCtrl(idMigratedFiles, offered);
    mbShowCtrl(idSkyloftGroup, offered);
    mvLoadFields();
    m_filling = false;
}

namespace {

// The setting is read once per process.
std::optional<bool> &importManagementSetting()
{
    // A function-local static shared by the reader and the reset below. An empty optional means
    // "not read yet", which is different from a setting that was read as false.
    static std::optional<bool> setting;
    return setting;
}

} // namespace

bool VaultPropDlg::sbShowImportManagementOption()
{
    std::optional<bool> &setting = importManagementSetting();
    if (!setting) {
        Registry key;
        DWORD value = 0;
        // A missing key, a missing value and a value of 0 all give false, and that false is
        // remembered too, so the registry is not opened again.
        setting = key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead\\Settings"),
                             KEY_READ, false)
            && key.mbGetDword(QStringLiteral("ShowImportManagementOption"), value) && value != 0;
    }
    return *setting;
}

// Empties the remembered value, so the next sbShowImportManagementOption reads the registry again.
void VaultPropDlg::svForgetImportManagementSetting() { importManagementSetting().reset(); }

void VaultPropDlg::mvOnMigratedFiles()
{
    SpMgr *mgr = mpoSpMgr();
    if (auto *migration = mgr ? mgr->mpoGetSp<SpPlatformMigration>() : nullptr)
        migration->mhEnableOpOnMigratedFiles(findControlAs<QCheckBox>(this, idMigratedFiles)->isChecked());
}

// Copies VaultInfo and the lock state into the controls. It is also called after a lock change, so
// it must not depend on the rest of mvReadVault having run again.
void VaultPropDlg::mvLoadFields()
{
    VaultInfo *info = m_node ? m_node->info() : nullptr;
    if (!info)
        return;
    const auto set = [this](int id, const QString &text) {
        if (auto *edit = findControlAs<QLineEdit>(this, id))
            edit->setText(text);
    };
    set(idDbName, info->m_databaseName);
    set(idDbServer, info->m_databaseServer);
    set(idLocalFolder, info->m_localFolder);
    set(idArchiveVersion, info->m_archiveVersion);
    set(idVaultId, info->m_vaultGuid == GUID() ? QString() : info->m_vaultGuid.toString().toUpper());
    findControlAs<QPlainTextEdit>(this, idDescription)->setPlainText(info->m_description);
    const bool loggedIn = info->mpoGetSpMgr(0) != nullptr;
    set(idLockStatus,
        !loggedIn ? QString()
                  : (m_locked ? hs::tree::tsText(54, QStringLiteral("Locked"))
                              : hs::tree::tsText(55, QStringLiteral("Unlocked"))));
    // While logged in, exactly one of the two conditions holds: with m_locked true, Lock is off
    // and Unlock is on. Logged out, both are off.
    mbEnableCtrl(idLock, loggedIn && !m_locked);
    mbEnableCtrl(idUnlock, loggedIn && m_locked);
}

void VaultPropDlg::mvShowUpdateDetails(int row)
{
    // Guards against an index outside m_records; toInt gives 0 for an item without the stored
    // index, which passes this test if there is a record.
    if (row < 0 || row >= m_records.size())
        return;
    UpdateDetailsDlg details(m_records[row]);
    alertpane::prompter().runModal(details);
}

void VaultPropDlg::mvOnLockUnlock()
{
    SpMgr *mgr = mpoSpMgr();
    if (!mgr)
        return;
    WaitCursor wait;
    auto *sysInfo = mgr->mpoGetSp<SpSysInfo>();
    // A missing service is turned into E_POINTER, so it takes the same path as a failed call and
    // the user gets a message.
    const HRESULT hr = sysInfo ? sysInfo->mhSetVaultLock(!m_locked) : E_POINTER;
    // The member flips only after the vault accepted the change; on failure mvLoadFields shows the
    // old state again.
    if (SUCCEEDED(hr))
        m_locked = !m_locked;
    else
        showHr(hr, this);
    mvLoadFields();
}

void VaultPropDlg::mvOnGetLogging()
{
    SpMgr *mgr = mpoSpMgr();
    auto *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    if (!archive)
        return;
    const bool on = findControlAs<QCheckBox>(this, idGetLogging)->isChecked();
    // When the vault refuses the change, the dependent refresh option is left as it was.
    if (FAILED(archive->mhEnableGetLogging(on)))
        return;
    auto *refresh = findControlAs<QCheckBox>(this, idRefreshCacheLogging);
    refresh->setEnabled(on);
    if (!on) {
        refresh->setChecked(false);
        // Has to be sent explicitly: setChecked does not emit clicked, so mvOnRefreshCacheLogging
        // does not run for the line above.
        archive->mhEnableGetLoggingRefreshCacheOnLogin(false);
    }
}

void VaultPropDlg::mvOnRefreshCacheLogging()
{
    SpMgr *mgr = mpoSpMgr();
    if (auto *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr)
        archive->mhEnableGetLoggingRefreshCacheOnLogin(
            findControlAs<QCheckBox>(this, idRefreshCacheLogging)->isChecked());
}

void VaultPropDlg::mvOnLoginLogging()
{
    SpMgr *mgr = mpoSpMgr();
    if (auto *audit = mgr ? mgr->mpoGetSp<SpLoginAudit>() : nullptr)
        audit->mhEnableLoginLogging(findControlAs<QCheckBox>(this, idLoginLogging)->isChecked());
}

// Keeps the panel's own flag and the document's "modified" property in step; a panel without a
// document just keeps the flag.
void VaultPropDlg::mvSetChanged(bool changed)
{
    m_changed = changed;
    if (m_doc)
        m_doc->setProperty("modified", changed);
}

void VaultPropDlg::mvOnDateFormatChanged()
{
    if (!m_filling)
        mvSetChanged(true);
}

// Stores the chosen date format after two questions. True means nothing is left to apply, which
// includes an unchanged style and a No to the first question. False means the change is still
// pending, after Cancel, a missing login or a failed call, and the modified mark is not cleared.
bool VaultPropDlg::mbApplyDateFormat()
{
    const int style = m_dateFormats.miGetSelectedFormat();
    // Choosing another format and then the old one again marks the document modified though
    // nothing differs. With a stored style of 3 and 3 selected, the mark is simply removed and no
    // question is asked.
    if (style < 0 || style == m_dateStyle) {
        mvSetChanged(false);
        return true;
    }
    const QString first = hs::tree::tsText(
        37,
        QStringLiteral("Updating the date format fields means that all files that are added from now on and all\n"
                       "modified files that are unlocked from now on will get dates in the new format. The \n"
                       "preview will also show dates in the new format, even for old files. BUT dates stored in\n"
                       "the files themselves will not be updated to the new format until the files have been\n"
                       "locked, modified and unlocked.\n\nDo you want to continue anyway?"));
    if (hs::tree::messageBox(first, MB_YESNO, this) != IDYES) {
        // Puts the stored format back in the box. The flag keeps this selection from being taken
        // for a new change by the user.
        m_filling = true;
        m_dateFormats.mbSelectFormat(int(m_dateStyle));
        m_filling = false;
        mvSetChanged(false);
        return true;
    }
    SpMgr *mgr = mpoSpMgr();
    if (!mgr)
        return false;
    const QString second = hs::tree::tsText(
        125,
        QStringLiteral("Do you want to update historic data in order to make the preview show dates in the new\n"
                       "format for older files? \n\nPressing Yes here will update the contents of the database but "
                       "not the contents of the files themselves.\nThe previews will then show dates in the new format "
                       "even for older files.\n\nPressing No means that the new date format will be used by new files "
                       "but old data is not modified and\nold files will still use the old date format in previews."));
    // MB_DEFBUTTON2 makes No the default, so pressing Enter leaves the historic data alone.
    const int answer = hs::tree::messageBox(second, MB_YESNOCANCEL | MB_DEFBUTTON2, this);
    if (answer == IDCANCEL)
        return false;
    auto *sysInfo = mgr->mpoGetSp<SpSysInfo>();
    // m_node needs no test here, since mpoSpMgr returns null without a node and that case has
    // already left.
    VaultInfo *info = m_node->info();
    // Yes and No both change the format; the last argument alone decides whether older data is
    // converted as well.
    const HRESULT hr = sysInfo ? sysInfo->mhChangeDateFmt(long(info->m_userId), style, answer == IDYES) : E_POINTER;
    if (FAILED(hr)) {
        showHr(hr, this);
        return false;
    }
    // From here on the database has the new style, so the member must follow, or the next call
    // would compare against the old one.
    m_dateStyle = style;
    SettingsLight settings;
    Registry key;
    // The user's own registry entry for the vault is updated only after the database accepted the
    // style. If the key cannot be opened, the change still counts as applied.
    if (settings.mbOpenVaultKey(info->m_vaultName, key, nullptr, true,
                                SettingsLight::UserListOnly | SettingsLight::ReadAccess | SettingsLight::WriteAccess))
        key.mbSetDword(QStringLiteral("DateFmt"), DWORD(style));
    mvSetChanged(false);
    return true;
}
