#pragma once
// Small services the definition modules share: texts of a module's string
// file, message boxes through the prompter, the error text of an HRESULT,
// icons of the icon library, the vault's data-access manager and the popup
// menus of their nodes.

#include "platform/hresult.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <cstdint>

class QPoint;
class QWidget;
class SpMgr;
class VaultInfo;

namespace defs {

// Text `id` of section "TS" of a string file (a module's name).
QString text(const QString &file, std::uint32_t id, const QString &englishDefault);
QString errorText(HRESULT hr);
int messageBox(const QString &message, std::uint32_t style = 0, QWidget *owner = nullptr);
// The error text of `hr` in a box with an OK button.
void showError(HRESULT hr, QWidget *owner = nullptr);
// An icon of the icon library by resource name, small size (3) or large (4);
// loaded once per name and size.
QIcon namedIcon(const QString &resourceName, int use = 3);
// The vault's second (default) data-access manager; null when the vault is
// not logged in.
SpMgr *spMgr(VaultInfo *vault);

// One item of a node's popup menu.
struct MenuItem
{
    int command = 0;
    QString text;
    bool enabled = true;
    bool isDefault = false;
};
// Shows the items as a popup menu at `at`; the chosen command, or 0.
int trackMenu(const QList<MenuItem> &items, QWidget *parent, const QPoint &at);

} // namespace defs
