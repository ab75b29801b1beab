#include "modules/addins/plcommon.h"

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
    static const QIcon icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_ADDIN"), 3).icon();
    return icon;
}

SpMgr *spMgr(VaultInfo *vault, int index)
{
    return vault && vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(index) : nullptr;
}

void logNote(const QString &text, const QString &function) { gErrLog().mbAddEntry(text, S_OK, function); }

} // namespace plugwell
