#include "modules/replication/mirrovane/mvcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "shared/infra/errcode.h"

namespace mirrovane {

QString text(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), kSection, QString::fromUtf8(english));
}

QString textOf(const char *section, std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QString::fromLatin1(section), QString::fromUtf8(english));
}

QString messageText(HRESULT hr) { return ErrCode(hr).moGetText(); }

void gvShowErrorMessage(const QString &text, HRESULT, const QString &description)
{
    QString box;
    if (!text.isEmpty())
        box = text + QStringLiteral("\n\n");
    if (!description.isEmpty())
        box += QLatin1Char('\n') + textOf("Hostwarden", 26, "Error Description:") + QLatin1Char(' ') + description;
    alertpane::prompter().messageBox(box, MB_OK | MB_ICONWARNING);
}

void gvShowComErrorMessage(const QString &text, const ComError &error)
{
    gvShowErrorMessage(text, error.error(), error.description());
}

void gvThrowIfFailed(HRESULT hr, const QString &description)
{
    if (SUCCEEDED(hr))
        return;
    IErrorInfo *info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        ComPtr<IErrorInfo> held;
        held.attach(info);
        throw ComError(hr, held);
    }
    throw ComError(hr, description.isEmpty() ? messageText(hr) : description);
}

SectionScope::SectionScope() { gvPushDefaultFile(kSection); }

SectionScope::~SectionScope() { gvPopDefaultFile(); }

} // namespace mirrovane
