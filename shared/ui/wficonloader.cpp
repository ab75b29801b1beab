#include "shared/ui/wficonloader.h"

#include "outside/glyphery/glyphery.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/infra/settings.h"

#include <mutex>
#include <utility>

namespace {

// One bound export: the library stays loaded while the pointer is kept.
// Binding happens on the user-interface thread; the lock only keeps a test
// reset and a late call from meeting half-way.
// The library is never closed by a destructor: a module's statics are
// destroyed while the module is being unloaded (or at the program's end), and
// closing the icon library from there can take the module itself away under
// the running destructor, as the loader keeps a module loaded for a library
// that bound symbols from it. The program's end frees the handle; tests free
// it through resetIconLibraryBindings().
struct Binding
{
    explicit Binding(const char *exportName) : name(exportName) {}
    const char *name;
    void *fn = nullptr;
    // The library's bare handle: no object on the heap, so a module unloaded
    // with its statics leaves nothing behind but the loader's reference.
    void *handle = nullptr;
};

std::mutex g_bindLock;
Binding g_iconImpl {glyphery::kLoadWfIconImpl};
Binding g_pngImageImpl {glyphery::kLoadWfPNGImageImpl};
Binding g_pngIconImpl {glyphery::kLoadWfPNGImageIconImpl};
Binding g_pngIconAsPerDpi {glyphery::kLoadWFPngImageIconAsPerDPI};
Binding g_pngImageAsPerDpi {glyphery::kLoadWFPNGImageAsPerDPI};
Binding g_bitmap {glyphery::kLoadBitmapResource};
Binding g_sound {glyphery::kLoadSoundResource};

template <typename Fn> Fn bound(Binding &b)
{
    std::lock_guard<std::mutex> lock(g_bindLock);
    if (!b.fn) {
        hs::DynLib lib;
        if (!lib.load(goGetGlypheryDllPath()))
            return nullptr;
        void *fn = lib.resolve(b.name);
        if (!fn)
            return nullptr; // the library is freed again; the next call tries anew
        hs::DynLib::closeHandle(std::exchange(b.handle, lib.release()));
        b.fn = fn;
    }
    return reinterpret_cast<Fn>(b.fn);
}

// Longest folder name read from "Location".
constexpr int kMaxLocation = 260;

QString readLocation()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, hs::productRootKey(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return QString();
    DWORD type = 0;
    QByteArray data;
    const LONG rc = RegQueryValueEx(key, QStringLiteral("Location"), &type, &data);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return QString();
    const QString location = hs::fromUtf16Le(data, true);
    return location.size() <= kMaxLocation ? location : QString();
}

} // namespace

void hs::ui::resetIconLibraryBindings()
{
    std::lock_guard<std::mutex> lock(g_bindLock);
    for (Binding *b :
         {&g_iconImpl, &g_pngImageImpl, &g_pngIconImpl, &g_pngIconAsPerDpi, &g_pngImageAsPerDpi, &g_bitmap, &g_sound}) {
        b->fn = nullptr;
        hs::DynLib::closeHandle(std::exchange(b->handle, nullptr));
    }
}

QString goGetGlypheryDllPath()
{
    QString folder = readLocation();
    if (folder.isEmpty())
        folder = hs::programFolder();
    // "Location" may end in either separator; the loader accepts both.
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Glyphery.dll");
}

hs::IconHandle ghLoadWfPNGImageIcon(WfIconID id, unsigned flags, unsigned a, unsigned b)
{
    const auto fn = bound<GhLoadWfPNGImageIconImplFn>(g_pngIconImpl);
    return fn ? hs::IconHandle::adopt(fn(id, flags, a, b)) : hs::IconHandle();
}

hs::IconHandle ghLoadWfIcon(WfIconID id, unsigned type, unsigned flags, unsigned width, int height)
{
    if (isWfPngId(id)) {
        if (type == 1)
            return ghLoadWfPNGImageIcon(id, flags, 0, 0);
        const auto fn = bound<GhLoadWfPNGImageImplFn>(g_pngImageImpl);
        return fn ? hs::IconHandle::adopt(fn(id, flags, 0, 0)) : hs::IconHandle();
    }
    const auto fn = bound<GhLoadWfIconImplFn>(g_iconImpl);
    return fn ? hs::IconHandle::adopt(fn(id, type, flags, width, height)) : hs::IconHandle();
}

hs::IconHandle ghLoadWfPngIconAsPerDPI(const QString &resourceName, unsigned imageUse)
{
    const auto fn = bound<GhLoadWFPngImageIconAsPerDPIFn>(g_pngIconAsPerDpi);
    return fn ? hs::IconHandle::adopt(fn(reinterpret_cast<const char16_t *>(resourceName.utf16()), imageUse))
              : hs::IconHandle();
}

hs::IconHandle ghLoadWfPngImageAsPerDPI(const QString &resourceName, unsigned imageUse)
{
    const auto fn = bound<GhLoadWFPNGImageAsPerDPIFn>(g_pngImageAsPerDpi);
    return fn ? hs::IconHandle::adopt(fn(reinterpret_cast<const char16_t *>(resourceName.utf16()), imageUse))
              : hs::IconHandle();
}

hs::IconHandle ghLoadWfBitmapResource(int id)
{
    const auto fn = bound<GlyLoadBitmapResourceFn>(g_bitmap);
    return fn ? hs::IconHandle::adopt(fn(id)) : hs::IconHandle();
}

QByteArray ghLoadWfSoundResource(int id)
{
    const auto fn = bound<GlyLoadSoundResourceFn>(g_sound);
    if (!fn)
        return QByteArray();
    QByteArray *bytes = fn(id);
    if (!bytes)
        return QByteArray();
    QByteArray out = std::move(*bytes);
    delete bytes;
    return out;
}
