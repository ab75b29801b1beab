#include "shared/adminbase/adminnode.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/glyphery/glyphery.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"

#include <QImage>
#include <QPixmap>

#include <memory>

AdminNode::AdminNode() = default;

AdminNode::~AdminNode() = default;

QString AdminNode::moNoPermissionText()
{
    return QStringLiteral("You do not have permission to use this tool.\n\nPlease ask the system administrator "
                          "to grant you permission if \nyou feel that you should be able to use the tool.");
}

// The interface's own body: type 0 has no icon here; other types take the icon
// of meGetIcon's id from the icon library, PNG images for ids 400 to 950 and
// icon resources at 16 x 16 for the rest. Null when the library or its export
// cannot be loaded.
QIcon AdminNode::mhGetIcon(IconType type)
{
    if (type == itTree)
        return {};
    const std::int32_t id = static_cast<std::int32_t>(meGetIcon(type));
    hs::DynLib lib;
    if (!lib.load(QStringLiteral("Glyphery.dll")))
        return {};
    std::unique_ptr<QImage> image;
    if (id >= 400 && id <= 950) {
        auto fn = lib.resolveAs<GhLoadWfPNGImageIconImplFn>(glyphery::kLoadWfPNGImageIconImpl);
        if (fn)
            image.reset(fn(id, 0x8000, 0, 0));
    } else {
        auto fn = lib.resolveAs<GhLoadWfIconImplFn>(glyphery::kLoadWfIconImpl);
        if (fn)
            image.reset(fn(id, 1, 0x8000, 16, 16));
    }
    if (!image || image->isNull())
        return {};
    return QIcon(QPixmap::fromImage(*image));
}

bool AdminNode::mbIsDenied(VaultInfo &)
{
    return false;
}
