/*
 * Shows a message box through the installed prompter, and lets callers load that entry point from
 * a shared library at run time. The exported function translates the plain request into a custom
 * box and returns the prompter's answer; the binder finds the function by name and keeps its
 * library loaded.
 */
#include "outside/alertpane/alertpanebox.h"

#include "outside/alertpane/prompter.h"
#include "platform/dynlib.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>

extern "C" int giMessageBox(const AlertpaneRequest &request)
{
    alertpane::CustomBox box;
    box.text = request.text;
    box.caption = request.caption;
    box.icon = request.icon;
    for (const AlertpaneButton &b : request.buttons)
        box.buttons.append({b.label, b.resultId});
    box.defaultId = request.defaultId;
    box.helpLabel = request.helpLabel;
    box.helpText = request.helpText;
    // The help text may begin with the currency-sign marker of a title line.
    if (box.helpText.startsWith(QChar(0x00A4)))
        box.helpText.remove(0, 1);
    return alertpane::prompter().customBox(box, request.owner);
}

namespace alertpane {

PFN_giMessageBox bindMessageBox(const QString &folder, QString *error)
{
    static QMutex mutex;
    // Bound libraries stay loaded for the life of the program.
    static std::map<QString, std::unique_ptr<hs::DynLib>> bound;
    const QString path = folder.isEmpty() ? QStringLiteral("Alertpane.so") : folder + QStringLiteral("/Alertpane.so");
    // Held through lookup, loading and storing, so two threads asking for the same path cannot
    // both load it.
    QMutexLocker lock(&mutex);
    auto it = bound.find(path);
    if (it == bound.end()) {
        auto lib = std::make_unique<hs::DynLib>();
        // A failed load is not stored, so a later call with the same path tries again.
        if (!lib->load(path)) {
            if (error)
                *error = QStringLiteral("Cannot load ") + path;
            return nullptr;
        }
        auto fn = lib->resolveAs<PFN_giMessageBox>("giMessageBox");
        if (!fn) {
            if (error)
                *error = QStringLiteral("Cannot find proc in ") + path;
            return nullptr; // the library is freed with `lib`
        }
        // Stored once the function is known to exist; the map then owns the library, which keeps
        // the returned pointer valid after this call.
        it = bound.emplace(path, std::move(lib)).first;
    }
    return it->second->resolveAs<PFN_giMessageBox>("giMessageBox");
}

} // namespace alertpane
