/*
 * Gives the add-in dialogs their texts, message boxes, icon and data-access managers, and makes
 * logged-in vault client objects. The text helpers look up the same group and differ in the string
 * file they read. An error travels from HRESULT to text to a message box that the prompter shows.
 * The login function creates, runs and logs in a COM object, and hands it out once these steps
 * have succeeded.
 */
#include "modules/addins/plcommon.h"

#include "outside/vaultclient/vonkvault.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/errlog.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

namespace plugwell {

namespace {
const QString kTs = QStringLiteral("TS");
} // namespace

QString text(std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, kTs, QStringLiteral("Plugwell"), englishDefault);
}

QString fileText(const QString &file, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, kTs, file, englishDefault);
}

QString errorText(HRESULT hr) { return ErrCode(hr).moGetText(); }

int messageBox(const QString &message, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(message, style, QString(), owner);
}

void showError(HRESULT hr, QWidget *owner) { messageBox(errorText(hr), MB_ICONERROR, owner); }

QIcon addInIcon()
{
    // Loaded on the first call and kept, so later calls return copies of the same icon, at the
    // size picked for the DPI of that first call.
    static const QIcon icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_ADDIN"), 3).icon();
    return icon;
}

SpMgr *spMgr(VaultInfo *vault, int index)
{
    // A null vault and one that is not logged in both give null, so callers have to test the
    // result. The index is passed on unchecked.
    return vault && vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(index) : nullptr;
}

void logNote(const QString &text, const QString &function) { gErrLog().mbAddInformation(text, function); }

} // namespace plugwell

namespace plugwell {

HRESULT loginVaultObject(VaultInfo *vault, ComPtr<IUnknown> &object)
{
    // Cleared before the first check so that each failure return, the one for a null vault
    // included, leaves the caller with null instead of an earlier object.
    object = ComPtr<IUnknown>();
    if (!vault)
        return E_POINTER;
    ComPtr<IUnknown> made;
    HRESULT hr = CoCreateInstance(vonk::CLSID_VonkVault, nullptr, CLSCTX_ALL, IUnknown::iid, made.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(made.get());
    // The vault's archive server and database are known from the program's
    // own login, so the vault object needs no local view of the vault on
    // this computer to find them; a vault known without them is looked up
    // in the local view.
    const bool placed = !vault->m_archiveServer.isEmpty() && vault->m_archivePort > 0 && vault->m_archivePort <= 0xFFFF
        && !vault->m_databaseName.isEmpty();
    // The port test above keeps the 16-bit cast lossless: 70000 would otherwise arrive as 4464.
    if (SUCCEEDED(hr) && placed) {
        ComPtr<IVonkPlacedLogin> login;
        hr = made.as(login);
        if (SUCCEEDED(hr))
            hr = login->Login(vonk::privateLoginAccessString(), vault->m_userName, vault->m_userPassword,
                              vault->m_vaultName, vault->m_archiveServer, std::uint16_t(vault->m_archivePort),
                              vault->m_databaseServer, vault->m_databaseName);
    } else if (SUCCEEDED(hr)) {
        ComPtr<IVonkPrivateLogin> login;
        hr = made.as(login);
        if (SUCCEEDED(hr))
            hr = login->Login(vonk::privateLoginAccessString(), vault->m_userName, vault->m_userPassword,
                              vault->m_vaultName);
    }
    // Handed over after the login, so on failure the local pointer releases the half-made object.
    if (SUCCEEDED(hr))
        object = made;
    return hr;
}

} // namespace plugwell
