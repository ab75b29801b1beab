// What the icon library holds: PNG resources by name, PNG images by id
// (400 to 950), icon resources by numeric id, bitmaps and a sound by number.
#include "outside/glyphery/catalogue.h"

#include "controls/dpihelper.h"

#include <QHash>
#include <QSet>

namespace glyphery {
namespace {

// PNG resources by name (upper case; names are compared without regard to case).
const char *const kPngNames[] = {
    "PNG_ADDED",
    "PNG_ADDIN",
    "PNG_ADSYNC",
    "PNG_ALL_CARD",
    "PNG_ARCHIVE_REPLICATION",
    "PNG_ASCENDING_SORT",
    "PNG_ASSEMBLY",
    "PNG_ASSEM_VIS_NODE",
    "PNG_AVATAR_GROUPS",
    "PNG_BOM",
    "PNG_BOM_ACTIVATED",
    "PNG_BOM_FLATTENED",
    "PNG_BOM_INDENTED",
    "PNG_BOM_PARTS_ONLY",
    "PNG_BOM_TOP_LEVEL",
    "PNG_BRANCH",
    "PNG_CAR",
    "PNG_CARD",
    "PNG_CARD_LIST",
    "PNG_CATEGORIES",
    "PNG_CBVIEW",
    "PNG_CHECK",
    "PNG_CHECK_DISABLED",
    "PNG_CHECK_DISABLED_HALF",
    "PNG_CHECK_DISABLED_NO",
    "PNG_CHECK_HALF",
    "PNG_CHECK_IN",
    "PNG_CHECK_LIST",
    "PNG_CHECK_MARK",
    "PNG_CHECK_NO",
    "PNG_CHECK_OUT",
    "PNG_CHECK_YES_EXT",
    "PNG_CLOSE_X",
    "PNG_COLD_STORE",
    "PNG_COLLAPSE_MENU_BAR",
    "PNG_COLUMNS",
    "PNG_COLUMNS_EDIT",
    "PNG_COMPUTER",
    "PNG_COMPUTER_CAPTION",
    "PNG_CONFIGURAION_NO_SHOW",
    "PNG_CONTAINS",
    "PNG_CONTROL_LOGIC_INDICATOR_10",
    "PNG_COPY",
    "PNG_COPY_TREE",
    "PNG_DB_REPLICATION",
    "PNG_DEFAULT_STATUS",
    "PNG_DELAYEDSTATE",
    "PNG_DELETE",
    "PNG_DESCENDING_SORT",
    "PNG_DISPLAY",
    "PNG_DOCUMENT",
    "PNG_DUMPBIN",
    "PNG_DYMPARAM_OK",
    "PNG_EDIT",
    "PNG_EMPTY",
    "PNG_ERP_ALIAS_SET",
    "PNG_ERP_EXPORT",
    "PNG_ERP_EXPORT_IMPORT",
    "PNG_ERP_IMPORT",
    "PNG_EXPAND_MENU_BAR",
    "PNG_FILE",
    "PNG_FILES_AND_FOLDERS",
    "PNG_FILE_PROPERTIES",
    "PNG_FILTER",
    "PNG_FLAG",
    "PNG_FOLDER_GRAY",
    "PNG_FOLDER_OFFLINE",
    "PNG_FOLDER_OPEN",
    "PNG_FOLDER_OPEN_OLDER",
    "PNG_FOLDER_VAULT",
    "PNG_GET_LATEST",
    "PNG_GET_VERSION",
    "PNG_GREEN_FLAG",
    "PNG_GREEN_LIGHT",
    "PNG_GRENMARTESSALYSETTINGS",
    "PNG_GROUPS",
    "PNG_HISTORY",
    "PNG_HOURGLASS",
    "PNG_IGNORE_PREV_STATE_PARAM",
    "PNG_INDEXING",
    "PNG_IN_PROGRESS",
    "PNG_ITEM",
    "PNG_ITEM_BOM",
    "PNG_ITEM_FOLDER",
    "PNG_ITEM_FOLDER_OPEN",
    "PNG_JOURNEX",
    "PNG_LINK",
    "PNG_LOCAL_SETTINGS",
    "PNG_LOGFILE",
    "PNG_MAIL",
    "PNG_MAIL_UNREAD",
    "PNG_MERGE",
    "PNG_MINUS",
    "PNG_MINUS_GRAY",
    "PNG_MOVE_BRING_BOTTOM",
    "PNG_MOVE_BRING_BOTTOM_GRAY",
    "PNG_MOVE_BRING_TOP",
    "PNG_MOVE_BRING_TOP_GRAY",
    "PNG_MOVE_DOWN",
    "PNG_MOVE_DOWN_GRAY",
    "PNG_MOVE_TREE",
    "PNG_MOVE_UP",
    "PNG_MOVE_UP_GRAY",
    "PNG_NETWORK",
    "PNG_NETWORK_REPLICATION",
    "PNG_NEW_FILE",
    "PNG_NEW_SEARCH",
    "PNG_NOTIFICATION",
    "PNG_OINK",
    "PNG_OK3",
    "PNG_OPEN_FOLDER_GRAY",
    "PNG_OPEN_OFFLINE",
    "PNG_OPEN_TARN_FILE",
    "PNG_OVERLAY_LNK_ARROW",
    "PNG_OVERLAY_SHARED",
    "PNG_PARTCRATE",
    "PNG_PIN",
    "PNG_PLUS",
    "PNG_PLUS_DISABLED",
    "PNG_POLICY",
    "PNG_PROPERTY",
    "PNG_PROVAULT_INCOMPATIBLE",
    "PNG_PRO_VAULT",
    "PNG_QAT_DROPDOWN",
    "PNG_QUICKSEARCH_CLEARSEARCH",
    "PNG_QUICKSEARCH_VARIABLELIST",
    "PNG_QUICK_INFO",
    "PNG_RADIO_BUTTON_CHECKED",
    "PNG_RADIO_BUTTON_UNCHECKED",
    "PNG_RED_FLAG",
    "PNG_RED_LIGHT",
    "PNG_REF_AS_BUILT",
    "PNG_REF_LATEST",
    "PNG_REVISION_TABLE_NODE",
    "PNG_REVOKE",
    "PNG_REV_COMPONENT",
    "PNG_ROLLBACK",
    "PNG_SAVE",
    "PNG_SCRIPT",
    "PNG_SEARCH",
    "PNG_SERIAL_NUMBER",
    "PNG_SETTINGS",
    "PNG_SET_PASSWORD",
    "PNG_SHOW_TREE",
    "PNG_SNOOZE",
    "PNG_SPANNER",
    "PNG_STOP",
    "PNG_STOREMETER",
    "PNG_SUSPENDED",
    "PNG_TASK",
    "PNG_TASK_COMPLETED",
    "PNG_TASK_SCHEDULED",
    "PNG_TEMPLATE",
    "PNG_TEMPLATE_CARD",
    "PNG_THUMBS_DOWN",
    "PNG_THUMBS_UP",
    "PNG_TREEAROOW_AUTO",
    "PNG_TREEAROOW_NORMAL",
    "PNG_TREEAROOW_PARALLEL",
    "PNG_TREE_COLLAPSED",
    "PNG_TREE_EXPANDED",
    "PNG_UNDO",
    "PNG_UNKNOWN",
    "PNG_UNPIN",
    "PNG_UPIN",
    "PNG_USER",
    "PNG_USERS",
    "PNG_USER_AVATAR",
    "PNG_USER_VALIDATION",
    "PNG_VELMORA",
    "PNG_WARNING",
    "PNG_WEBAPI_SERVER",
    "PNG_WEBAPI_SERVERS",
    "PNG_WEB_CONFIGURATION",
    "PNG_WEB_SERVER",
    "PNG_WEB_SERVERS",
    "PNG_WEB_VAULTNODE",
    "PNG_WELDMENT_CUT_LIST",
    "PNG_WFCOMPUTER",
    "PNG_WHERE_USED",
    "PNG_WHITE_BULLET",
    "PNG_WINDOWS_FOLDER",
    "PNG_WIN_ERROR",
    "PNG_WIN_GROUPS",
    "PNG_WIN_GROUP_INVALID",
    "PNG_WIN_INFORMATION",
    "PNG_WIN_USER",
    "PNG_WORKFLOW",
    "PNG_WORKFLOW_LINK",
    "PNG_WORKFLOW_STATE_ARCHIVE",
    "PNG_YELLOW_FLAG",
    "PNG_YELLOW_LIGHT",
    "PNG_ZEF_USER_INAVLID",
    "PNG_ZEF_USER_INAVLID_INFO",
};

// One row of the number table. It is a plain aggregate, so the table needs no construction or
// clean-up of its own, and several rows may carry the same picture name.
struct IdName
{
    // Should be unique across the table and the plain icon list: both fill one hash, where a later
    // insert silently replaces an earlier one.
    std::int32_t id;
    // Points to a string literal and owns nothing. The text must be upper case, since it goes into
    // the name set unchanged and lookups compare upper-cased input.
    const char *name;
};

// Numbered resources that show a named picture: the PNG images 400..950 and
// the icon resources outside that range.
const IdName kNumbered[] = {
    // Standard icons of the icon caches.
    {120, "PNG_OPEN_OFFLINE"},
    {121, "PNG_FOLDER_VAULT"},
    {122, "PNG_FOLDER_GRAY"},
    {123, "PNG_OPEN_FOLDER_GRAY"},
    {124, "PNG_OVERLAY_SHARED"},
    {125, "PNG_FOLDER_OFFLINE"},
    {126, "PNG_FOLDER_VAULT"},
    {127, "PNG_UNKNOWN"},
    {130, "PNG_LINK"},
    {131, "PNG_WORKFLOW"},
    {314, "PNG_IGNORE_PREV_STATE_PARAM"},
    {986, "PNG_OVERLAY_LNK_ARROW"},
    // Further numbered pictures the tools ask for.
    {171, "PNG_QUICK_INFO"},
    {304, "PNG_TREE_EXPANDED"},
    {308, "PNG_TREE_COLLAPSED"},
    {367, "PNG_SET_PASSWORD"},
    {462, "PNG_MAIL_UNREAD"},
    {495, "PNG_EMPTY"},
    {658, "PNG_CHECK"},
    {659, "PNG_CHECK_NO"},
    {823, "PNG_WARNING"},
    {4091, "PNG_WARNING"},
    // The secondary servers' toolbar: add, edit and delete a server.
    {678, "PNG_DELETE"},
    {863, "PNG_PLUS"},
    {866, "PNG_EDIT"},
    // The id table of the tools.
    {128, "PNG_COMPUTER"},
    {148, "PNG_USERS"},
    {149, "PNG_USER"},
    {150, "PNG_GROUPS"},
    {158, "PNG_CHECK_MARK"},
    {168, "PNG_DYMPARAM_OK"},
    {179, "PNG_MAIL"},
    {222, "PNG_PIN"},
    {223, "PNG_UPIN"},
    {233, "PNG_SERIAL_NUMBER"},
    {239, "PNG_TASK"},
    {240, "PNG_TASK_SCHEDULED"},
    {241, "PNG_TASK_COMPLETED"},
    {248, "PNG_ADDIN"},
    {255, "PNG_TEMPLATE"},
    {280, "PNG_WELDMENT_CUT_LIST"},
    {295, "PNG_LOCAL_SETTINGS"},
    {359, "PNG_REVOKE"},
    {362, "PNG_REV_COMPONENT"},
    {378, "PNG_COLUMNS"},
    {409, "PNG_CHECK_IN"},
    {410, "PNG_CHECK_OUT"},
    {413, "PNG_FOLDER_VAULT"},
    {414, "PNG_GET_LATEST"},
    {415, "PNG_GET_VERSION"},
    {416, "PNG_SEARCH"},
    {417, "PNG_PARTCRATE"},
    {419, "PNG_WORKFLOW"},
    {425, "PNG_FOLDER_VAULT"},
    {436, "PNG_ALL_CARD"},
    {439, "PNG_CHECK"},
    {440, "PNG_CHECK_NO"},
    {442, "PNG_FILE"},
    {446, "PNG_UNDO"},
    {447, "PNG_FILE_PROPERTIES"},
    {448, "PNG_COLD_STORE"},
    {452, "PNG_VELMORA"},
    {458, "PNG_CBVIEW"},
    {459, "PNG_HISTORY"},
    {463, "PNG_MOVE_TREE"},
    {464, "PNG_NOTIFICATION"},
    {465, "PNG_SEARCH"},
    {478, "PNG_BOM"},
    {483, "PNG_WELDMENT_CUT_LIST"},
    {484, "PNG_ITEM_BOM"},
    {488, "PNG_ASSEM_VIS_NODE"},
    {499, "PNG_CARD"},
    {501, "PNG_ITEM"},
    {746, "PNG_PRO_VAULT"},
    {824, "PNG_OPEN_TARN_FILE"},
    {829, "PNG_BOM_ACTIVATED"},
    {851, "PNG_UNKNOWN"},
    {869, "PNG_STOREMETER"},
    {870, "PNG_SETTINGS"},
    {871, "PNG_ARCHIVE_REPLICATION"},
    {872, "PNG_DB_REPLICATION"},
    {873, "PNG_NETWORK_REPLICATION"},
    {874, "PNG_ROLLBACK"},
    {879, "PNG_CATEGORIES"},
    {881, "PNG_COPY_TREE"},
    {911, "PNG_CARD_LIST"},
    {912, "PNG_ERP_ALIAS_SET"},
    {913, "PNG_ERP_EXPORT_IMPORT"},
    {914, "PNG_ERP_EXPORT"},
    {915, "PNG_ERP_IMPORT"},
    {916, "PNG_INDEXING"},
    {918, "PNG_JOURNEX"},
    {919, "PNG_WEB_CONFIGURATION"},
    {920, "PNG_WEB_SERVER"},
    {921, "PNG_POLICY"},
    {922, "PNG_COMPUTER_CAPTION"},
    {923, "PNG_WEB_SERVERS"},
    {924, "PNG_SCRIPT"},
    {925, "PNG_BRANCH"},
    {926, "PNG_MERGE"},
    {930, "PNG_REVISION_TABLE_NODE"},
    {933, "PNG_QAT_DROPDOWN"},
    {934, "PNG_GRENMARTESSALYSETTINGS"},
    {935, "PNG_CONFIGURAION_NO_SHOW"},
    {985, "PNG_QUICKSEARCH_VARIABLELIST"},
    {987, "PNG_COLLAPSE_MENU_BAR"},
    {988, "PNG_EXPAND_MENU_BAR"},
    {989, "PNG_ADDED"},
    {990, "PNG_DELAYEDSTATE"},
};

// Icon resources that have only a number (buttons, wizard pictures, state
// markers); they are drawn from their number.
const std::int32_t kPlainIcons[] = {
    146, 147, 155, 157, 159, 160, 161, 162, 163, 164, 165, 166, 167, 169,
    170, 172, 175, 178, 181, 182, 243, 245, 246, 299, 313, 441, 475,
};

// The two lookup indexes, filled once from the constant arrays and read-only afterwards. The
// numbers cannot be mapped back from a name: 121, 126, 413 and 425 all give PNG_FOLDER_VAULT.
struct Tables
{
    // Every name that a caller may ask for by text. The "IDI_" names of plain icons are kept out,
    // so those can be reached by number only.
    QSet<QString> names;
    // Picture name by resource number, with ids inside and outside 400 to 950 mixed. The exports
    // apply that range themselves, before or after asking here.
    QHash<std::int32_t, QString> numbered;

    // The order of the loops matters only for the hash, where the plain icons come last and would
    // win over a named picture with the same number.
    Tables()
    {
        // Names go in exactly as written, so a lower-case letter in the array would make that
        // entry impossible to find.
        for (const char *n : kPngNames)
            names.insert(QString::fromLatin1(n));
        names.insert(QStringLiteral("PNG_DEFAULT_STATUS"));
        // Status icons 25 to 167 are "PNG_" followed by their old name.
        const QString statusPrefix = QStringLiteral("PNG_") + QStringLiteral("IDI_STATUS_ICON");
        // Both ends are included, which gives 143 names from PNG_IDI_STATUS_ICON25 to
        // PNG_IDI_STATUS_ICON167. They are names only: the number 25 by itself finds nothing in
        // the hash.
        for (int i = 25; i <= 167; ++i)
            names.insert(statusPrefix + QString::number(i));
        // Each row feeds both indexes, so a picture reached by number can also be asked for by
        // name. A misspelt name here would raise no error but would become one more accepted name.
        for (const IdName &e : kNumbered) {
            const QString name = QString::fromLatin1(e.name);
            // Both containers share one string buffer through Qt's implicit sharing, so the second
            // insert copies no text.
            numbered.insert(e.id, name);
            names.insert(name);
        }
        // The number itself becomes the name, as 147 gives "IDI_147". Two of these ids, 441 and
        // 475, lie within 400 to 950, so the icon export turns them away and the PNG exports by id
        // serve them.
        for (std::int32_t id : kPlainIcons)
            numbered.insert(id, QStringLiteral("IDI_") + QString::number(id));
    }
};

// The single way to the indexes for all lookups below. The reference stays valid until static
// objects are destroyed at exit or when the library is unloaded.
const Tables &tables()
{
    // Built on the first call rather than at load time. The language guarantees one initialisation
    // even when several threads arrive together, and later calls only read.
    static const Tables t;
    return t;
}

} // namespace

// Returns the upper-case form rather than the caller's spelling, so "png_search" and "PNG_Search"
// both lead to PNG_SEARCH and the drawing code sees one spelling.
QString pngResourceName(const QString &name)
{
    // An empty name, which the exports also pass for a null or overlong text, stays empty here, is
    // not in the set and so yields an empty result.
    const QString upper = name.toUpper();
    return tables().names.contains(upper) ? upper : QString();
}

// An unknown number gives an empty string, which the exports turn into a null picture. The lookup
// does not add an entry for it.
QString numberedResourceName(std::int32_t id) { return tables().numbered.value(id); }

// Includes the generated status names and leaves out the "IDI_" ones. Each call builds a new list
// that the caller may change freely.
QStringList allPngNames()
{
    QStringList list(tables().names.begin(), tables().names.end());
    // A QSet has no defined order, and it can differ between processes, so sorting is what makes
    // the list repeatable.
    list.sort();
    return list;
}

// Holds each id once, in ascending order, as hash keys are unique but come in arbitrary order.
// Bitmap numbers such as 342 are not among them.
QList<std::int32_t> allNumberedIds()
{
    QList<std::int32_t> ids = tables().numbered.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The range ends at 961 because 962 already belongs to the product bitmaps, so no number satisfies
// both tests.
bool isBannerBitmap(std::int32_t id) { return id == 342 || (id >= 958 && id <= 961); }

bool isProductBitmap(std::int32_t id) { return id == 345 || (id >= 962 && id <= 964); }

// The icon export asks this before it checks width and height, so for 249 and 235 the requested
// size has no effect.
bool isWizardBandBitmap(std::int32_t id) { return id == 249 || id == 235; }

// The exports take their default size from use 3. A result of 0 flows on to the drawing code,
// which gives a null image for it, so the caller receives null.
int pixelSizeForUse(unsigned imageUse)
{
    // Checked before the cast below, so that no value above the last use reaches the DPI helper.
    // As the parameter is unsigned, a caller's -1 arrives as a huge number and is caught here too.
    if (imageUse > unsigned(eImageJumbo))
        return 0;
    return CDPIHelper::get()->getDesiredBitmapImageSz(e_zefImageUseType(imageUse));
}

} // namespace glyphery
