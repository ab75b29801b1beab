#pragma once
// Small services the add-in module shares: its translated texts, message
// boxes through the prompter, the text of an HRESULT, its icon and the
// vault's data-access managers.

#include "outside/vaultclient/vaultobject.h"
#include "platform/com.h"
#include "platform/hresult.h"

#include <QIcon>
#include <QString>

#include <cstdint>

class QWidget;
class SpMgr;
class VaultInfo;

namespace plugwell {

// The system right that guards add-in administration.
inline constexpr std::uint32_t kRightAddIns = 4;
// Icon id of "PNG_ADDIN".
inline constexpr std::int32_t kAddInIconId = 248;
// Export-file kind of an add-in.
inline constexpr std::int32_t kAddInItemKind = 25;
// Refresh broadcast code of add-ins and its kinds.
inline constexpr std::int32_t kRefreshCode = 25;
inline constexpr std::int32_t kRefreshChanged = 1;
inline constexpr std::int32_t kRefreshRemoved = 2;
// System-file type of an add-in package.
inline constexpr std::int32_t kPackageFileType = vonk::kAddInPackageFileType;

// Text `id` of group "TS" of the module's string file.
QString text(std::uint32_t id, const QString &englishDefault);
// Text `id` of group "TS" of another string file.
QString fileText(const QString &file, std::uint32_t id, const QString &englishDefault);
QString errorText(HRESULT hr);
int messageBox(const QString &message, std::uint32_t style = 0, QWidget *owner = nullptr);
void showError(HRESULT hr, QWidget *owner = nullptr);
// The icon "PNG_ADDIN" at the small size.
QIcon addInIcon();
// The vault's first (0) or second (1) data-access manager; null when the
// vault is not logged in.
SpMgr *spMgr(VaultInfo *vault, int index);
// A new vault client object logged in (private login) with the vault's user;
// the failure is returned and the object left null.
HRESULT loginVaultObject(VaultInfo *vault, ComPtr<IUnknown> &object);
// Writes a line to the local log (who stored which add-in code).
void logNote(const QString &text, const QString &function);

} // namespace plugwell
