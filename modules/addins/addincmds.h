#pragma once
// What the add-in module asks of an add-in's own code: the command manager
// that hears which command kinds an add-in wants to be told of, the notice
// an add-in gets before it is removed from a vault, and the texts of the
// menu commands add-ins declare (marked texts are translated).

#include "outside/vaultclient/addinkit.h"

#include <QString>

class QWidget;
struct AddInData;

namespace plugwell {

// The command manager handed to an add-in's information call for the
// uninstall notice: it accepts what the add-in registers and remembers only
// whether it asked for the removal notice (kind 24).
class CmdMgr final : public ComObject<IVonkCmdMgr6>
{
public:
    HRESULT AddCmd(std::int32_t, const BStr &, std::int32_t, const BStr &) override { return S_OK; }
    HRESULT AddHook(std::int32_t kind) override
    {
        if (kind == vonk::kCmdUninstall)
            m_hookedUninstall = true;
        return S_OK;
    }
    HRESULT AddCmdEx(std::int32_t, const BStr &, std::int32_t, const BStr &, std::int32_t) override { return S_OK; }
    bool mbHookedUninstall() const { return m_hookedUninstall; }

private:
    bool m_hookedUninstall = false;
};

// Tells the add-in of the record that it is about to be removed, when it
// asked for that: its object is made by the logged-in vault object `vault`
// (IVonkVaultAddIns) from the package the vault stores. Every failure on the
// way ends the notice silently; the removal goes on whatever the add-in does.
void gvSendUninstallNotice(const AddInData &record, IUnknown *vault, QWidget *window);

// Whether texts marked for translation are translated: the machine value
// "TranslateVxp" under the product key (missing: on; 0: off), read at most
// once in 5 seconds.
bool gbTranslateVxpTexts();
// A command text as it is shown: a text "§(<id>,<group>,<section>)<default>"
// becomes the translated string when the switch is on; every other text,
// and every text while the switch is off, stays as it is.
QString moShownCommandText(const QString &text);
// The rule itself, with the switch given.
QString moShownCommandText(const QString &text, bool translate);

} // namespace plugwell
