/*
 * Fetches the tree's translated texts and shows its message boxes. Callers hand in an English
 * default with each string id. The two error forms differ only in the cause they choose, the
 * general text of the code or the description the failed call left behind. Both then join it to
 * the caller's text and go through the same prompter, which tests can script.
 */
#include "admin/servertree/treetext.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/errcode.h"

#include "platform/com.h"

namespace hs::tree {

QString tsText(std::uint32_t id, const QString &english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Helmstead"), english);
}

QString text(std::uint32_t id, const QString &section, const QString &file, const QString &english)
{
    return TSS_internal(id, section, file, english);
}

int messageBox(const QString &text, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(text, style, QString(), owner);
}

namespace {

void showWithCause(const QString &before, const QString &cause, std::uint32_t style)
{
    messageBox(before.isEmpty() ? cause : before + QLatin1Char('\n') + cause, style);
}

} // namespace

void showError(HRESULT hr, const QString &before, std::uint32_t style)
{
    showWithCause(before, ErrCode(hr).moGetText(), style);
}

void showErrorWithReason(HRESULT hr, const QString &before, std::uint32_t style)
{
    // The failed call's own description names the reason (the system's text
    // for a refused connection, say); the code's general text would only
    // repeat the message above it.
    QString reason;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        BStr description;
        if (SUCCEEDED(info->GetDescription(&description)))
            reason = QString(description).trimmed();
    }
    showWithCause(before, reason.isEmpty() ? ErrCode(hr).moGetText() : reason, style);
}

QString normaliseServerName(const QString &name)
{
    // Writing the first character below needs a text that is not empty. "FILE-Server" becomes
    // "File-server".
    if (name.isEmpty())
        return name;
    QString out = name.toLower();
    out[0] = out[0].toUpper();
    return out;
}

} // namespace hs::tree
