// The add-in module "Plugwell": its plug-in exports.

#include "modules/addins/itemtype.h"
#include "modules/addins/nodes.h"
#include "modules/addins/plcommon.h"

#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"
#include "shared/ui/wficonloader.h"

using namespace plugwell;

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new PlugwellNode(vault);
    // The node enters the list with one reference, which passes to the receiver of the list.
    node->mlAddRef();
    nodes.append(node);
    return true;
}

// Nodes fetch these services when they broadcast a change; while none are set, they skip the
// broadcast.
HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new AddInItemType;
    type->AddRef();
    types.append(type);
}

HS_MODULE_EXPORT void gvGetRegExtensions(QList<RegExtInfo> &types)
{
    RegExtInfo info;
    // extractExportFile and setupVault compare against the same extension, written without the
    // dot, so a change here must be made there too.
    info.extension = QStringLiteral(".VAF");
    info.progId = QStringLiteral("VelmoraAddInFile");
    info.description =
        TSS_internal(210, QStringLiteral("TS"), QStringLiteral("Tessary"), QStringLiteral("Velmora Add-in"));
    info.filterName = text(1, QStringLiteral("Add-ins"));
    info.iconFile = goGetGlypheryDllPath();
    info.iconIndex = kAddInIconId;
    info.flags = RegExtInfo::rfRegister | RegExtInfo::rfImport;
    types.append(info);
}

HS_MODULE_EXPORT bool gbExtractExportFile(const QString &path, ExportFileDocument *doc)
{
    // False stands for a foreign extension as well as for a failed read or export.
    return extractExportFile(path, doc);
}

HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &vault, const SetupData &setup)
{
    // Only the file list of the set-up data is used.
    return setupVault(vault, setup.files);
}
