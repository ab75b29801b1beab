#pragma once
// The module manager: loads the module libraries named in the program's
// ".Modules" list, binds their exports, collects their export-file item
// types and file types, and answers the rest of the program's questions
// about modules (which nodes a vault has, which module opens a file, which
// menu extensions a node gets). Every call into the modules is made in list
// order. Lives on the user-interface thread.

#include "shared/adminbase/plugin.h"

#include "platform/dynlib.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

class IAdminServices;
class ImageListXP;

class ModuleMgr
{
public:
    // Registration modes of mvLoad.
    enum RegMode : int { rmRegister = 1, rmRemove = 3 };

    class AdmModule
    {
    public:
        AdmModule() = default;
        ~AdmModule(); // frees the file types, then the library
        AdmModule(const AdmModule &) = delete;
        AdmModule &operator=(const AdmModule &) = delete;

        // Loads the library and binds its exports; false (after telling the
        // user) when it cannot be loaded or lacks gbGetVaultNodes. A module
        // with gvSetAdminServices gets the services before any other call.
        // With `problems`, the message (with the loader's reason) is added
        // there instead of being shown, so a caller loading many modules
        // shows them together.
        bool mbLoad(const QString &path, IAdminServices *services = nullptr, QStringList *problems = nullptr);
        // Registers (or with rmRemove, removes) the module's file types that
        // ask for it; a type without icon file gets the module's path.
        bool mbRegisterExtensions(int mode);

        PFN_gbGetNodes gbGetNodes = nullptr;
        PFN_gbGetVaultNodes gbGetVaultNodes = nullptr;
        PFN_gvGetObjectFileTypes gvGetObjectFileTypes = nullptr;
        PFN_gbOpenRegExtensionFile gbOpenRegExtensionFile = nullptr;
        QList<RegExtInfo> fileTypes;
        PFN_gpGetContextMenuExt gpGetContextMenuExt = nullptr;
        PFN_gbExtractExportFile gbExtractExportFile = nullptr;
        QString fileName; // as the list names it, after the last separator
        hs::DynLib library;
        QString path; // the path the library was loaded from (as listed)
    };

    // `programPath` is the program's own file (empty: the running program);
    // the list file and the module folder derive from it.
    explicit ModuleMgr(const QString &programPath = QString());
    ~ModuleMgr();

    ModuleMgr(const ModuleMgr &) = delete;
    ModuleMgr &operator=(const ModuleMgr &) = delete;

    // The program's services handed to every module loaded from now on
    // (not owned; must outlive the modules).
    void mvSetServices(IAdminServices *services) { m_services = services; }
    IAdminServices *mpoServices() const { return m_services; }

    // Registers or removes the export-file type and the program's launcher
    // (which opens export files on the desktop), drops every loaded module
    // and type, then loads the modules of the list in order.
    void mvLoad(int mode);

    void mvGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes);
    void mvGetNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes);
    // Appends the extension of every module that offers one (one reference each).
    void mvGetContextMenuExts(AdminNode *node, QList<ContextMenuExt *> &exts);
    bool mbOpenRegExtensionFile(const QString &path, AdminNode **node);
    bool mbExtractExportFile(const QString &path, ExportFileDocument *doc);
    // Every module's ghSetupVault in order; the last failure is the result.
    HRESULT mhSetupVault(VaultInfo &vault, const SetupData &setup);
    // A function of a loaded module found by its name: the file name with or
    // without ".so" / ".dll", without regard to case; null when the module
    // is not loaded or lacks the function.
    void *mpGetProcAddress(const QString &fileName, const char *function);
    template <typename Fn> Fn mpGetProc(const QString &fileName, const char *function)
    {
        return reinterpret_cast<Fn>(mpGetProcAddress(fileName, function));
    }
    // The base filter with one entry per importable file type inserted before
    // its last entry; the types' extensions go into `extensions` in lower case.
    QString moGetImportFilter(const QString &baseFilter, QSet<QString> &extensions) const;

    // The image list of the export-file item types, built on first use:
    // 0 and 1 the error picture, 2 the program's picture, then per kind of
    // the type map its object icon followed by its folder icon.
    ImageListXP *mpoGetTypeImageList();
    // The index of a kind's object icon in that list; -1 when the kind has
    // none (or the list was not built yet).
    std::int32_t miGetTypeImageIndex(ObjectFileItemTypeID kind) const;

    // The list file and the module folder (with its trailing separator).
    QString moListFilePath() const;
    QString moModuleFolder() const;

    const QList<AdmModule *> &modules() const { return m_modules; }
    // Kind -> item type; one reference per entry.
    const QMap<ObjectFileItemTypeID, ObjectFileItemType *> &typeMap() const { return m_typeMap; }

    // The extension of a path for the file-type look-up: from the first '.'
    // of the file name (after the last separator); empty when none.
    static QString moExtensionOf(const QString &path);

private:
    void mvClear();
    const AdmModule *mpoModuleForExtension(const QString &extension) const;

    QString m_programPath;
    IAdminServices *m_services = nullptr; // not owned
    QList<AdmModule *> m_modules; // owned, in load order
    QMap<ObjectFileItemTypeID, ObjectFileItemType *> m_typeMap;
    QMap<ObjectFileItemTypeID, std::int32_t> m_imageIndexMap;
    std::unique_ptr<ImageListXP> m_typeImages;
};
