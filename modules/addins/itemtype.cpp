/*
 * Connects add-ins to the export-file framework and handles package files given by path. The work
 * is passed to an AddInNode made for the one call, which loads or reads an add-in and then exports
 * or stores it. A node given a vault can store into it, while one without a vault only carries its
 * data. Each node is counted up as soon as it is made and released on the way out, except on
 * success in mhCreateNode, where the caller receives the reference.
 */
#include "modules/addins/itemtype.h"

#include "modules/addins/nodes.h"
#include "modules/addins/plcommon.h"

#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <QFileInfo>
#include <QStringList>

using namespace plugwell;

void AddInItemType::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) { kinds.append(kAddInItemKind); }

QString AddInItemType::moGetName(ObjectFileItemTypeID kind)
{
    return kind == kAddInItemKind ? text(6, QStringLiteral("Add-in")) : QStringLiteral("?");
}

QIcon AddInItemType::mhGetIcon(ObjectFileItemTypeID) { return addInIcon(); }

QString AddInItemType::moGetPluralName(ObjectFileItemTypeID kind)
{
    return kind == kAddInItemKind ? text(1, QStringLiteral("Add-ins")) : QStringLiteral("?");
}

QIcon AddInItemType::mhGetFolderIcon(ObjectFileItemTypeID) { return addInIcon(); }

HRESULT AddInItemType::mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                                      ExportFileDocument *doc)
{
    if (kind != kAddInItemKind)
        return E_INVALIDARG;
    if (!vault)
        return E_FAIL;
    auto *root = new PlugwellNode(vault);
    root->mlAddRef();
    QList<AdminNode *> children;
    root->mvGetChildren(children);
    // A name that matches no add-in leaves this value, so the export then succeeds without adding
    // an item.
    HRESULT result = S_OK;
    for (AdminNode *child : std::as_const(children)) {
        // The cast holds because PlugwellNode::mvGetChildren appends only AddInNode objects.
        auto *node = static_cast<AddInNode *>(child);
        // After a failure the loop runs on without exporting, since each remaining child still has
        // a reference to be released.
        if (SUCCEEDED(result) && node->moGetItemName().compare(name, Qt::CaseInsensitive) == 0)
            result = node->mhExport(doc);
        child->mlRelease();
    }
    root->mlRelease();
    return result;
}

HRESULT AddInItemType::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    if (!vault)
        return E_INVALIDARG;
    // The item itself is not examined; only the user's right in the target vault decides.
    return vault->mbHasRight(kRightAddIns) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT AddInItemType::mhImport(ObjectFileItem *item, VaultInfo *vault)
{
    auto *node = new AddInNode(nullptr, nullptr, vault, false);
    node->mlAddRef();
    // A null item, a wrong kind or a null vault needs no test here, because mhLoadFromItem answers
    // each with E_INVALIDARG.
    const HRESULT hr = node->mhLoadFromItem(item, true);
    node->mlRelease();
    return hr;
}

HRESULT AddInItemType::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **out)
{
    if (!item || item->m_kind != kAddInItemKind || !out)
        return E_INVALIDARG;
    // Without a vault the node later exports the package bytes read from the item instead of
    // downloading them.
    auto *node = new AddInNode(nullptr, nullptr, nullptr, false);
    node->mlAddRef();
    const HRESULT hr = node->mhLoadFromItem(item, false);
    if (FAILED(hr)) {
        node->mlRelease();
        return hr;
    }
    *out = node;
    return S_OK;
}

HRESULT AddInItemType::mhMerge(ObjectFileItem *, ObjectFileItem *) { return E_NOTIMPL; }

HRESULT AddInItemType::mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) { return mhImport(item, vault); }

bool plugwell::extractExportFile(const QString &path, ExportFileDocument *doc)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("vaf"), Qt::CaseInsensitive) != 0)
        return false;
    auto *node = new AddInNode(nullptr, nullptr, nullptr, false);
    node->mlAddRef();
    HRESULT hr = node->mhReadPackageFile(path);
    if (SUCCEEDED(hr)) {
        hr = node->mhExport(doc);
        if (FAILED(hr) && hr != E_VONK_CANCELLED_BY_USER)
            showError(hr);
    } else {
        showError(hr);
    }
    node->mlRelease();
    return SUCCEEDED(hr);
}

HRESULT plugwell::setupVault(VaultInfo &vault, const QStringList &files)
{
    for (const QString &path : files) {
        if (QFileInfo(path).suffix().compare(QLatin1String("vaf"), Qt::CaseInsensitive) != 0)
            continue;
        auto *node = new AddInNode(nullptr, nullptr, &vault, false);
        node->mlAddRef();
        HRESULT hr = node->mhReadPackageFile(path);
        if (SUCCEEDED(hr))
            hr = node->mhAddToVault();
        // The node is released before the result is tested, so a failure does not leave it behind.
        // Packages stored by earlier rounds stay in the vault.
        node->mlRelease();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
