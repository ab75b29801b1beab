#pragma once
// Small services the task module shares: its translated texts, message boxes
// through the prompter, the error text of an HRESULT, its icons and the
// vault's data-access objects.

#include "platform/hresult.h"

#include <QIcon>
#include <QString>

#include <cstdint>

class QWidget;
class SpMgr;
class VaultInfo;

namespace choreling {

// System rights that guard task administration.
inline constexpr std::uint32_t kRightTasks = 1025;
inline constexpr std::uint32_t kRightTaskList = 1034;
// Data-access groups the module asks for.
inline constexpr long kSpTasks = 64;
inline constexpr long kSpAddIns = 39;
inline constexpr long kSpHistory = 58;

// Text `id` of section "TS" of the module's string file.
QString text(std::uint32_t id, const QString &englishDefault);
// Text `id` of section "TS" of another string file.
QString fileText(const QString &file, std::uint32_t id, const QString &englishDefault);
// Text `id` of another section of the module's string file.
QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault);
// The name of a task instance's state (section "TaskStates", id = the state,
// 1 to 11); "Unknown status!" for any other value.
QString taskStateName(long status);
QString errorText(HRESULT hr);
int messageBox(const QString &message, std::uint32_t style = 0, QWidget *owner = nullptr);
void showError(HRESULT hr, QWidget *owner = nullptr);
// "You do not have permission to use this tool. ..." of the program.
QString noPermissionText();
// An icon of the icon library by resource name, small size (3) or large (4).
QIcon namedIcon(const QString &resourceName, int use = 3);
// The vault's second (default) or first data-access manager; null when the
// vault is not logged in.
SpMgr *spMgr(VaultInfo *vault, int index = 1);
// The folder of the running program, with a trailing separator.
QString programFolder();

} // namespace choreling
