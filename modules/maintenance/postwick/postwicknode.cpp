/*
 * Adds a tree node whose two commands work on the mail settings of one vault. Menu choices pass
 * through meOnCommand(), where Open goes on to meOnStdCmd() and mvOpenEditor(), and History goes
 * to mbShowHistory(). Open creates a COM editor object, connects it to the vault's database and
 * then starts editing. Failures on that path travel as ComError and become a message box in
 * meOnStdCmd(), while the history path tests its status itself.
 */
#include "modules/maintenance/postwick/postwicknode.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/mailconfig/mailconfig.h"
#include "outside/querion/spmessage.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

#include <QMenu>

namespace postwick {

namespace {

// Looks texts up under "Postwick" unless another file is named, as the menu does to take its
// History caption from "Workflow".
QString tss(unsigned id, const char16_t *englishDefault, const char *file = "Postwick")
{
    return TSS_internal(id, QStringLiteral("TS"), QString::fromLatin1(file), QString::fromUtf16(englishDefault));
}

// Only failure codes throw; success codes other than S_OK pass.
void check(HRESULT hr)
{
    if (FAILED(hr))
        hs::com::throwIfFailed(hr);
}

} // namespace

PostwickNode::PostwickNode(VaultInfo *vault) : m_vault(vault)
{
    m_icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_MAIL"), 3).icon();
}

PostwickNode::~PostwickNode() = default;

QString PostwickNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("PostwickNode");
    return tss(3, u"Message System");
}

AdminNode::ContextMenuCmd PostwickNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QMenu menu(parent);
    QAction *open = menu.addAction(tss(1, u"Open"));
    open->setData(1);
    menu.setDefaultAction(open);
    menu.addAction(tss(18, u"History", "Workflow"))->setData(2);
    // The command number travels in the action's data. A menu dismissed without a choice gives a
    // null action and cmcNone.
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt()) : cmcNone;
}

AdminNode::ContextMenuCmd PostwickNode::meOnCommand(QWidget *parent, int command)
{
    if (command == 1)
        return meOnStdCmd(scOpen, parent);
    if (command == 2)
        mbShowHistory(parent);
    return cmcNone;
}

AdminNode::ContextMenuCmd PostwickNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd != scOpen)
        return cmcOpened;
    // Stops the ComError here so that it does not reach the caller. The result is cmcOpened
    // whether or not the editor ran, so it cannot be used to detect a failure.
    try {
        mvOpenEditor(window);
    } catch (const ComError &e) {
        alertpane::prompter().messageBox(ErrCode(e.error()).moGetText(), MB_OK, QString(), window);
    }
    return cmcOpened;
}

void PostwickNode::mvOpenEditor(QWidget *)
{
    if (!m_vault)
        throw ComError(E_POINTER);
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(kClsidMailConfigEditor, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    check(hr);
    // Brings the object into its running state before its editor interface is asked for.
    check(OleRun(unknown.get()));
    ComPtr<IMailConfigEditor> editor;
    hr = unknown.as(editor);
    // A missing interface is let through here and is reported by the null test below as E_POINTER.
    // Other failures keep their own code.
    if (FAILED(hr) && hr != E_NOINTERFACE)
        check(hr);
    unknown.reset();
    if (!editor)
        throw ComError(E_POINTER);

    const QString guid = m_vault->m_vaultGuid.toPlainString().toLower();
    check(editor->Connect(BStr(m_vault->m_databaseServer), BStr(m_vault->m_databaseName), BStr(m_vault->m_dbLoginName),
                          BStr(m_vault->m_dbLoginPassword)));

    SpMgr *mgr = m_vault->mpoGetSpMgr(0);
    SpUser *users = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    if (!users)
        throw ComError(E_POINTER);
    // mlUserID goes in to pick the user; login, full name and email are read back from the same
    // structure for the Edit call.
    UserDataEx data;
    data.mlUserID = long(m_vault->m_userId);
    data.mulSelection = 22;
    check(users->mhGetUserData(data, false, true));

    // The vault's archive-server interface, when its login object offers one.
    ComPtr<IUnknown> server(m_vault->mpoGetArchiveLogin());
    check(editor->Edit(std::int32_t(m_vault->m_userId), BStr(guid), BStr(m_vault->m_archiveServer),
                       m_vault->m_archivePort, server.get(), BStr(m_vault->m_dbLoginName), BStr(data.moLogin),
                       BStr(data.moTexts[UF_FullName]), BStr(data.moTexts[UF_Email]), BStr(m_vault->m_vaultName),
                       std::int32_t(m_vault->m_vaultType)));
}

bool PostwickNode::mbShowHistory(QWidget *parent)
{
    SpMgr *mgr = m_vault ? m_vault->mpoGetSpMgr(0) : nullptr;
    SpMessage *messages = mgr ? mgr->mpoGetSp<SpMessage>() : nullptr;
    const QString caption = tss(4, u"Message System History");
    ChroniclexItem *items = nullptr;
    long count = 0;
    // Without a vault, manager or message object the query is skipped and E_POINTER takes the same
    // error path. Everything below can therefore use m_vault and mgr without testing them again.
    const HRESULT hr = messages ? messages->mhGetMessageSystemHistory(items, count) : E_POINTER;
    if (FAILED(hr)) {
        // The array is released on both paths. When the query never ran, items is still null,
        // which CoTaskMemFree accepts.
        CoTaskMemFree(items);
        alertpane::prompter().messageBox(ErrCode(hr).moGetText(), MB_OK, QString(), parent);
        return false;
    }
    // The kinds of change are named as in every other history.
    static const int kCodes[] = {4, 2, 3};
    const QString key = QStringLiteral("HistoryMailConfig");
    const bool shown = hs::gbRunChroniclexDlg(
        caption, items, count, QString(), nullptr,
        TSS_internal(57, QStringLiteral("TS"), QStringLiteral("Peoplex"), QStringLiteral("Deleted\nAdded\nModified")),
        kCodes, mgr, parent, long(m_vault->m_userId), key);
    CoTaskMemFree(items);
    return shown;
}

} // namespace postwick
