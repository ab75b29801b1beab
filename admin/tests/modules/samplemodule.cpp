// A module for the shell's tests. It implements the real exports and leaves
// traces the tests can read: every node, item type and opened file carries
// the base name of the library file it came from (copies of this library
// under other names tell themselves apart), and ghSetupVault appends that
// name to the vault's description. gvSampleUseServices calls every service
// of the program through the services it was given at load. ghSetupVault fails with 0x80040229 in
// the copy named by the environment variable HS_SAMPLE_SETUP_FAIL.

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace {

// Asks the dynamic loader which file holds this function's own code. The function has internal
// linkage, so its address belongs to the copy that is running: First.so gives First.
QString ownName()
{
    Dl_info info {};
    // dladdr returns 0 when the address lies in no loaded object; the name is then empty.
    if (dladdr(reinterpret_cast<void *>(&ownName), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).completeBaseName();
}

constexpr GUID kSampleNodeClass = GUID::literal("{5A3C0B8E-5B0F-4C55-9D2F-3E1A4F2B7C11}");

// The name is fixed at construction and returned for each NameType. All copies share one class ID,
// so only the name tells where a node came from.
class SampleNode : public AdminNodeImp
{
public:
    SampleNode(QString name, VaultInfo *vault) : m_name(std::move(name)) { mvSetVaultInfo(vault); }
    QString moGetName(NameType) const override { return m_name; }
    GUID moGetClassID() const override { return kSampleNodeClass; }
    QIcon mhGetIcon(IconType) override { return {}; }

private:
    QString m_name;
};

// One object claims two kinds, so a map from kind to type holds it twice. Both names come from the
// library file, while the operations just return fixed results.
class SampleItemType : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds << 30 << 31; }
    QString moGetName(ObjectFileItemTypeID) override { return ownName(); }
    QIcon mhGetIcon(ObjectFileItemTypeID) override { return {}; }
    QString moGetPluralName(ObjectFileItemTypeID) override { return ownName() + QLatin1Char('s'); }
    QIcon mhGetFolderIcon(ObjectFileItemTypeID) override { return {}; }
    HRESULT mhExportByName(const QString &, ObjectFileItemTypeID, VaultInfo *, ExportFileDocument *) override
    {
        return E_INVALIDARG;
    }
    HRESULT mhCanImport(ObjectFileItem *, VaultInfo *) override { return S_OK; }
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override
    {
        int options = 0;
        return mhImportEx(item, vault, &options);
    }
    HRESULT mhCreateNode(ObjectFileItem *, ObjectFile *, VaultInfo *, AdminNode **) override { return E_NOTIMPL; }
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *, VaultInfo *, int *) override { return S_OK; }
};

// The reference taken here belongs to the caller, who must give it up with mlRelease; the shell's
// test expects that call to return 0. A name reads like Alpha:vault.
AdminNode *newNode(const QString &what, VaultInfo *vault)
{
    AdminNode *node = new SampleNode(ownName() + QLatin1Char(':') + what, vault);
    node->mlAddRef();
    return node;
}

} // namespace

// Appends without clearing, so the nodes of several modules gather in one list in call order.
HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    nodes.append(newNode(QStringLiteral("vault"), vault));
    return true;
}

HS_MODULE_EXPORT bool gbGetNodes(int kind, AdminNode *, QList<AdminNode *> &nodes)
{
    nodes.append(newNode(QStringLiteral("kind") + QString::number(kind), nullptr));
    return true;
}

// The list carries plain pointers, so the reference added here passes to the caller with the
// entry.
HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new SampleItemType;
    type->AddRef();
    types.append(type);
}

// Every copy registers the same extension and filter name, which lets a test see which module wins
// and whether filter entries repeat.
HS_MODULE_EXPORT void gvGetRegExtensions(QList<RegExtInfo> &types)
{
    RegExtInfo type;
    type.extension = QStringLiteral(".smpl");
    type.progId = QStringLiteral("SampleModule.File");
    type.description = QStringLiteral("Sample File");
    type.filterName = QStringLiteral("Sample Files");
    type.iconIndex = 3;
    type.flags = RegExtInfo::rfRegister | RegExtInfo::rfImport;
    types.append(type);
}

// The file is never opened: the node's name comes from the path alone, so a path that doesn't
// exist succeeds too.
HS_MODULE_EXPORT bool gbOpenRegExtensionFile(const QString &path, AdminNode **node)
{
    *node = newNode(QFileInfo(path).fileName(), nullptr);
    return true;
}

HS_MODULE_EXPORT bool gbExtractExportFile(const QString &path, ExportFileDocument *) { return QFileInfo::exists(path); }

HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &vault, const SetupData &)
{
    const QString name = ownName();
    // Added before the result is decided, so a failing copy still leaves its trace and differs
    // from one that wasn't called.
    vault.m_description += name + QLatin1Char(';');
    const QString failing = qEnvironmentVariable("HS_SAMPLE_SETUP_FAIL");
    return failing.compare(name, Qt::CaseInsensitive) == 0 ? E_VONK_INVALID_FILE : S_OK;
}

HS_MODULE_EXPORT AdminNode *gpoCreateLogNode(LogFileSrc *) { return newNode(QStringLiteral("log"), nullptr); }

// gvSampleUseServices reads this pointer back through hs::adminServices(), so the program has to
// call this first.
HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

// Calls each of the program's services once (the view twice) as a module
// would, and reports what came back, one line per service.
HS_MODULE_EXPORT void gvSampleUseServices(const QString &serverName, VaultInfo *vault, AdminNode *viewNode,
                                          QStringList &report)
{
    IAdminServices *services = hs::adminServices();
    if (!services) {
        report.append(QStringLiteral("no services"));
        return;
    }
    // Its own export under another letter case, without the extension.
    void *own = services->mpGetModuleProc(ownName().toUpper(), "gpoCreateLogNode");
    // Comparing addresses shows that the look-up led back to this very copy and not to another one
    // with the same export.
    report.append(QStringLiteral("export ")
                  + QLatin1String(own == reinterpret_cast<void *>(&gpoCreateLogNode) ? "found" : "missing"));
    AdminNode *server = services->mpoFindServerNode(serverName);
    report.append(QStringLiteral("server ")
                  + (server ? server->moGetName(AdminNode::ntTreeText) : QStringLiteral("none")));
    AdminNode *vaultNode = services->mpoFindVaultNode(vault);
    report.append(QStringLiteral("vault ")
                  + (vaultNode ? vaultNode->moGetName(AdminNode::ntTreeText) : QStringLiteral("none")));
    // A null manager adds no line, which makes the report one line shorter. The RefPtr gives up
    // its reference at the end of the if.
    if (RefPtr<IFVManager> manager = services->mpoCreateFVManager())
        report.append(QStringLiteral("manager ") + QLatin1String(manager->mbIsConnected() ? "connected" : "new"));
    services->mvSetStatusText(ownName() + QStringLiteral(" says hello"));
    services->mhOpenNodeView(viewNode);
    // Opening the same node again lets a test check what a repeated call does; the state is
    // reported once, after both.
    services->mhOpenNodeView(viewNode);
    report.append(QStringLiteral("view ") + QLatin1String(services->mbIsNodeViewOpen(viewNode) ? "open" : "closed"));
    // HRESULT is signed and failures have the top bit set. The cast keeps the hex text free of a
    // minus sign, so E_FAIL reads 80004005.
    report.append(QStringLiteral("rights ") + QString::number(quint32(services->mhReloadRights(vault)), 16));
    report.append(QStringLiteral("refresh ")
                  + QLatin1String(services->mbSendRefresh(vault, 1, 2, 7) ? "sent" : "not sent"));
}
