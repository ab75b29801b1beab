// vonkprobe: opens one library in a process of its own and tells what it
// is, so a library that crashes, hangs or ends the process while it is
// loaded takes down only this process.
//
//   vonkprobe --report-fd <fd> <library>
//
// The answer goes as one JSON object over the private descriptor the caller
// handed down (never over standard output, where the library may print what
// it likes), and the probe then ends with status 0 at once, without running
// the library's exit code:
//   {"addIn": true, name, version, classIds, kinds, company, description,
//    commands: [{id, menuText, statusText, flags}]}
//   {"addIn": false, "module": <bool: a library with the add-in factory>,
//    "reason": text}
//   {"addIn": false, "invalid": true, "reason": text}   a lying manifest
// No answer, or any other end, means that the library failed while it was
// loaded. Status 2 is a wrong command line.

#include "outside/vaultclient/addinkit.h"
#include "platform/toolargs.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

int g_reportFd = -1;

[[noreturn]] void answer(const QJsonObject &o)
{
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(g_reportFd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(4);
        p += n;
        left -= n;
    }
    ::close(g_reportFd);
    // The library's destructors and exit handlers are not run: what it does
    // after the answer cannot change it.
    ::_exit(0);
}

[[noreturn]] void notAnAddIn(bool module, const char *reason)
{
    answer({{QStringLiteral("addIn"), false},
            {QStringLiteral("module"), module},
            {QStringLiteral("reason"), QString::fromUtf8(reason)}});
}

[[noreturn]] void invalid(const QString &reason)
{
    answer({{QStringLiteral("addIn"), false}, {QStringLiteral("invalid"), true}, {QStringLiteral("reason"), reason}});
}

// The readable memory of the library's own image (its loaded segments), so
// that nothing the manifest points to is read outside what the library holds.
struct Segment
{
    std::uintptr_t begin;
    std::uintptr_t end;
    bool exec;
};

struct Image
{
    const link_map *map = nullptr;
    QList<Segment> segments;
};

int collectSegments(dl_phdr_info *info, size_t, void *data)
{
    auto *image = static_cast<Image *>(data);
    if (info->dlpi_addr != image->map->l_addr || !info->dlpi_name || !image->map->l_name
        || std::strcmp(info->dlpi_name, image->map->l_name) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_R))
            image->segments.append({std::uintptr_t(info->dlpi_addr + ph.p_vaddr),
                                    std::uintptr_t(info->dlpi_addr + ph.p_vaddr + ph.p_memsz),
                                    (ph.p_flags & PF_X) != 0});
    }
    return 1;
}

// The number of bytes readable from p to the end of its segment of the
// image (0 when p is not in it).
std::uintptr_t roomAt(const Image &image, const void *p, bool code = false)
{
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    for (const Segment &s : image.segments)
        if (a >= s.begin && a < s.end && (!code || s.exec))
            return s.end - a;
    return 0;
}

// A recording command manager: what the add-in offers when it is asked.
class Commands final : public ComObject<IVonkCmdMgr6>
{
public:
    HRESULT AddCmd(std::int32_t id, const BStr &menuText, std::int32_t flags, const BStr &statusText) override
    {
        if (list.size() < 256)
            list.append(QJsonObject {{QStringLiteral("id"), id},
                                     {QStringLiteral("menuText"), menuText.toString().left(1024)},
                                     {QStringLiteral("statusText"), statusText.toString().left(1024)},
                                     {QStringLiteral("flags"), flags}});
        return S_OK;
    }
    HRESULT AddHook(std::int32_t) override { return S_OK; }
    HRESULT AddCmdEx(std::int32_t id, const BStr &menuText, std::int32_t flags, const BStr &statusText,
                     std::int32_t) override
    {
        return AddCmd(id, menuText, flags, statusText);
    }
    QJsonArray list;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--report-fd") != 0) {
        if (const auto status = hs::answerHelpOrVersion(
                2, argv, "vonkprobe",
                "usage: vonkprobe --report-fd <fd> <library>\n"
                "Opens the library in a process of its own and writes what it is (one JSON object)\n"
                "to the descriptor fd. The add-in manager starts it.\n"))
            return *status;
        if (std::strncmp(argv[1], "--", 2) == 0)
            return hs::refuseUnknownOption("vonkprobe", argv[1]);
    }
    if (argc != 4 || std::strcmp(argv[1], "--report-fd") != 0) {
        std::fprintf(stderr, "usage: vonkprobe --report-fd <fd> <library>\n");
        return 2;
    }
    char *end = nullptr;
    const long fd = std::strtol(argv[2], &end, 10);
    if (!end || *end || fd < 3 || fd > 65535) {
        std::fprintf(stderr, "vonkprobe: bad report descriptor\n");
        return 2;
    }
    g_reportFd = int(fd);

    void *handle = ::dlopen(argv[3], RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        notAnAddIn(false, ::dlerror());
    Image image;
    link_map *map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        notAnAddIn(false, "The library's image cannot be found.");
    image.map = map;
    dl_iterate_phdr(collectSegments, &image);

    // Both functions must be the library's own: dlsym also finds them in
    // the libraries it depends on.
    void *factorySymbol = ::dlsym(handle, vonk::kFactorySymbol);
    if (!factorySymbol || !roomAt(image, factorySymbol, true))
        notAnAddIn(false, "The library has no add-in factory.");
    void *manifestSymbol = ::dlsym(handle, vonk::kManifestSymbol);
    if (!manifestSymbol || !roomAt(image, manifestSymbol, true))
        notAnAddIn(true, "The library has no add-in manifest.");
    auto factory = reinterpret_cast<PFN_VonkCreateAddIn>(factorySymbol);
    auto manifestFn = reinterpret_cast<PFN_VonkGetAddInManifest>(manifestSymbol);

    // The manifest, its name and its class ids must lie in the library's
    // image, and every count is bounded by what the image holds there.
    const VonkAddInManifest *m = manifestFn();
    if (!m || roomAt(image, m) < sizeof(VonkAddInManifest) || m->mlSize < sizeof(VonkAddInManifest))
        invalid(QStringLiteral("The add-in's manifest is not in the library."));
    constexpr std::uintptr_t kMaxNameUnits = 256;
    const std::uintptr_t nameRoom = roomAt(image, m->mzName) / sizeof(char16_t);
    std::uintptr_t nameLength = 0;
    while (nameLength < nameRoom && nameLength <= kMaxNameUnits && m->mzName[nameLength])
        ++nameLength;
    if (nameLength == 0 || nameLength >= nameRoom || nameLength > kMaxNameUnits)
        invalid(QStringLiteral("The add-in's name is not a text the library holds."));
    const std::uintptr_t classRoom = roomAt(image, m->mpClassIds) / sizeof(GUID);
    if (m->mlClassCount < 1 || m->mlClassCount > 64 || std::uintptr_t(m->mlClassCount) > classRoom)
        invalid(QStringLiteral("The add-in's manifest claims %1 class ids that the library does not hold.")
                    .arg(m->mlClassCount));

    // The factory must make an add-in of every class the manifest names: a
    // class id it does not know is a manifest that lies about its count.
    QJsonArray classes;
    ComPtr<IVonkAddIn5> first;
    for (int i = 0; i < m->mlClassCount; ++i) {
        const GUID id = m->mpClassIds[i];
        ComPtr<IVonkAddIn5> made;
        const HRESULT hr = id.isNull() ? CLASS_E_CLASSNOTAVAILABLE : factory(id, IVonkAddIn5::iid, made.putVoid());
        if (FAILED(hr) || !made)
            invalid(QStringLiteral("The add-in's manifest claims %1 class ids that the library does not make "
                                   "(number %2, %3, is not one).")
                        .arg(m->mlClassCount)
                        .arg(i + 1)
                        .arg(id.toString()));
        if (!first)
            first = made;
        classes.append(id.toString());
    }

    // What the add-in says about itself and the commands it offers.
    AddInInfo info;
    ComPtr<IVonkCmdMgr6> commands = makeComObject<IVonkCmdMgr6, Commands>();
    if (FAILED(first->GetInfo(&info, nullptr, commands.get())))
        notAnAddIn(true, "The add-in does not describe itself.");
    QJsonObject out;
    out.insert(QStringLiteral("addIn"), true);
    out.insert(QStringLiteral("name"), QString::fromUtf16(m->mzName, qsizetype(nameLength)));
    out.insert(QStringLiteral("version"), m->mlVersion);
    out.insert(QStringLiteral("classIds"), classes);
    out.insert(QStringLiteral("kinds"), qint64(m->mlKinds));
    out.insert(QStringLiteral("company"), info.moCompany.toString().left(1024));
    out.insert(QStringLiteral("description"), info.moDescription.toString().left(4096));
    out.insert(QStringLiteral("commands"), static_cast<Commands *>(commands.get())->list);
    answer(out);
}
