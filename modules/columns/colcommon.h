#pragma once
// Small services of the column-set module: its translated texts, message
// boxes through the prompter, the error text of an HRESULT, its icons, the
// vault's data-access objects and the install folder.

#include "platform/hresult.h"

#include <QIcon>
#include <QString>

#include <cstdint>

class QWidget;
class SpMgr;
class VaultInfo;

namespace pillaret {

// Text `id` of group "TS" of the module's string file.
QString text(std::uint32_t id, const QString &englishDefault);
// Text `id` of group "TS" of another string file.
QString fileText(const QString &file, std::uint32_t id, const QString &englishDefault);
// Text `id` of group "MenuCmdID" of the menu string file.
QString menuText(std::uint32_t id, const QString &englishDefault);
int messageBox(const QString &message, std::uint32_t style = 0, QWidget *owner = nullptr);
void showError(HRESULT hr, QWidget *owner = nullptr);
// An icon of the icon library by resource name, small size (3).
QIcon namedIcon(const QString &resourceName, int use = 3);
// The vault's second (default) data-access manager; null when the vault is
// not logged in.
SpMgr *spMgr(VaultInfo *vault);
// The folder the program's libraries are installed in, with a trailing
// separator.
QString installFolder();

} // namespace pillaret
