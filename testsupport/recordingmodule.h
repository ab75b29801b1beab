#pragma once
// The recording fake module's control block, shared with the tests that load
// it (same process). The module "RecordingModule.so" handles users (0),
// groups (1) and workflows (3): it keeps a small in-memory vault of objects
// per kind and name, records every call of its item type and of
// ghSetupVault in order, and answers as the test scripts it.
//
// Bind it with `recording::control(dynlib)` or from the module list through
// the program's proc lookup ("gpRecordingControl").

#include "platform/hresult.h"
#include "shared/adminbase/objectfile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace recording {

struct StoredObject
{
    QByteArray data;
    QList<ObjectFileDependency> dependencies;
};

struct Control
{
    // Every call in order: "canImport 1 Designers", "export 1 Designers",
    // "import 1 Designers", "action 1 Designers", "merge 1 Designers",
    // "setupVault Demo".
    QStringList calls;
    // The module's vault, keyed by key(kind, name).
    QHash<QString, StoredObject> vault;
    // Scripted failures, keyed by "<call> <kind> <name>" as recorded (for
    // example "import 3 Review" or "export 1 Designers"); ghSetupVault's by
    // "setupVault".
    QHash<QString, HRESULT> failures;
    // What meGetImportAction answers.
    int importAction = 0;
    // Objects the import stores under another name, keyed by key(kind,
    // name): that name (reported through the item, as a renaming type does).
    QHash<QString, QString> renames;

    static QString key(ObjectFileItemTypeID kind, const QString &name)
    {
        return QString::number(kind) + QLatin1Char(':') + name.toLower();
    }
    void put(ObjectFileItemTypeID kind, const QString &name, const QByteArray &data,
             const QList<ObjectFileDependency> &dependencies = {})
    {
        vault.insert(key(kind, name), StoredObject {data, dependencies});
    }
    void reset()
    {
        calls.clear();
        vault.clear();
        failures.clear();
        importAction = 0;
        renames.clear();
    }
};

using PFN_gpRecordingControl = Control *(*)();
inline constexpr char kControlExport[] = "gpRecordingControl";

} // namespace recording
