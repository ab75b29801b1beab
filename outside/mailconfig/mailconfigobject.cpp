// The mail configuration editor object and the library's class object.

#include "outside/mailconfig/mailconfig.h"
#include "outside/mailconfig/mailconfigdlg.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmessage.h"
#include "outside/querion/spmgr.h"

#include "platform/hresult_codes.h"

// Gives the entry point an unmangled name and default visibility, so that it can be looked up by
// name in the loaded library.
#define MAILCONFIG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Connect must succeed before Edit; the session it opens is kept in m_mgr and serves later Edit
// calls until the next Connect or destruction.
class MailConfigEditor final : public ComObject<IMailConfigEditor, IRunnableObject>
{
public:
    ~MailConfigEditor() override
    {
        if (m_mgr)
            m_mgr->Release();
    }

    HRESULT Run() override { return S_OK; }

    HRESULT Connect(const BStr &dbServer, const BStr &database, const BStr &sqlLogin, const BStr &sqlPassword) override
    {
        // A repeated Connect drops the old session first, so if the new one fails the editor is
        // left unconnected.
        if (m_mgr) {
            m_mgr->Release();
            m_mgr = nullptr;
        }
        // A session of the database login: the editor acts for the user
        // named in Edit, whom the administration already checked.
        SpConnectInfo info;
        info.moServer = dbServer.toString();
        info.moDatabase = database.toString();
        info.moLogin = sqlLogin.toString();
        info.moPassword = sqlPassword.toString();
        auto *mgr = new SpMgr;
        mgr->AddRef();
        // The manager is held in a local until the session is up; on failure its one reference is
        // released and m_mgr stays null.
        const HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
        info.moPassword = QString(32, QChar(0));
        if (FAILED(hr)) {
            mgr->Release();
            return hs::com::setError(hr, QStringLiteral("Could not connect to the vault database."),
                                     QStringLiteral("Mailconfig"), IMailConfigEditor::iid);
        }
        m_mgr = mgr;
        return S_OK;
    }

    // Uses only the user id, the user's name and e-mail as sender defaults, and the vault name;
    // the unnamed parameters are ignored.
    HRESULT Edit(std::int32_t userId, const BStr &, const BStr &, std::int32_t, IUnknown *, const BStr &, const BStr &,
                 const BStr &userFullName, const BStr &userEmail, const BStr &vaultName, std::int32_t) override
    {
        // Null both before a successful Connect and when the manager yields no settings object.
        SpMessage *store = m_mgr ? m_mgr->mpoGetSp<SpMessage>() : nullptr;
        if (!store)
            return hs::com::setError(E_UNEXPECTED, QStringLiteral("The editor is not connected to a vault."),
                                     QStringLiteral("Mailconfig"), IMailConfigEditor::iid);
        mailconfig::MailConfigDlg dlg(store, userId, vaultName.toString());
        // Loading comes before the dialog is shown, so a read error reaches the caller without a
        // window appearing.
        const HRESULT hr = dlg.mhLoad(userFullName.toString(), userEmail.toString());
        if (FAILED(hr))
            return hs::com::setError(hr, SpMessage::moGetLastError(), QStringLiteral("Mailconfig"),
                                     IMailConfigEditor::iid);
        return alertpane::prompter().runModal(dlg) == QDialog::Accepted ? S_OK : S_FALSE;
    }

private:
    // Owned: holds one reference, or is null while unconnected.
    SpMgr *m_mgr = nullptr;
};

class EditorFactory final : public ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **ppv) override
    {
        return hs::com::factoryOf<MailConfigEditor>()(outer, iid, ppv);
    }
    // Keeps no lock count; the call just succeeds.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

MAILCONFIG_EXPORT HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The output is already null here, so a caller asking for another class gets a null pointer
    // with the error.
    if (clsid != kClsidMailConfigEditor)
        return CLASS_E_CLASSNOTAVAILABLE;
    return makeComObject<IClassFactory, EditorFactory>()->QueryInterface(iid, ppv);
}
