/*
 * Loads, edits and saves how a vault's archives are indexed. The constructor reads the stored
 * type; mbLoad then runs before the dialog is shown, reads the system information, connects to the
 * archive server and builds m_rows from the archive roots. OnInitDialog copies those rows into the
 * path list, and an edit changes m_rows first and then redraws the list. m_type is the technology
 * chosen now, m_storedType the one last read or saved, and m_dirty lets mbSave skip an untouched
 * dialog. Errors raised while loading or saving arrive as ComError in mbLoad or mbSave, which show
 * them and return false.
 */
#include "modules/maintenance/seekwell/indexingdlg.h"

#include "modules/maintenance/seekwell/dbmgrclient.h"
#include "modules/maintenance/seekwell/setpathdlg.h"
#include "modules/maintenance/seekwell/swcommon.h"
#include "modules/maintenance/seekwell/swresources.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/waitcursor.h"

#include "platform/hresult_codes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSizeGrip>
#include <QTreeWidget>

namespace seekwell {

namespace {

// Never returns null: a missing vault, manager or system-information object becomes a ComError
// with E_POINTER, so callers use the result directly but must be ready for the exception.
SpSysInfo *sysInfo(VaultInfo *vault)
{
    SpMgr *mgr = vault ? vault->mpoGetSpMgr(0) : nullptr;
    SpSysInfo *sys = mgr ? mgr->mpoGetSp<SpSysInfo>() : nullptr;
    if (!sys)
        throw ComError(E_POINTER, tss(3, u"Failed to update database."));
    return sys;
}

// A failing data-layer call keeps its own error text when it left one.
void check(HRESULT hr)
{
    if (FAILED(hr))
        hs::com::throwComError(hr, tss(3, u"Failed to update database."));
}

// A control that is missing or is not a button counts as unchecked.
bool isChecked(QWidget *dialog, int id)
{
    auto *box = findControlAs<QAbstractButton>(dialog, id);
    return box && box->isChecked();
}

QString columnTitle(bool windowsSearch)
{
    return windowsSearch ? tss(16, u"Path to File Vault Root Folder from SQL Server")
                         : tss(11, u"Path from index server");
}

} // namespace

const QString &IndexingTuneboxDlg::placeholder()
{
    static const QString text(12, QLatin1Char('X'));
    return text;
}

IndexingTuneboxDlg::IndexingTuneboxDlg(VaultInfo *vault, const QIcon &icon, QWidget *parent)
    : CDllDlg(seekwellResources(), kTemplate, parent)
    , m_vault(vault)
    , m_icon(icon)
{
    // The template number is also the id of the path list: the dialog
    // itself carries no id, so that lookups by id find the list.
    setControlId(this, 0);
    try {
        bool type = false;
        // The second argument false asks for a read; mvSave passes true to write. If the read does
        // not succeed, both members stay false, which means Indexing Service.
        if (SUCCEEDED(sysInfo(vault)->mhGetSetIndexingType(type, false)))
            m_type = m_storedType = type;
    } catch (const ComError &) {
        // Without a data layer the opening reports the failure.
    }
}

IndexingTuneboxDlg::~IndexingTuneboxDlg() = default;

// A null server is fine here: mvEnsureServer then makes a new connection.
void IndexingTuneboxDlg::mvSetServer(IFVServer *server) { m_server = ComPtr<IFVServer>(server); }

int IndexingTuneboxDlg::miRun()
{
    if (!mbLoad())
        return QDialog::Rejected;
    return DoModal();
}

void IndexingTuneboxDlg::mvEnsureServer()
{
    if (m_server) {
        // The kept interface is reused only if both calls answer exactly S_OK. A failing code
        // leaves as an exception, while another success code such as S_FALSE drops the interface,
        // and a new connection is made below.
        HRESULT hr = m_server->CheckConnection();
        if (hr == S_OK)
            hr = m_server->IsConnected();
        if (hr == S_OK)
            return;
        hs::com::throwIfFailed(hr);
        m_server.reset();
    }
    const QString failed = tss(5, u"Failed to contact archive server.");
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(kClsidFVServer, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(unknown.get());
    ComPtr<IFVServer> client;
    // Each step runs only if the one before it succeeded, so hr still holds the first failure when
    // it is turned into an exception at the end.
    if (SUCCEEDED(hr))
        hr = unknown.as(client);
    if (SUCCEEDED(hr))
        hr = client->OpenServer(BStr(m_vault->m_archiveServer), m_vault->m_archivePort);
    if (SUCCEEDED(hr)) {
        // The archive-server login of the program (silent first, then its
        // dialog) on the new connection.
        RefPtr<IFVManager> manager = hs::adminServices() ? hs::adminServices()->mpoCreateFVManager() : nullptr;
        // The services object comes in through gvSetAdminServices, so one that was never set is
        // caught here together with a manager that could not be created.
        if (!manager)
            throw ComError(E_UNEXPECTED, failed);
        QString user, password, domain;
        hr = manager->mhLogin(client.get(), user, password, domain, false);
        password.fill(QChar(0));
    }
    if (FAILED(hr))
        hs::com::throwComError(hr, failed);
    // Stored only after the login went through. A failed attempt leaves m_server empty, and the
    // next call starts again from the beginning.
    m_server = client;
}

bool IndexingTuneboxDlg::mbLoad()
{
    try {
        if (!m_vault)
            throw ComError(E_POINTER);
        VelmoraSysInfo info;
        check(sysInfo(m_vault.get())->mhGetSysInfo(info, 0));
        m_indexed = info.mbIndexed;
        m_indexServer = info.moIndexServer;
        // A vault that is not indexed opens with Windows Search chosen, so the server is not asked
        // for catalog rows. m_storedType keeps the value read in the constructor.
        if (!m_indexed)
            m_type = true;
        mvEnsureServer();
        m_rows.clear();
        if (!m_type) {
            DbMgrClient client(m_server.get(), m_vault->m_vaultGuid);
            for (const DbMgrClient::Row &r : client.moListRows(m_indexServer)) {
                if (!r.archivePath.isEmpty())
                    m_rows.push_back({r.archivePath, r.mappedPath, r.user, placeholder(), false});
            }
        }
        BStr folders;
        hs::com::throwIfFailed(m_server->GetArchiveFolders(BStr(m_vault->m_vaultName), &folders));
        QStringList tokens;
        if (m_type) {
            const char16_t *stored = nullptr;
            check(sysInfo(m_vault.get())->mhGetVaultArchiveRoot(stored));
            const QString text = stored ? QString::fromUtf16(stored) : QString();
            if (!text.isEmpty())
                tokens = text.split(QLatin1Char(';'));
        }
        int token = 0;
        for (QString line : folders.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.endsWith(QLatin1Char('\\')))
                line.chop(1);
            const qsizetype cut = line.lastIndexOf(QLatin1Char('\\'));
            const QString root = cut < 0 ? QString() : line.left(cut);
            if (root.isEmpty())
                continue;
            // D:\Arch\Main and D:\Arch\Old share the root D:\Arch, and only the first of them adds
            // a row. Catalog rows read above count as known too, so their mapped path and user are
            // not doubled by an empty row.
            const bool known = std::any_of(m_rows.begin(), m_rows.end(), [&](const IndexPathRow &r) {
                return r.archivePath.compare(root, Qt::CaseInsensitive) == 0;
            });
            if (known)
                continue;
            IndexPathRow row;
            row.archivePath = root;
            // Stored paths are matched to roots by position: X:\a;Y:\b gives X:\a to the first
            // root and Y:\b to the second. The counter moves only when a row is added, so a
            // repeated root uses up no path, and value() answers an empty string once the list
            // runs out.
            if (m_type)
                row.mappedPath = tokens.value(token++);
            m_rows.push_back(row);
        }
    } catch (const ComError &e) {
        // The dialog is not on screen yet, so the message belongs to its parent window.
        showError(e, false, m_pParentWnd);
        return false;
    }
    return true;
}

bool IndexingTuneboxDlg::OnInitDialog()
{
    gvPushDefaultFile(QString::fromUtf16(kStringFile));
    mbInitStrWnd(this, QStringLiteral("IndexingTuneboxDlg"));
    for (int id : {1010, 1001})
        mvFixCtrl(id, 15);
    for (int id : {1, 2, 57671})
        mvFixCtrl(id, 12);
    for (int id : {1017, 1018})
        mvFixCtrl(id, 9);
    mvFixCtrl(1019, 13);
    setWindowIcon(m_icon);

    // Indexing Service is preselected only for a vault that is indexed that way; in all other
    // cases m_type is already true here.
    if (auto *radio = findControlAs<QAbstractButton>(this, m_indexed && !m_type ? 1017 : 1018))
        radio->setChecked(true);
    if (auto *box = findControlAs<QAbstractButton>(this, 1000))
        box->setChecked(m_indexed);

    m_list = findControlAs<QTreeWidget>(this, 1001);
    if (m_list) {
        m_list->setHeaderLabels({tss(4, u"Archive path"), columnTitle(m_type)});
        m_list->setColumnWidth(0, 150);
        m_list->setColumnWidth(1, 200);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            auto *item = new QTreeWidgetItem(m_list);
            item->setText(0, m_rows[i].archivePath);
            item->setText(1, m_rows[i].mappedPath);
            // The item carries its index into m_rows, which is how the edit handlers and
            // mvRefreshList find the row behind it.
            item->setData(0, Qt::UserRole, int(i));
        }
        QObject::connect(m_list, &QTreeWidget::itemActivated, this,
                         [this](QTreeWidgetItem *item) { mvEditRow(item->data(0, Qt::UserRole).toInt()); });
        QObject::connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
            QTreeWidgetItem *item = m_list->currentItem();
            if (!item || !item->isSelected())
                return;
            QMenu menu(this);
            QAction *action = menu.addAction(tss(6, u"Edit..."));
            menu.setDefaultAction(action);
            if (menu.exec(m_list->viewport()->mapToGlobal(at)) == action)
                mvEditRow(item->data(0, Qt::UserRole).toInt());
        });
    }
    mvEnableControls();

    // The handlers use clicked, which setChecked does not emit, so filling in the controls above
    // leaves m_dirty false.
    if (auto *box = findControlAs<QAbstractButton>(this, 1000))
        QObject::connect(box, &QAbstractButton::clicked, this, [this] {
            m_dirty = true;
            mvEnableControls();
        });
    if (auto *radio = findControlAs<QAbstractButton>(this, 1017))
        QObject::connect(radio, &QAbstractButton::clicked, this, [this] { mvSetType(false); });
    if (auto *radio = findControlAs<QAbstractButton>(this, 1018))
        QObject::connect(radio, &QAbstractButton::clicked, this, [this] { mvSetType(true); });
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (auto *help = findControlAs<QPushButton>(this, 57671))
        QObject::connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("Indexing"), QString::fromUtf16(kStringFile));
        });

    auto *grip = new QSizeGrip(this);
    setControlId(grip, 1021);
    grip->resize(grip->sizeHint());
    grip->move(width() - grip->width(), height() - grip->height());
    mvFixCtrl(1021, 12);
    gvPopDefaultFile();
    return true;
}

void IndexingTuneboxDlg::showEvent(QShowEvent *event)
{
    CDllDlg::showEvent(event);
    // The first size shown is the smallest size of every later opening.
    static QSize minimum;
    // A default QSize is invalid, so only the first showing in the process stores its size. The
    // static is shared by all later instances of this dialog.
    if (!minimum.isValid())
        minimum = size();
    setMinimumSize(minimum);
}

void IndexingTuneboxDlg::resizeEvent(QResizeEvent *event)
{
    CDllDlg::resizeEvent(event);
    // The size grip stays in the bottom-right corner.
    if (QWidget *grip = findControl(this, 1021))
        grip->move(width() - grip->width(), height() - grip->height());
}

// The path group, the list and both technology buttons can be used only while the indexing box is
// checked.
void IndexingTuneboxDlg::mvEnableControls()
{
    const bool on = isChecked(this, 1000);
    for (int id : {1010, 1001, 1017, 1018})
        mbEnableCtrl(id, on);
}

// Changes the choice in memory only. m_storedType must keep its old value until a save succeeds,
// because mvSave uses it to decide what to remove when indexing is switched off.
void IndexingTuneboxDlg::mvSetType(bool windowsSearch)
{
    m_type = windowsSearch;
    m_dirty = true;
    if (m_list)
        m_list->headerItem()->setText(1, columnTitle(windowsSearch));
    mvRefreshList();
}

// Rewrites only the mapped-path column; items are neither added nor removed, so the selection
// survives an edit.
void IndexingTuneboxDlg::mvRefreshList()
{
    if (!m_list)
        return;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        const int row = item->data(0, Qt::UserRole).toInt();
        if (row >= 0 && std::size_t(row) < m_rows.size())
            item->setText(1, m_rows[std::size_t(row)].mappedPath);
    }
}

QString IndexingTuneboxDlg::moIndexServerForEdit() const
{
    if (!m_indexServer.isEmpty())
        return m_indexServer;
    const QString db = m_vault ? m_vault->m_databaseServer : QString();
    // Without a stored index server the host part of the database server stands in: DBHOST\SQL1
    // gives DBHOST, and a name with no backslash is used whole.
    return db.section(QLatin1Char('\\'), 0, 0);
}

void IndexingTuneboxDlg::mvEditRow(int index)
{
    if (index < 0 || std::size_t(index) >= m_rows.size())
        return;
    // This reference is held while the path dialog runs, so m_rows must not be resized before the
    // method returns.
    IndexPathRow &row = m_rows[std::size_t(index)];
    CSetPathDlg dlg(m_icon, moIndexServerForEdit(), this);
    dlg.m_archivePath = row.archivePath;
    dlg.m_mappedPath = row.mappedPath;
    dlg.m_user = row.user;
    dlg.m_windowsSearch = m_type;
    dlg.m_storedPassword = row.password == placeholder();
    if (dlg.DoModal() != QDialog::Accepted)
        return;
    // Each field that really differs goes through here, so pressing OK without a change marks
    // neither the row nor the dialog as changed.
    auto take = [&](QString &field, const QString &value) {
        field = value;
        row.changed = true;
        m_dirty = true;
    };
    if (dlg.m_mappedPath != row.mappedPath)
        take(row.mappedPath, dlg.m_mappedPath);
    if (dlg.m_user != row.user)
        take(row.user, dlg.m_user);
    // An empty password means that none was typed, and the row keeps what it had, for a row from
    // the server the placeholder.
    if (!dlg.m_password.isEmpty())
        take(row.password, dlg.m_password);
    // QString copies on write, so overwriting the dialog's strings leaves the password just taken
    // into the row intact.
    dlg.m_password.fill(QChar(0));
    dlg.m_confirm.fill(QChar(0));
    mvRefreshList();
}

void IndexingTuneboxDlg::accept()
{
    if (mbSave())
        CDllDlg::accept();
}

bool IndexingTuneboxDlg::mbSave()
{
    if (!m_dirty)
        return true;
    const bool on = isChecked(this, 1000);
    // With indexing on, every row needs a mapped path, and the first one without stops the save.
    // With indexing off, empty paths do not matter.
    if (on) {
        for (const IndexPathRow &row : m_rows) {
            if (row.mappedPath.isEmpty()) {
                QString text = tss(13, u"You haven't entered any path from the index server for the path \"%s\".");
                alertpane::prompter().messageBox(text.replace(QStringLiteral("%s"), row.archivePath), MB_ICONERROR,
                                                 caption(), this);
                return false;
            }
        }
    }
    try {
        // Declared inside the try block, so the wait cursor is gone before the catch block opens
        // its message box.
        WaitCursor wait;
        mvSave();
    } catch (const ComError &e) {
        showError(e, true, this);
        return false;
    }
    return true;
}

void IndexingTuneboxDlg::mvSave()
{
    // The connection is checked again because the dialog may have stood open for long. Any failing
    // step below throws before m_dirty is cleared, so another OK runs the whole save again.
    mvEnsureServer();
    SpSysInfo *sys = sysInfo(m_vault.get());
    const bool on = isChecked(this, 1000);
    DbMgrClient client(m_server.get(), m_vault->m_vaultGuid);
    if (on) {
        if (m_type) {
            // Row order, an empty path keeping its place, so that the next
            // opening gives every row its own path back.
            QStringList paths;
            for (const IndexPathRow &row : m_rows)
                paths << row.mappedPath;
            const QString text = paths.join(QLatin1Char(';'));
            // utf16() points into text, so the string has to be a named local that outlives the
            // call.
            check(sys->mhSetVaultArchiveRoot(reinterpret_cast<const char16_t *>(text.utf16())));
        } else {
            // The catalog is created before rows are put into it, and the commit comes last, after
            // all changed rows. A loaded row edited without a new password sends the placeholder
            // back.
            client.mvCreateCatalog(m_indexServer);
            for (const IndexPathRow &row : m_rows) {
                if (!row.mappedPath.isEmpty() && row.changed)
                    client.mvSetRow(m_indexServer, row.mappedPath, row.archivePath, row.user, row.password);
            }
            client.mvCommit(m_indexServer);
        }
        // The call takes a reference to a bool, so it gets a copy and cannot alter m_type.
        bool type = m_type;
        check(sys->mhGetSetIndexingType(type, true));
        m_storedType = m_type;
    } else if (m_storedType) {
        // What is removed follows the stored type, not the radio buttons, since the user may have
        // clicked another one before clearing the box.
        check(sys->mhSetVaultArchiveRoot(u""));
    } else {
        client.mvRemoveCatalog(m_indexServer);
    }
    // The indexed flag is written last, so a vault is not newly marked as indexed when storing its
    // paths or type has failed.
    check(sys->mhSetVaultIndexed(on));
    m_indexed = on;
    for (IndexPathRow &row : m_rows)
        row.changed = false;
    m_dirty = false;
}

} // namespace seekwell
