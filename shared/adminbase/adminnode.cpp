#include "shared/adminbase/adminnode.h"

#include "shared/adminbase/vaultinfo.h"

#include "shared/ui/wficonloader.h"

#include <QPixmap>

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
    const WfIconID id = meGetIcon(type);
    const std::int32_t number = static_cast<std::int32_t>(id);
    const hs::IconHandle icon =
        number >= 400 && number <= 950 ? ghLoadWfPNGImageIcon(id, 0x8000, 0, 0) : ghLoadWfIcon(id, 1, 0x8000, 16, 16);
    return icon ? QIcon(icon.pixmap()) : QIcon();
}

bool AdminNode::mbIsDenied(VaultInfo &) { return false; }
