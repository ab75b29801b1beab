#pragma once
// The contract between the administration program and its module libraries.
//
// A module is a shared library "<Name>.so" in the program folder, listed in
// the program's ".Modules" file. The program binds the exports below by their
// plain names (extern "C"); a module must export gbGetVaultNodes, every other
// export is optional. See docs/modules.md for how to write a module.
//
// Ownership across the contract:
// - every node a module appends to a list or hands out carries one reference
//   for the receiver, who releases it;
// - every item type appended by gvGetObjectFileTypes carries one reference
//   for the program;
// - the file types appended by gvGetRegExtensions are copied by value;
// - a ContextMenuExt returned by gpGetContextMenuExt carries one reference
//   for the caller;
// - gbExtractExportFile keeps no reference to the document.
//
// Every export is called on the user-interface thread.

#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/objectfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

class QMenu;
class QWidget;
class VaultInfo;

// One file type of a module. Modules construct a record with flags 1, fill it
// and append it to the list they are given.
struct RegExtInfo
{
    enum Flag : std::uint32_t {
        rfRegister = 1, // register the type with the desktop
        rfImport = 2 // offer the type in the import dialog
    };

    QString extension; // with its leading point, e.g. ".vlg"
    QString progId;
    QString description; // the type's name shown by the desktop
    QString filterName; // name of the type in the import dialog's filter
    QString iconFile; // empty: the module library itself
    std::int32_t iconIndex = 0;
    std::uint32_t flags = rfRegister;
};

// Input of ghSetupVault.
struct SetupData
{
    QString firstText;
    QString secondText;
    QStringList files; // full paths of files to install into the new vault, in order
};

// The target an extension's command asks the shell to open (cmcNavigate).
struct NavigationRecord
{
    QString serverName; // archive-server node to look for
    QString vaultName; // vault node under it
    GUID classId; // class id of the node to open under the vault
    std::int32_t kind = 0; // 1: no navigation
    QString message; // shown when the node cannot be opened
    std::int32_t result = AdminNode::cmcNone; // the command's final result
};

// An extension of the shell-built context menu of one node, created by a
// module for that node. Created with a count of 1: the creator's reference
// goes to the caller.
class ContextMenuExt
{
public:
    explicit ContextMenuExt(AdminNode *node) : m_node(node) {}
    ContextMenuExt(const ContextMenuExt &) = delete;
    ContextMenuExt &operator=(const ContextMenuExt &) = delete;

    virtual ~ContextMenuExt() = default;
    virtual long mlAddRef() { return ++m_refCount; }
    virtual long mlRelease()
    {
        const long count = --m_refCount;
        if (count == 0)
            delete this;
        return count;
    }
    // Appends the extension's actions; each action's data() holds the
    // extension's own command number.
    virtual void mvAddMenuItems(QMenu *menu, VaultInfo *vault) = 0;
    // Whether the commands need a logged-in vault context.
    virtual bool mbNeedsVault() { return false; }
    virtual AdminNode::ContextMenuCmd meOnMenuCmd(QWidget *owner, std::uint32_t command, VaultInfo *vault,
                                                  AdminNode **created) = 0;
    // Fills the navigation target of a command that answered cmcNavigate.
    virtual bool mbGetNavigation(QWidget *owner, std::uint32_t command, VaultInfo *vault, NavigationRecord &record)
    {
        return false;
    }

    AdminNode *mpoGetNode() const { return m_node; }

protected:
    AdminNode *m_node; // not owned
    std::atomic<long> m_refCount {1};
};

class LogFileSrc;
struct IUnknown;

// Signatures of the exports, by name.
extern "C" {
// Required. Appends the module's nodes under a logged-in vault.
typedef bool (*PFN_gbGetVaultNodes)(VaultInfo *vault, QList<AdminNode *> &nodes);
// Kind 1: children of the local settings node, 2 web servers, 4 web API servers.
typedef bool (*PFN_gbGetNodes)(int kind, AdminNode *parent, QList<AdminNode *> &nodes);
// Called once at load with one list shared by every module.
typedef void (*PFN_gvGetObjectFileTypes)(QList<ObjectFileItemType *> &types);
// Called once at load with the module's own list.
typedef void (*PFN_gvGetRegExtensions)(QList<RegExtInfo> &types);
// Opens a file of one of the module's types: the node to show, one reference.
typedef bool (*PFN_gbOpenRegExtensionFile)(const QString &path, AdminNode **node);
typedef ContextMenuExt *(*PFN_gpGetContextMenuExt)(AdminNode *node);
// Writes the objects of a file of one of the module's types into the document.
typedef bool (*PFN_gbExtractExportFile)(const QString &path, ExportFileDocument *doc);
// Sets up a newly created vault.
typedef HRESULT (*PFN_ghSetupVault)(VaultInfo &vault, const SetupData &setup);

// Single-purpose exports, bound by module file name and function name.
// Log viewer: the log node for a source (null: the program's own local log);
// the node takes its own reference on the source.
typedef AdminNode *(*PFN_gpoCreateLogNode)(LogFileSrc *source);
// Web servers: dialog for a new server under the parent; null when cancelled.
typedef AdminNode *(*PFN_gpoCreateWebServerNode)(AdminNode *parent);
typedef AdminNode *(*PFN_gpoCreateWebAPIServerNode)(AdminNode *parent);
typedef void (*PFN_gvRefreshWebAPIServers)(AdminNode *parent);
// Consistency check: takes over the reference of the archive-server
// interface; null when it or the list is missing.
typedef AdminNode *(*PFN_gpoCreateTruelineNode)(IUnknown *server, const QStringList &vaults);
}

// Export names.
namespace hs::exports {
inline constexpr char gbGetVaultNodes[] = "gbGetVaultNodes";
inline constexpr char gbGetNodes[] = "gbGetNodes";
inline constexpr char gvGetObjectFileTypes[] = "gvGetObjectFileTypes";
inline constexpr char gvGetRegExtensions[] = "gvGetRegExtensions";
inline constexpr char gbOpenRegExtensionFile[] = "gbOpenRegExtensionFile";
inline constexpr char gpGetContextMenuExt[] = "gpGetContextMenuExt";
inline constexpr char gbExtractExportFile[] = "gbExtractExportFile";
inline constexpr char ghSetupVault[] = "ghSetupVault";
inline constexpr char gpoCreateLogNode[] = "gpoCreateLogNode";
inline constexpr char gpoCreateWebServerNode[] = "gpoCreateWebServerNode";
inline constexpr char gpoCreateWebAPIServerNode[] = "gpoCreateWebAPIServerNode";
inline constexpr char gvRefreshWebAPIServers[] = "gvRefreshWebAPIServers";
inline constexpr char gpoCreateTruelineNode[] = "gpoCreateTruelineNode";
} // namespace hs::exports

// Marks a module's export: plain name, visible from the library.
#define HS_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
