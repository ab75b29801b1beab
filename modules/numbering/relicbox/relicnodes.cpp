#include "modules/numbering/relicbox/relicnodes.h"

#include "modules/definitions/common/shared/defcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/settingsdlg/settingsdlg.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QWidget>

namespace relicbox {

namespace {

const QString kModule = QStringLiteral("Relicbox");
const QString kFormwright = QStringLiteral("Formwright");

SpSerialNo *serialsOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpSerialNo>() : nullptr;
}

// The history texts of serial numbers.
void serialHistoryTexts(QString &title, QString &key, QString &objectCaption)
{
    title = defs::text(kFormwright, 186, QStringLiteral("Serial Number History"));
    objectCaption = defs::text(kFormwright, 187, QStringLiteral("Serial Number"));
    key = QStringLiteral("HistorySerialNumbers");
}

} // namespace

QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

void gvGetBranchNodes(int kind, QList<AdminNode *> &nodes)
{
    if (kind != 1)
        return;
    AdminNode *policy = new PolicyNode;
    policy->mlAddRef();
    nodes.append(policy);
    AdminNode *settings = new SettingsNode;
    settings->mlAddRef();
    nodes.append(settings);
}

// --- OldToolNode ---------------------------------------------------------------

OldToolNode::OldToolNode(VaultInfo *vault, const QString &iconName, const QString &displayName,
                         const QString &className, int iconId, const GUID &classId)
    : m_vault(vault)
    , m_iconName(iconName)
    , m_displayName(displayName)
    , m_className(className)
    , m_iconId(iconId)
    , m_classId(classId)
{}

OldToolNode::~OldToolNode() = default;

QIcon OldToolNode::mhGetIcon(IconType) { return defs::namedIcon(m_iconName); }

QList<MenuItem> OldToolNode::moMenuItems()
{
    QList<MenuItem> items {{cmdOpen, defs::text(QStringLiteral("Postwick"), 1, QStringLiteral("Open")), true}};
    if (mbHasHistory())
        items.append({cmdHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))});
    return items;
}

AdminNode::ContextMenuCmd OldToolNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QList<defs::MenuItem> menu;
    for (const MenuItem &item : moMenuItems())
        menu.append({item.command, item.text, true, item.isDefault});
    const int chosen = defs::trackMenu(menu, parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd OldToolNode::meOnCommand(QWidget *parent, int command, AdminNode **)
{
    if (command == cmdOpen)
        return meOnStdCmd(scOpen, parent);
    if (command == cmdHistory)
        mvShowHistory(parent);
    return cmcNone;
}

AdminNode::ContextMenuCmd OldToolNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd == scOpen) {
        // A vault's tool needs the vault's local view on this machine.
        if (m_vault && SettingsLight().moGetShellRoot(m_vault->m_vaultName).isEmpty()) {
            defs::messageBox(text(4,
                                  QStringLiteral("You must have a local view of the file vault set up on this "
                                                 "machine\nin order to run the '%1' tool."))
                                 .arg(m_displayName),
                             MB_OK, window);
            return cmcOpened;
        }
        mvRunTool(window);
        return cmcOpened;
    }
    if (int(cmd) == kStdHistory)
        mvShowHistory(window);
    return cmcNone;
}

void OldToolNode::mvShowHistory(QWidget *parent)
{
    if (!m_vault)
        return;
    ChroniclexItem *items = nullptr;
    long count = 0;
    QString title, key, caption, extra;
    const HRESULT hr = mhGetHistory(items, count, title, key, caption, extra);
    if (FAILED(hr)) {
        CoTaskMemFree(items);
        return;
    }
    hs::gbRunChroniclexDlg(title, items, count, caption, extra.isEmpty() ? nullptr : &extra, QString(), nullptr,
                           defs::spMgr(m_vault.get()), parent, long(m_vault->m_userId), key);
    CoTaskMemFree(items);
}

// --- settings-branch tools -------------------------------------------------------

PolicyNode::PolicyNode()
    : OldToolNode(nullptr, QStringLiteral("PNG_POLICY"), text(5, QStringLiteral("Group Policies")),
                  QStringLiteral("PolicyNode"), 921, CLSID_PolicyNode)
{}

void PolicyNode::mvRunTool(QWidget *parent)
{
    // The policy editor is a tool of another operating system; starting it
    // here always fails as a missing file.
    const QString command = QStringLiteral("gpedit.msc");
    defs::messageBox(
        text(7, QStringLiteral("Could not run the command '%1'.")).arg(command) + QLatin1Char('\n')
            + defs::text(QStringLiteral("Corehost"), 2, QStringLiteral("The specified file was not found. ")),
        MB_OK, parent);
}

SettingsNode::SettingsNode()
    : OldToolNode(nullptr, QStringLiteral("PNG_LOCAL_SETTINGS"), text(8, QStringLiteral("Settings")),
                  QStringLiteral("SettingsNode"), 295, CLSID_SettingsNode)
{}

void SettingsNode::mvRunTool(QWidget *parent)
{
    ComPtr<ISettingsDlg> object;
    const HRESULT hr = CoCreateInstance(CLSID_SettingsDlgObject, ISettingsDlg::iid, object.putVoid());
    if (FAILED(hr) || !object) {
        defs::showError(FAILED(hr) ? hr : E_NOINTERFACE, parent);
        return;
    }
    // The dialog runs modally inside the show operation; its result is not
    // needed.
    object->mhShow(parent);
}
// --- serial numbers --------------------------------------------------------------

SerNoNode::SerNoNode(VaultInfo *vault)
    : OldToolNode(vault, QStringLiteral("PNG_SERIAL_NUMBER"), text(6, QStringLiteral("Serial Numbers")),
                  QStringLiteral("SerNoNode"), 233, CLSID_SerNoNode)
{}

void SerNoNode::mvGetChildren(QList<AdminNode *> &out)
{
    SpSerialNo *serials = serialsOf(m_vault.get());
    if (!serials)
        return;
    Lst<SerNoDef *> defs;
    const HRESULT hr = serials->mhGetSerialNumberGenerators(defs, 0, SpStr());
    for (SerNoDef *def : defs) {
        if (SUCCEEDED(hr)) {
            auto *node = new SerNoGenNode(m_vault.get(), *def);
            node->mlAddRef();
            out.append(node);
        }
        delete def;
    }
    if (FAILED(hr))
        defs::showError(hr);
}

QList<MenuItem> SerNoNode::moMenuItems()
{
    // New generators and export come with the generator dialog and export
    // files.
    return {{cmdHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))}};
}

HRESULT SerNoNode::mhGetHistory(ChroniclexItem *&items, long &count, QString &title, QString &key,
                                QString &objectCaption, QString &)
{
    SpSerialNo *serials = serialsOf(m_vault.get());
    if (!serials)
        return E_VONK_DATABASE_ACCESS;
    const HRESULT hr = serials->mhGetSerNoHistory(items, count, 0);
    if (FAILED(hr)) {
        defs::showError(hr);
        return hr;
    }
    serialHistoryTexts(title, key, objectCaption);
    return S_OK;
}

SerNoGenNode::SerNoGenNode(VaultInfo *vault, const SerNoDef &def)
    : OldToolNode(vault, QStringLiteral("PNG_SERIAL_NUMBER"), def.moName.moGetText(), def.moName.moGetText(), 233,
                  CLSID_SerNoGenNode)
    , m_def(def)
{}

QList<MenuItem> SerNoGenNode::moMenuItems()
{
    return {{cmdDelete, defs::text(QStringLiteral("Fieldsmith"), 7, QStringLiteral("Delete..."))},
            {cmdGenHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))}};
}

AdminNode::ContextMenuCmd SerNoGenNode::meOnCommand(QWidget *parent, int command, AdminNode **)
{
    return meOnStdCmd(StdCmd(command), parent);
}

AdminNode::ContextMenuCmd SerNoGenNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (int(cmd) == kStdDelete)
        return meDelete(window);
    if (int(cmd) == kStdHistory)
        mvShowHistory(window);
    return cmcNone;
}

AdminNode::ContextMenuCmd SerNoGenNode::meDelete(QWidget *parent)
{
    if (!m_vault)
        return cmcDeleted;
    if (defs::messageBox(
            defs::text(kFormwright, 99, QStringLiteral("Are you sure you want to remove the serial number \"%1\"?"))
                .arg(m_def.moName.moGetText()),
            MB_YESNO, parent)
        != IDYES)
        return cmcNone;
    SpSerialNo *serials = serialsOf(m_vault.get());
    const HRESULT hr =
        serials ? serials->mhRemoveSerNoDef(m_def.mlID, long(m_vault->m_userId), true) : E_VONK_DATABASE_ACCESS;
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return cmcNone;
    }
    return cmcDeleted;
}

HRESULT SerNoGenNode::mhGetHistory(ChroniclexItem *&items, long &count, QString &title, QString &key,
                                   QString &objectCaption, QString &)
{
    SpSerialNo *serials = serialsOf(m_vault.get());
    if (!serials)
        return E_NOTIMPL;
    const HRESULT hr = serials->mhGetSerNoHistory(items, count, m_def.mlID);
    if (FAILED(hr)) {
        defs::showError(hr);
        return hr;
    }
    serialHistoryTexts(title, key, objectCaption);
    return S_OK;
}

} // namespace relicbox
