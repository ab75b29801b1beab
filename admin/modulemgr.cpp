#include "admin/modulemgr.h"

#include "admin/regext.h"

#include "shared/adminbase/adminservices.h"

#include "shared/ui/imagelist.h"
#include "shared/ui/wficonloader.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "shared/infra/errlog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// A line of the list is read in pieces of at most this many characters; a
// longer line gives several entries.
constexpr qsizetype kLineBuffer = 259;

void tell(const QString &text) { alertpane::prompter().messageBox(text, MB_OK); }

qsizetype lastSeparator(const QString &path)
{
    return qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

QString fileNameOf(const QString &path) { return path.mid(lastSeparator(path) + 1); }

// The file named by a module list entry, taken relative to the module folder.
QString entryPath(const QString &folder, const QString &entry)
{
    QString name = entry;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder + name;
}

} // namespace

ModuleMgr::AdmModule::~AdmModule()
{
    fileTypes.clear();
    // The services go with the manager; a module that stays loaded (another
    // holder of the library) must not keep a pointer to them.
    if (library.isLoaded()) {
        if (auto setServices = library.resolveAs<PFN_gvSetAdminServices>(hs::exports::gvSetAdminServices))
            setServices(nullptr);
    }
    library.unload();
}

bool ModuleMgr::AdmModule::mbLoad(const QString &modulePath, IAdminServices *services, QStringList *problems)
{
    const auto report = [problems](const QString &text) {
        if (problems)
            problems->append(text);
        else
            tell(text);
    };
    fileName = fileNameOf(modulePath);
    path = modulePath;
    // The electrical-design module needs companion libraries that never
    // exist here: it is skipped without a message.
    if (hs::equalsNoCase(fileName, QStringLiteral("Sparknode.dll")))
        return false;
    // Every module of the list is loaded at start, and each makes thousands
    // of calls into the toolkit and the shared libraries, most of which a
    // session never reaches: they are bound at their first call, not all at
    // start. The modules are linked with every library they call (a link
    // with an unresolved function fails), and references to data are still
    // bound, and checked, at load.
    if (!library.load(modulePath, hs::DynLib::Binding::AtFirstCall)) {
        report(hs::format(QStringLiteral("Could not load the module '%s'."), modulePath) + QLatin1Char('\n')
               + library.loaderError());
        return false;
    }
    gbGetVaultNodes = library.resolveAs<PFN_gbGetVaultNodes>(hs::exports::gbGetVaultNodes);
    if (!gbGetVaultNodes) {
        report(hs::format(QStringLiteral("Could not find function gbGetVaultNodes in the module '%s'."), modulePath));
        library.unload();
        return false;
    }
    if (auto setServices = library.resolveAs<PFN_gvSetAdminServices>(hs::exports::gvSetAdminServices))
        setServices(services);
    gbGetNodes = library.resolveAs<PFN_gbGetNodes>(hs::exports::gbGetNodes);
    gvGetObjectFileTypes = library.resolveAs<PFN_gvGetObjectFileTypes>(hs::exports::gvGetObjectFileTypes);
    if (auto getExtensions = library.resolveAs<PFN_gvGetRegExtensions>(hs::exports::gvGetRegExtensions)) {
        getExtensions(fileTypes);
        if (!fileTypes.isEmpty())
            gbOpenRegExtensionFile = library.resolveAs<PFN_gbOpenRegExtensionFile>(hs::exports::gbOpenRegExtensionFile);
    }
    gpGetContextMenuExt = library.resolveAs<PFN_gpGetContextMenuExt>(hs::exports::gpGetContextMenuExt);
    gbExtractExportFile = library.resolveAs<PFN_gbExtractExportFile>(hs::exports::gbExtractExportFile);
    return true;
}

bool ModuleMgr::AdmModule::mbRegisterExtensions(int mode)
{
    for (RegExtInfo &type : fileTypes) {
        if (!(type.flags & RegExtInfo::rfRegister))
            continue;
        if (type.iconFile.isEmpty())
            type.iconFile = library.filePath().isEmpty() ? path : library.filePath();
        if (mode == rmRemove) {
            gbUnregisterFileType(type.extension, type.progId, true, true);
            continue;
        }
        RegExtRequest request;
        request.extension = type.extension;
        request.progId = type.progId;
        request.description = type.description;
        request.iconFile = type.iconFile;
        request.iconIndex = type.iconIndex;
        request.openArguments = QStringLiteral("\"%1\"");
        // The desktop is offered the type only when the module opens it.
        request.toDesktop = gbOpenRegExtensionFile != nullptr;
        if (!request.mbWrite())
            return false;
    }
    return true;
}

ModuleMgr::ModuleMgr(const QString &programPath) : m_programPath(programPath) {}

ModuleMgr::~ModuleMgr() { mvClear(); }

void ModuleMgr::mvClear()
{
    // Item types live in the module libraries: release them before the
    // libraries are freed.
    for (ObjectFileItemType *type : std::as_const(m_typeMap))
        type->Release();
    m_typeMap.clear();
    m_imageIndexMap.clear();
    m_typeImages.reset();
    qDeleteAll(m_modules);
    m_modules.clear();
}

QString ModuleMgr::moListFilePath() const
{
    QString program = m_programPath.isEmpty() ? RegExtRequest::moProgramPath() : m_programPath;
    const qsizetype point = program.lastIndexOf(QLatin1Char('.'));
    if (point > lastSeparator(program))
        program.truncate(point);
    return program + QStringLiteral(".Modules");
}

QString ModuleMgr::moModuleFolder() const
{
    const QString program = m_programPath.isEmpty() ? RegExtRequest::moProgramPath() : m_programPath;
    return program.left(lastSeparator(program) + 1);
}

void ModuleMgr::mvLoad(int mode)
{
    const QString programFolder = moModuleFolder();
    if (mode == rmRegister) {
        // The program opens export files itself: its launcher takes the file
        // and lists the type, and becomes the type's default application, so
        // that opening one in a file manager starts the program with it.
        const QString exportType = RegExtRequest::moMimeType(QStringLiteral("VelmoraExportFile"));
        RegExtRequest::mbWriteLauncher(m_programPath.isEmpty() ? RegExtRequest::moProgramPath() : m_programPath,
                                       {exportType});
        RegExtRequest request;
        request.extension = QStringLiteral(".vxp");
        request.progId = QStringLiteral("VelmoraExportFile");
        request.description = TSS_internal(75, QStringLiteral("TS"), QString(), QStringLiteral("Velmora Export File"));
        request.iconFile = programFolder + QStringLiteral("Faultbook.so");
        request.iconIndex = 108;
        request.iconName = QStringLiteral("package-x-generic");
        request.openArguments = QStringLiteral("\"%1\"");
        request.desktopEntry = RegExtRequest::moLauncherName();
        request.mbWrite();
    } else if (mode == rmRemove) {
        gbUnregisterFileType(QStringLiteral(".vxp"), QStringLiteral("VelmoraExportFile"), true, true);
        RegExtRequest::mvRemoveLauncher();
    }

    mvClear();

    const QString listPath = moListFilePath();
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        tell(hs::format(QStringLiteral("Cannot open '%s'. Please reinstall the program."), listPath));
        return;
    }
    QList<ObjectFileItemType *> collected;
    QStringList problems;
    while (!list.atEnd()) {
        QByteArray raw = list.readLine();
        if (raw.endsWith('\n'))
            raw.chop(1);
        const QString line = hs::fromCp1252(raw);
        for (qsizetype from = 0; from < qMax<qsizetype>(line.size(), 1); from += kLineBuffer) {
            const QString entry = line.mid(from, kLineBuffer).trimmed();
            if (entry.isEmpty())
                continue;
            auto module = std::make_unique<AdmModule>();
            if (!module->mbLoad(entryPath(programFolder, entry), m_services, &problems))
                continue;
            AdmModule *loaded = module.release();
            m_modules.append(loaded);
            if (loaded->gvGetObjectFileTypes)
                loaded->gvGetObjectFileTypes(collected);
            loaded->mbRegisterExtensions(mode);
        }
    }
    list.close();
    // Every module that failed is logged and named in one message, each with
    // its reason, instead of one box per module.
    if (!problems.isEmpty()) {
        for (const QString &problem : std::as_const(problems))
            gErrLog().mbAddEntry(problem, E_FAIL, QStringLiteral("ModuleMgr::mvLoad"));
        tell(problems.join(QStringLiteral("\n\n")));
    }

    for (ObjectFileItemType *type : std::as_const(collected)) {
        if (!type)
            continue;
        QList<ObjectFileItemTypeID> kinds;
        type->mvGetTypeIDs(kinds);
        for (ObjectFileItemTypeID kind : std::as_const(kinds)) {
            type->AddRef();
            if (ObjectFileItemType *earlier = m_typeMap.value(kind))
                earlier->Release();
            m_typeMap.insert(kind, type);
        }
        type->Release(); // the list's reference
    }
}

void ModuleMgr::mvGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    for (AdmModule *module : std::as_const(m_modules)) {
        if (module->gbGetVaultNodes)
            module->gbGetVaultNodes(vault, nodes);
    }
}

void ModuleMgr::mvGetNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes)
{
    for (AdmModule *module : std::as_const(m_modules)) {
        if (module->gbGetNodes)
            module->gbGetNodes(kind, parent, nodes);
    }
}

void ModuleMgr::mvGetContextMenuExts(AdminNode *node, QList<ContextMenuExt *> &exts)
{
    for (AdmModule *module : std::as_const(m_modules)) {
        if (!module->gpGetContextMenuExt)
            continue;
        if (ContextMenuExt *ext = module->gpGetContextMenuExt(node))
            exts.append(ext);
    }
}

QString ModuleMgr::moExtensionOf(const QString &path)
{
    const qsizetype start = lastSeparator(path) + 1;
    const qsizetype point = path.indexOf(QLatin1Char('.'), start);
    return point < 0 ? QString() : path.mid(point);
}

const ModuleMgr::AdmModule *ModuleMgr::mpoModuleForExtension(const QString &extension) const
{
    if (extension.isEmpty())
        return nullptr;
    for (const AdmModule *module : m_modules) {
        for (const RegExtInfo &type : module->fileTypes) {
            if (hs::equalsNoCase(type.extension, extension))
                return module;
        }
    }
    return nullptr;
}

bool ModuleMgr::mbOpenRegExtensionFile(const QString &path, AdminNode **node)
{
    const AdmModule *module = mpoModuleForExtension(moExtensionOf(path));
    return module && module->gbOpenRegExtensionFile && module->gbOpenRegExtensionFile(path, node);
}

bool ModuleMgr::mbExtractExportFile(const QString &path, ExportFileDocument *doc)
{
    const AdmModule *module = mpoModuleForExtension(moExtensionOf(path));
    return module && module->gbExtractExportFile && module->gbExtractExportFile(path, doc);
}

HRESULT ModuleMgr::mhSetupVault(VaultInfo &vault, const SetupData &setup)
{
    HRESULT result = S_OK;
    for (AdmModule *module : std::as_const(m_modules)) {
        auto setupVault = module->library.resolveAs<PFN_ghSetupVault>(hs::exports::ghSetupVault);
        if (!setupVault)
            continue;
        const HRESULT hr = setupVault(vault, setup);
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

void *ModuleMgr::mpGetProcAddress(const QString &fileName, const char *function)
{
    for (AdmModule *module : std::as_const(m_modules)) {
        if (hs::sameModuleName(module->fileName, fileName))
            return module->library.resolve(function);
    }
    return nullptr;
}

ImageListXP *ModuleMgr::mpoGetTypeImageList()
{
    if (m_typeImages)
        return m_typeImages.get();
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    m_typeImages = std::make_unique<ImageListXP>(size, true);
    // Every picture takes its index, even a missing one (an empty picture
    // then), so the indices of the kinds stay where the callers expect them.
    QImage blank(size, size, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    const auto addImage = [this, &blank](const QImage &image) {
        const int index = m_typeImages->add(image.isNull() ? blank : image);
        return index >= 0 ? index : m_typeImages->add(blank);
    };
    const QImage error = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WIN_ERROR"), eImageSmallIcon).image();
    const auto add = [&](const QIcon &icon) {
        const int side = m_typeImages->imageSize();
        return addImage(icon.isNull() ? error : icon.pixmap(side, side).toImage());
    };
    addImage(error);
    addImage(error);
    addImage(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_VELMORA"), eImageSmallIcon).image());
    for (auto it = m_typeMap.cbegin(); it != m_typeMap.cend(); ++it) {
        m_imageIndexMap.insert(it.key(), add(it.value()->mhGetIcon(it.key())));
        add(it.value()->mhGetFolderIcon(it.key()));
    }
    return m_typeImages.get();
}

std::int32_t ModuleMgr::miGetTypeImageIndex(ObjectFileItemTypeID kind) const { return m_imageIndexMap.value(kind, -1); }

QString ModuleMgr::moGetImportFilter(const QString &baseFilter, QSet<QString> &extensions) const
{
    QString entries;
    for (const AdmModule *module : m_modules) {
        for (const RegExtInfo &type : module->fileTypes) {
            if (!(type.flags & RegExtInfo::rfImport))
                continue;
            entries += hs::format(QStringLiteral("|%s (*%s)|*%s"), type.filterName, type.extension, type.extension);
            extensions.insert(type.extension.toLower());
        }
    }
    // Scanning back from the last '|', the entries go in just after the
    // character before the fourth '|' counted from the end.
    qsizetype pos = baseFilter.size();
    for (int found = 0; found < 4 && pos > 0;) {
        pos = baseFilter.lastIndexOf(QLatin1Char('|'), pos - 1);
        if (pos < 0)
            break;
        ++found;
        if (found == 4)
            break;
    }
    if (pos <= 0)
        return baseFilter + entries;
    return baseFilter.left(pos) + entries + baseFilter.mid(pos);
}
