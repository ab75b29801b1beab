#pragma once
// Small services every part of the users module shares: its translated
// texts, its shared icons, message boxes through the prompter, the error
// text of an HRESULT, and the names that user pictures and other outside
// texts may take as local file names.

#include "platform/hresult.h"

#include <QIcon>
#include <QString>

#include <cstdint>

class QWidget;
class SpMgr;
class SpUserMgr;
class VaultInfo;

namespace peoplex {

// System rights the module checks (values of SysRightBit).
inline constexpr std::uint32_t kRightUsersAndGroups = 1;
inline constexpr std::uint32_t kRightRefuseLogin = 0x8000000;
// The built-in administrator.
inline constexpr long kAdminUserId = 2;
// Command of a finished background picture fetch (WM_COMMAND 4033).
inline constexpr int kCmdPictureFetched = 4033;

// Text `id` of the module's sub-section "TS".
QString text(std::uint32_t id, const QString &englishDefault);
// Text `id` of another section of the module's string file.
QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault);
// Text `id` of sub-section "TS" of another program's string file.
QString fileText(const QString &file, std::uint32_t id, const QString &englishDefault);

// The message text of an HRESULT.
QString errorText(HRESULT hr);
// A message box through the process's prompter; answers the button id.
int messageBox(const QString &message, std::uint32_t style = 0, QWidget *owner = nullptr);
// The error text of an HRESULT in a box, after an optional leading text
// ("%s" in the leading text takes the error text; otherwise a line feed
// separates them).
void showError(HRESULT hr, const QString &leading = QString(), QWidget *owner = nullptr);

// The shared icons of the module (loaded once per process, kept until the
// module is unloaded).
QIcon groupOrUserIcon(bool group); // gpoGetGroupOrUserIcon
QIcon userIcon(); // gpoLoadUserIcons: the plain user icon
QIcon namedIcon(const QString &resourceName); // any other PNG of the icon library at small size

// The vault's user manager and others (second data-access manager unless
// `index` says otherwise); null when the vault is not logged in.
SpMgr *spMgr(VaultInfo *vault, int index = 1);
SpUserMgr *userMgr(VaultInfo *vault);

// The part of a login before the first " (" with trailing blanks removed:
// the login a deleted user had, which a restore would take back.
QString baseLogin(const QString &login);

// A picture or vault name from a record, the archive server or an export
// file reduced to something that may become a file name: no separator of
// either kind, no "..", no control character, at most 200 characters, and
// an extension (when there is one) of at most 8 letters or digits. Empty
// when the text cannot be used; callers then cache nothing.
QString safeFileName(const QString &name);

// The install folder (the value "Location" of the machine product key),
// with a trailing separator; empty when not set.
QString installFolder();

} // namespace peoplex
