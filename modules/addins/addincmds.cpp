/*
 * Talks to an add-in's own code and prepares its menu texts for display. The uninstall notice
 * follows a chain of interfaces from the vault object to the add-in's object; each step needs the
 * one before it, so the first failure returns. The add-in gives its information first, since that
 * is where it registers hooks, and hears of the removal only if it hooked it. The text functions
 * stand apart: the short form fetches the cached switch and passes it to the form that parses.
 */
#include "modules/addins/addincmds.h"

#include "outside/querion/sptasks.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/settings.h"

#include <QRegularExpression>

#include <chrono>

namespace plugwell {

void gvSendUninstallNotice(const AddInData &record, IUnknown *vault, QWidget *window)
{
    ComPtr<IVonkVaultAddIns> addIns;
    if (!vault || FAILED(vault->QueryInterface(IVonkVaultAddIns::iid, addIns.putVoid())) || !addIns)
        return;
    ComPtr<IUnknown> object;
    if (FAILED(addIns->GetAddIn(std::int32_t(record.mlID), object.put())) || !object)
        return;
    ComPtr<IVonkAddIn5> addIn;
    if (FAILED(object.as(addIn)) || !addIn)
        return;
    // The manager lives for this notice only.
    ComPtr<IVonkCmdMgr6> manager = makeComObject<IVonkCmdMgr6, CmdMgr>();
    AddInInfo info;
    if (FAILED(addIn->GetInfo(&info, vault, manager.get())))
        return;
    if (!static_cast<CmdMgr *>(manager.get())->mbHookedUninstall())
        return;
    AddInCmdRecord command;
    command.mlType = vonk::kCmdUninstall;
    command.mpWindow = window;
    command.mpVault = vault;
    ArrayValue data;
    addIn->RunCommand(&command, &data);
}

bool gbTranslateVxpTexts()
{
    using Clock = std::chrono::steady_clock;
    static int remembered = -1; // -1 not read yet, else 0 or 1
    static Clock::time_point readAt;
    const Clock::time_point now = Clock::now();
    // A reading 3000 ms old is reused; at 5000 ms the registry is read again.
    if (remembered >= 0 && std::chrono::abs(now - readAt) < std::chrono::milliseconds(5000))
        return remembered == 1;
    Registry key;
    DWORD value = 1;
    if (key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_READ, false))
        key.mbGetDword(QStringLiteral("TranslateVxp"), value);
    remembered = value != 0 ? 1 : 0;
    readAt = now;
    return remembered == 1;
}

QString moShownCommandText(const QString &text, bool translate)
{
    if (!translate)
        return text;
    // "§(" digits "," group "," section ")" default text
    static const QRegularExpression marked(QStringLiteral("^\\x{00A7}\\((\\d+),([^,]*),([^)]*)\\)(.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    // "§(12,TS,Tessary)Open" yields id 12, group TS, section Tessary and default text Open.
    const QRegularExpressionMatch m = marked.match(text);
    if (!m.hasMatch())
        return text;
    bool ok = false;
    const std::uint32_t id = m.captured(1).toUInt(&ok);
    // An id beyond 32 bits, such as 4294967296, matches the pattern but fails here, so the text is
    // shown unchanged.
    if (!ok)
        return text;
    return TSS_internal(id, m.captured(2), m.captured(3), m.captured(4));
}

QString moShownCommandText(const QString &text) { return moShownCommandText(text, gbTranslateVxpTexts()); }

} // namespace plugwell
