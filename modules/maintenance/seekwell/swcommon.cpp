/*
 * Supplies the module's texts and turns a ComError into a single message box for both the opening
 * and the saving of the settings dialog.
 */
#include "modules/maintenance/seekwell/swcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

namespace seekwell {

QString tss(unsigned id, const char16_t *englishDefault)
{
    return TSS_internal(id, QStringLiteral("TS"), QString::fromUtf16(kStringFile), QString::fromUtf16(englishDefault));
}

QString caption() { return goGetProductName(QStringLiteral("Tarnwick Zef")); }

int windowsVersionClass() { return -1; }

void showError(const ComError &error, bool saving, QWidget *owner)
{
    const HRESULT hr = error.error();
    // Cancelling the login reaches this point as an error like the others, but the user needs no
    // message about a step they ended themselves.
    if (hr == E_VONK_CANCELLED_BY_USER)
        return;
    const QString status = ErrCode(hr).moGetText();
    QString text;
    if (hr == E_VONK_SERVER_NOT_FOUND) {
        text = tss(14, u"Could not connect to the Velmora Database Server.\nPlease make sure it is started.");
    } else if (hr == REGDB_E_CLASSNOTREG && windowsVersionClass() >= 5) {
        text = tss(19,
                   u"The Operating System on Index Server does not support Indexing service. Please use "
                   u"Database Server Search.");
    } else if (!saving || hr == REGDB_E_CLASSNOTREG) {
        // With description D and status S, a failed opening shows D, a blank line and then Error
        // description: S, while an ordinary failed save shows S with D on the next line.
        text =
            error.description() + QStringLiteral("\n\n") + tss(15, u"Error description:") + QLatin1Char(' ') + status;
    } else {
        text = status + QLatin1Char('\n') + error.description();
    }
    alertpane::prompter().messageBox(text, MB_ICONERROR, caption(), owner);
}

} // namespace seekwell
