/*
 * Raises COM errors through hs::com and fetches icons and bitmaps from a resource library that is
 * loaded on first use. icon() and bitmap() both go through resource(), which asks mhGetInstance()
 * for the library and then calls its exported function.
 */
#include "shared/infra/comerrors.h"

#include "platform/paths.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"

void gvThrowComError(HRESULT hr, const QString &description) { hs::com::throwComError(hr, description); }

VonkRes::VonkRes() = default;

VonkRes::~VonkRes() = default;

QString VonkRes::libraryPath()
{
    Registry root;
    // The machine's key wins; the user's is opened only when the machine's cannot be, not when it
    // merely lacks the value.
    if (!root.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_QUERY_VALUE, false))
        root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_QUERY_VALUE, false);
    QString folder;
    // The value is an 8-bit text of at most 260 bytes; a longer one counts as missing.
    QString location;
    if (root.mbGetString(QStringLiteral("Location"), location) && location.toLocal8Bit().size() < 260)
        folder = location;
    if (folder.isEmpty())
        folder = hs::programFolder();
    return hs::withTrailingSeparator(folder, QLatin1Char('/')) + QStringLiteral("Faultbook.dll");
}

hs::DynLib *VonkRes::mhGetInstance()
{
    if (m_instance)
        return m_instance.get();
    auto lib = std::make_unique<hs::DynLib>();
    if (!lib->load(libraryPath()))
        return nullptr;
    m_instance = std::move(lib);
    return m_instance.get();
}

QByteArray VonkRes::resource(int kind, int id, int size)
{
    hs::DynLib *lib = mhGetInstance();
    if (!lib)
        return QByteArray();
    using Fn = int (*)(int kind, int id, int size, const unsigned char **data, int *length);
    const Fn fn = lib->resolveAs<Fn>("faultbookResource");
    if (!fn)
        return QByteArray();
    const unsigned char *data = nullptr;
    int length = 0;
    if (fn(kind, id, size, &data, &length) != 0 || !data || length <= 0)
        return QByteArray();
    // The bytes are copied, so the result does not depend on the library's own buffer.
    return QByteArray(reinterpret_cast<const char *>(data), length);
}

// Kind 1 selects icons and kind 2 bitmaps, which pass 0 as size.
QByteArray VonkRes::icon(int id, int size) { return resource(1, id, size); }

QByteArray VonkRes::bitmap(int id) { return resource(2, id, 0); }
