// vonkprobe: opens one library in a process of its own and prints its add-in
// manifest as one JSON line, so a library that crashes or hangs while it is
// loaded takes down only this process. Exit status 0 with the manifest,
// kProbeNotAnAddIn when the library does not load or is not an add-in (the
// reason on standard error), 2 for a wrong command line. Any other end (a
// signal, or a library that ends the process itself) means the library
// failed while it was loaded.

#include "outside/vaultclient/addinkit.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vonkprobe <library>\n");
        return 2;
    }
    void *handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return vonk::kProbeNotAnAddIn;
    }
    auto manifestFn = reinterpret_cast<PFN_VonkGetAddInManifest>(::dlsym(handle, vonk::kManifestSymbol));
    auto factory = ::dlsym(handle, vonk::kFactorySymbol);
    if (!manifestFn || !factory) {
        std::fprintf(stderr, "The library is not an add-in.\n");
        return vonk::kProbeNotAnAddIn;
    }
    const VonkAddInManifest *m = manifestFn();
    if (!m || m->mlSize < sizeof(VonkAddInManifest) || !m->mzName || m->mlClassCount < 1 || m->mlClassCount > 64
        || !m->mpClassIds) {
        std::fprintf(stderr, "The add-in's manifest is not valid.\n");
        return vonk::kProbeNotAnAddIn;
    }
    QJsonArray classes;
    for (int i = 0; i < m->mlClassCount; ++i)
        classes.append(m->mpClassIds[i].toString());
    QJsonObject out;
    out.insert(QStringLiteral("name"), QString::fromUtf16(m->mzName));
    out.insert(QStringLiteral("version"), m->mlVersion);
    out.insert(QStringLiteral("classIds"), classes);
    out.insert(QStringLiteral("kinds"), qint64(m->mlKinds));
    const QByteArray line = QJsonDocument(out).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
