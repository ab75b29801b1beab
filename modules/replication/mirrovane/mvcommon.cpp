/*
 * Gives the replication module its texts, warning boxes, COM error throwing and wizard pictures.
 * Failures are raised as ComError by gvThrowIfFailed, and gvShowComErrorMessage unpacks such an
 * error for the common warning box. The text helpers name their string section on each call, while
 * SectionScope sets the default section for code that names none.
 */
#include "modules/replication/mirrovane/mvcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include <QImage>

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

QImage goLoadResourceBitmap(int id)
{
    Registry root;
    if (!root.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_QUERY_VALUE, false))
        root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_QUERY_VALUE, false);
    // An unreadable or overlong location counts as none, which leads to the program folder below.
    QString folder;
    // The value is a narrow text of at most 260 bytes.
    if (!root.mbGetString(QStringLiteral("Location"), folder) || folder.toLocal8Bit().size() >= 260)
        folder.clear();
    if (folder.isEmpty())
        folder = hs::programFolder();
    hs::DynLib library;
    if (!library.load(hs::withTrailingSeparator(folder, QLatin1Char('/')) + QStringLiteral("Faultbook.dll")))
        return QImage();
    using Fn = int (*)(int kind, int id, int size, const unsigned char **data, int *length);
    const Fn resource = library.resolveAs<Fn>("faultbookResource");
    const unsigned char *data = nullptr;
    int length = 0;
    // The library's function answers 0 on success; the pointer and length are checked as well
    // before the bytes are decoded.
    if (!resource || resource(2, id, 0, &data, &length) != 0 || !data || length <= 0)
        return QImage();
    // Copied before the library goes.
    return QImage::fromData(data, length).copy();
}

int giGetWelcomeBitmapID(int smallIconWidth)
{
    // The widths are tested from the largest down, so a width gets the highest step it reaches: 32
    // gives 220, while 31 falls through to 219.
    if (smallIconWidth >= 40)
        return 221;
    if (smallIconWidth >= 32)
        return 220;
    if (smallIconWidth >= 24)
        return 219;
    if (smallIconWidth >= 20)
        return 218;
    return 214;
}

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

// Success codes other than S_OK, such as S_FALSE, also return without throwing. Pending error
// information wins over the description passed in.
void gvThrowIfFailed(HRESULT hr, const QString &description)
{
    if (SUCCEEDED(hr))
        return;
    IErrorInfo *info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        ComPtr<IErrorInfo> held;
        // GetErrorInfo hands over a reference and clears the thread's error object, so the pointer
        // is attached without counting it again.
        held.attach(info);
        throw ComError(hr, held);
    }
    throw ComError(hr, description.isEmpty() ? messageText(hr) : description);
}

// Push and pop must stay paired, so the scope belongs on the stack, where the destructor also runs
// on early returns and exceptions.
SectionScope::SectionScope() { gvPushDefaultFile(kSection); }

SectionScope::~SectionScope() { gvPopDefaultFile(); }

} // namespace mirrovane
