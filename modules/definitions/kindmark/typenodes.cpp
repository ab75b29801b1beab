/*
 * Fills the tree branch that lists a vault's file types and answers its nodes' commands. The
 * parent node loads the records through SpFileFmt and hands each listed one to a child, which owns
 * it from then on and asks the desktop for an icon and type name. Menu choices go through
 * meOnCommand: properties, history and the duplicate name rule run their dialogs at once, while
 * export is only reported as a return code for the caller to act on.
 */
#include "modules/definitions/kindmark/typenodes.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/kindmark/kindexport.h"
#include "modules/definitions/kindmark/typedlgs.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/shellinteg.h"

using namespace kindmark;

namespace {

const QString kModule = QStringLiteral("Kindmark");

QIcon unknownIcon() { return defs::namedIcon(QStringLiteral("PNG_UNKNOWN")); }

} // namespace

namespace kindmark {

QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

// The service first fills the request, then the dialog shows what it holds. With no history
// service it returns without a message; a failure in either step gets one.
void showHistory(VaultInfo *vault, long id, QWidget *parent)
{
    SpMgr *mgr = defs::spMgr(vault);
    auto *history = mgr ? mgr->mpoGetSp<SpHistory>() : nullptr;
    if (!history)
        return;
    static const long kKinds[] = {kHistoryFileTypes, 0};
    SystemHistory request(vault->m_localFolder, id, kKinds);
    const HRESULT hr = history->mhGetSystemHistory(request);
    if (FAILED(hr)) {
        defs::messageBox(defs::errorText(hr), MB_OK, parent);
        return;
    }
    if (!hs::gbRunSystemHistory(request, mgr, long(vault->m_userId), parent, text(5, QStringLiteral("File Type"))))
        defs::messageBox(QStringLiteral("Error displaying history dialog box."), MB_OK, parent);
}

} // namespace kindmark

// --- KindmarkNode --------------------------------------------------------------

KindmarkNode::KindmarkNode(VaultInfo *vault) : m_vault(vault), m_treeText(text(1, QStringLiteral("File Types"))) {}

// The key is a fixed word that does not depend on the language; the shown text is looked up once,
// at construction.
QString KindmarkNode::moGetName(NameType type) const
{
    return type == ntKey ? QStringLiteral("KindmarkNode") : m_treeText;
}

QIcon KindmarkNode::mhGetIcon(IconType) { return unknownIcon(); }

void KindmarkNode::mvGetChildren(QList<AdminNode *> &out)
{
    if (!m_vault || !m_vault->mbHasRight(kRightFileTypes)) {
        // The right by the name the user manager shows it under.
        const QString right = TSS_internal(kRightFileTypes, QStringLiteral("SysRightBits"), QStringLiteral("Peoplex"),
                                           QStringLiteral("Administer the vault and file types"));
        defs::messageBox(text(7,
                              QStringLiteral("You don't have permission to use this tool.\n\nThe required "
                                             "permission is labelled '%1' in the user manager.\nAsk the "
                                             "administrator to turn on privileges for you if you feel\nthat you "
                                             "should have them."))
                             .arg(right),
                         MB_OK);
        return;
    }
    SpMgr *mgr = defs::spMgr(m_vault.get());
    auto *formats = mgr ? mgr->mpoGetSp<SpFileFmt>() : nullptr;
    if (!formats)
        return;
    Lst<SpFileFmt::FileType *> types;
    const HRESULT hr = formats->mhGetExtensionsWithDrawings(types);
    if (FAILED(hr))
        defs::messageBox(defs::errorText(hr), MB_OK);
    // The records belong to this loop, so each must end up either deleted or in a node. It runs
    // after a failed load too, to free whatever was returned before the error. Of the extensions
    // "<x" and "dwg", the first is deleted and the second becomes a node.
    for (SpFileFmt::FileType *t : types) {
        // Entries whose extension begins with "<" are the vault's own markers,
        // not file types.
        if (FAILED(hr) || t->moExtension.moGetText().startsWith(QLatin1Char('<'))) {
            delete t;
            continue;
        }
        auto *node = new FileTypeNode(m_vault.get(), t);
        // This reference goes out with the pointer in the list, so the receiver has to release it.
        node->mlAddRef();
        out.append(node);
    }
}

AdminNode::ContextMenuCmd KindmarkNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    const int chosen = defs::trackMenu({{cmdDuplicateNames, text(10, QStringLiteral("Duplicate file name settings"))},
                                        {cmdExport, text(6, QStringLiteral("Export"))},
                                        {cmdHistory, text(8, QStringLiteral("History"))}},
                                       parent, at);
    // 0 means that nothing was chosen, so no command may have that number.
    return chosen ? meOnCommand(parent, chosen) : cmcNone;
}

AdminNode::ContextMenuCmd KindmarkNode::meOnCommand(QWidget *parent, int command)
{
    switch (command) {
    case cmdHistory:
        showHistory(m_vault.get(), 0, parent);
        return cmcNone;
    case cmdExport:
        return cmcExport;
    case cmdDuplicateNames:
        runDuplicateNameSettings(m_vault.get(), parent);
        // The settings function returns no result, so a reload is asked for after a cancelled
        // dialog too.
        return cmcReload;
    default:
        return cmcNone;
    }
}

// --- FileTypeNode --------------------------------------------------------------

FileTypeNode::FileTypeNode(VaultInfo *vault, SpFileFmt::FileType *record) : m_vault(vault), m_record(record)
{
    QIcon small, large;
    bool registered = false;
    QString typeName;
    if (m_record)
        giGetExtensionIcons(m_record->moExtension.moGetText(), &small, &large, QString(), nullptr, &typeName,
                            &registered);
    // A type the desktop does not know has no name and the unknown icon.
    if (registered) {
        m_typeName = typeName;
        // The large icon stands in when there is no small one. If both are null, the type name is
        // kept and the unknown icon is used below.
        m_icon = !small.isNull() ? small : large;
    }
    if (m_icon.isNull()) {
        m_icon = unknownIcon();
        m_unknownIcon = true;
    }
    mvRememberSaved();
}

// Copies the values out of the record, so edits made through mpoRecord() leave the saved pair as
// it was until the next call. Without a record they are 0 and an empty text.
void FileTypeNode::mvRememberSaved()
{
    m_savedFlags = m_record ? m_record->mlFlags : 0;
    m_savedDrawings = m_record ? m_record->moDrawings.moGetText() : QString();
}

AdminNode::ContextMenuCmd FileTypeNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd != scOpen || !m_record)
        return cmcNone;
    FileTypePropDlg dlg(m_vault.get(), mpoGetExportDocument(), {this}, window);
    alertpane::prompter().runModal(dlg);
    return cmcOpened;
}

HRESULT FileTypeNode::mhExport(ExportFileDocument *doc)
{
    if (!doc || !m_record)
        return E_POINTER;
    // Built from the record as it stands in memory, not from the saved values.
    const RefPtr<ObjectFileItem> item = newFileTypeItem(*m_record);
    return doc->mhAddItem(item.get(), m_vault.get());
}

FileTypeNode::~FileTypeNode() = default;

QString FileTypeNode::moGetName(NameType) const { return m_record ? m_record->moExtension.moGetText() : QString(); }

AdminNode::ContextMenuCmd FileTypeNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QList<defs::MenuItem> items {{cmdProperties, text(4, QStringLiteral("Properties")), true, true},
                                 {cmdExport, text(6, QStringLiteral("Export"))}};
    // An id of 0 would make showHistory ask for the history of all types, so a type that is not
    // stored gets no entry. meOnCommand repeats the test because it can be called without this
    // menu.
    if (mbHasHistory())
        items.append({cmdHistory, text(8, QStringLiteral("History"))});
    const int chosen = defs::trackMenu(items, parent, at);
    return chosen ? meOnCommand(parent, chosen) : cmcNone;
}

AdminNode::ContextMenuCmd FileTypeNode::meOnCommand(QWidget *parent, int command)
{
    switch (command) {
    case cmdProperties:
        return meOnStdCmd(scOpen, parent);
    case cmdExport:
        return cmcExport;
    case cmdHistory:
        if (mbHasHistory())
            showHistory(m_vault.get(), m_record->mlID, parent);
        return cmcNone;
    default:
        return cmcNone;
    }
}
