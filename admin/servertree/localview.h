#pragma once
// Local views of a vault for the current user: the view folder named after
// the vault below a folder the user picks, its marker files (desktop.ini for
// the vault tools, .directory for the file managers), the entry in the
// user's vault list, and a place in the file managers' side panes (GTK
// bookmarks and the freedesktop user-places.xbel). The all-users view is
// made by the view set-up program, started from here.

#include "platform/guid.h"
#include "platform/hresult.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace hs::localview {

// The class id of the file-vault shell extension that desktop.ini names.
inline constexpr char16_t kShellExtensionClsid[] = u"{0BD8E793-D371-11D1-B0B5-0060972919D7}";

// Whether a vault name can be the view folder's name below the chosen
// parent: not empty, not "." or "..", no separator, no character that a file
// name cannot hold on Linux or Windows (so the view can be shared with a
// Windows client), no control character, no trailing blank or point.
bool isSafeFolderName(const QString &name);

// Whether "SkipFavorites" (under the per-user "Namespace" key) is non-zero.
bool skipFavorites();

// Adds the folder to the GTK bookmarks and the freedesktop places file of
// the user, each once; false when neither could be written.
bool addFileManagerPlace(const QString &name, const QString &folder);

// Opens a folder in the file manager. Answers a result in the manner of the
// shell's: above 32 when it opened; 3 when the folder does not exist, 5 when
// it cannot be read, 31 when the desktop has no program that opened it.
int openFolder(const QString &folder);
// How the desktop opens a folder (tests set one that records it or fails);
// true when it opened. Null restores the desktop's own.
void setFolderOpener(std::function<bool(const QString &)> opener);

// The text of a shell result of 32 or less (openFolder's): the fixed texts
// of the shell's codes, each ending with a blank, else "Unknown shell error
// (%d).", translated where the language file has them.
QString goGetShellErrorText(int code);

} // namespace hs::localview

class VaultItem
{
public:
    QString vaultName;
    QString databaseServer;
    QString databaseName;
    QString viewFolder; // full path of the view folder
    Guid vaultId;
    QList<QPair<QString, int>> servers; // archive server name and port; the first attaches the view

    void mvAddServer(const QString &name, int port) { servers.append({name, port}); }

    // Creates the per-user view (attach type 1 selects the per-user list):
    // the folder (its parent must exist, the folder must not), the vault
    // list entry, the marker files and the file-manager place. A failure
    // removes what was made.
    HRESULT mhCreateLocalView(int attachType);
    HRESULT mhWriteDesktopIni();
    // Undoes a view: the vault list entry, the marker files and the folder
    // (only when empty).
    HRESULT mhRemoveLocalView();
};

// The all-users view through the view set-up program "Scopeprep" of the
// installation folder: the vault's description goes to it in a temporary
// file readable by the user alone (without passwords, which the set-up does
// not need), and the program is waited for. It needs the computer
// administrator's rights: refused for want of them, it is started again
// through the desktop's elevation prompt (pkexec) when there is one. Its exit
// status is judged: a refusal or failure
// answers its result with the program's own reason in `reason`. An empty
// installation folder answers E_FVC_CANT_READ_REGISTRY and starts nothing.
HRESULT ghCreateSharedView(const VaultItem &item, const QString &installFolder, QString &reason);

// Writes the vault's entry in the per-user vault list: ShellRoot, DbName,
// DbServer, ServerLoc and ServerPort.
bool gbWriteLocalViewEntry(const QString &vaultName, const QString &viewFolder, const QString &dbName,
                           const QString &dbServer, const QString &serverName, int port);
