// The picture-to-theme-icon table. A picture whose meaning has a standard
// icon takes it from the theme; the rest (numbered state markers, product,
// workflow and replication marks) stay drawn by the library with a fixed
// shape and colour.
#include "outside/glyphery/themenames.h"

#include <QHash>

namespace glyphery {
namespace {

// Answers two questions about a picture name: which theme icon shows it, and whether it is known
// here at all. The rows of kEntries are turned into one hash on the first lookup, and both public
// functions read that hash, which does not change afterwards. A row with a null icon becomes a key
// with an empty value, so themeIconName gives the same empty answer for a drawn picture and for an
// unknown name; hasThemeEntry tells them apart. Names covered by a prefix rule need no row, and
// hasThemeEntry accepts them without looking in the hash.
struct Entry
{
    // Compared whole and case-sensitively, so the spelling has to equal the name callers pass, as
    // in PNG_TREEAROOW_AUTO. Keep it within Latin-1, because table() decodes it with fromLatin1.
    const char *picture;
    // A null icon is not the same as a missing row: the picture still becomes a key, so
    // hasThemeEntry stays true for it. Without the row it would turn false, while themeIconName
    // would return an empty name either way.
    const char *theme; // nullptr: drawn by the library
};

// Row order has no effect on a lookup, because the rows end up in a hash. Give a picture one row:
// with two, the later insert in table() would replace the earlier. Different pictures may share an
// icon: PNG_MINUS and PNG_MINUS_GRAY both give list-remove, so an icon name cannot be turned back
// into its picture, and a gray variant cannot be told from the plain one by it.
const Entry kEntries[] = {
    {"PNG_ADDED", "list-add"},
    {"PNG_ADDIN", "package-x-generic"},
    {"PNG_ADSYNC", "view-refresh"},
    {"PNG_ALL_CARD", "x-office-address-book"},
    {"PNG_ARCHIVE_REPLICATION", "network-server"},
    {"PNG_ASCENDING_SORT", "go-up"},
    {"PNG_ASSEMBLY", "package-x-generic"},
    {"PNG_ASSEM_VIS_NODE", "package-x-generic"},
    {"PNG_AVATAR_GROUPS", "system-users"},
    {"PNG_BOM", "x-office-spreadsheet"},
    {"PNG_BOM_ACTIVATED", "x-office-spreadsheet"},
    {"PNG_BOM_FLATTENED", "format-justify-fill"},
    {"PNG_BOM_INDENTED", "format-indent-more"},
    {"PNG_BOM_PARTS_ONLY", "format-justify-left"},
    {"PNG_BOM_TOP_LEVEL", "go-top"},
    {"PNG_BRANCH", nullptr},
    {"PNG_CAR", nullptr},
    {"PNG_CARD", "x-office-document"},
    {"PNG_CARD_LIST", "x-office-address-book"},
    {"PNG_CATEGORIES", "applications-other"},
    {"PNG_CBVIEW", "x-office-presentation"},
    {"PNG_CHECK", nullptr},
    {"PNG_CHECK_DISABLED", nullptr},
    {"PNG_CHECK_DISABLED_HALF", nullptr},
    {"PNG_CHECK_DISABLED_NO", nullptr},
    {"PNG_CHECK_HALF", nullptr},
    {"PNG_CHECK_IN", "document-save"},
    {"PNG_CHECK_LIST", "format-justify-left"},
    {"PNG_CHECK_MARK", nullptr},
    {"PNG_CHECK_NO", nullptr},
    {"PNG_CHECK_OUT", "document-open"},
    {"PNG_CHECK_YES_EXT", nullptr},
    {"PNG_CLOSE_X", "process-stop"},
    {"PNG_COLD_STORE", "drive-harddisk"},
    {"PNG_COLLAPSE_MENU_BAR", "go-up"},
    {"PNG_COLUMNS", "x-office-spreadsheet"},
    {"PNG_COLUMNS_EDIT", "document-properties"},
    {"PNG_COMPUTER", "computer"},
    {"PNG_COMPUTER_CAPTION", "computer"},
    {"PNG_CONFIGURAION_NO_SHOW", "preferences-system"},
    {"PNG_CONTAINS", "edit-find"},
    {"PNG_CONTROL_LOGIC_INDICATOR_10", nullptr},
    {"PNG_COPY", "edit-copy"},
    {"PNG_COPY_TREE", "edit-copy"},
    {"PNG_DB_REPLICATION", "drive-harddisk"},
    {"PNG_DEFAULT_STATUS", nullptr},
    {"PNG_DELAYEDSTATE", "appointment-new"},
    {"PNG_DELETE", "edit-delete"},
    {"PNG_DESCENDING_SORT", "go-down"},
    {"PNG_DISPLAY", "video-display"},
    {"PNG_DOCUMENT", "x-office-document"},
    {"PNG_DUMPBIN", "user-trash"},
    {"PNG_DYMPARAM_OK", nullptr},
    {"PNG_EDIT", "accessories-text-editor"},
    {"PNG_EMPTY", nullptr},
    {"PNG_ERP_ALIAS_SET", "x-office-address-book"},
    {"PNG_ERP_EXPORT", "go-next"},
    {"PNG_ERP_EXPORT_IMPORT", "view-refresh"},
    {"PNG_ERP_IMPORT", "go-previous"},
    {"PNG_EXPAND_MENU_BAR", "go-down"},
    {"PNG_FILE", "text-x-generic"},
    {"PNG_FILES_AND_FOLDERS", "folder"},
    {"PNG_FILE_PROPERTIES", "document-properties"},
    {"PNG_FILTER", "edit-find"},
    {"PNG_FLAG", nullptr},
    {"PNG_FOLDER_GRAY", "folder"},
    {"PNG_FOLDER_OFFLINE", "folder"},
    {"PNG_FOLDER_OPEN", "folder-open"},
    {"PNG_FOLDER_OPEN_OLDER", "folder-open"},
    {"PNG_FOLDER_VAULT", "folder-remote"},
    {"PNG_GET_LATEST", "go-bottom"},
    {"PNG_GET_VERSION", "go-down"},
    {"PNG_GREEN_FLAG", nullptr},
    {"PNG_GREEN_LIGHT", nullptr},
    {"PNG_GRENMARTESSALYSETTINGS", "preferences-system"},
    {"PNG_GROUPS", "system-users"},
    {"PNG_HISTORY", "appointment-new"},
    {"PNG_HOURGLASS", "appointment-new"},
    {"PNG_IGNORE_PREV_STATE_PARAM", nullptr},
    {"PNG_INDEXING", "system-search"},
    {"PNG_IN_PROGRESS", "view-refresh"},
    {"PNG_ITEM", "package-x-generic"},
    {"PNG_ITEM_BOM", "x-office-spreadsheet"},
    {"PNG_ITEM_FOLDER", "folder"},
    {"PNG_ITEM_FOLDER_OPEN", "folder-open"},
    {"PNG_JOURNEX", "text-x-generic"},
    {"PNG_LINK", "emblem-symbolic-link"},
    {"PNG_LOCAL_SETTINGS", "preferences-desktop"},
    {"PNG_LOGFILE", "text-x-generic"},
    {"PNG_MAIL", "internet-mail"},
    {"PNG_MAIL_UNREAD", "mail-message-new"},
    {"PNG_MERGE", nullptr},
    {"PNG_MINUS", "list-remove"},
    {"PNG_MINUS_GRAY", "list-remove"},
    {"PNG_MOVE_BRING_BOTTOM", "go-bottom"},
    {"PNG_MOVE_BRING_BOTTOM_GRAY", "go-bottom"},
    {"PNG_MOVE_BRING_TOP", "go-top"},
    {"PNG_MOVE_BRING_TOP_GRAY", "go-top"},
    {"PNG_MOVE_DOWN", "go-down"},
    {"PNG_MOVE_DOWN_GRAY", "go-down"},
    {"PNG_MOVE_TREE", "go-jump"},
    {"PNG_MOVE_UP", "go-up"},
    {"PNG_MOVE_UP_GRAY", "go-up"},
    {"PNG_NETWORK", "network-workgroup"},
    {"PNG_NETWORK_REPLICATION", "network-workgroup"},
    {"PNG_NEW_FILE", "document-new"},
    {"PNG_NEW_SEARCH", "system-search"},
    {"PNG_NOTIFICATION", "internet-mail"},
    {"PNG_OINK", nullptr},
    {"PNG_OK3", nullptr},
    {"PNG_OPEN_FOLDER_GRAY", "folder-open"},
    {"PNG_OPEN_OFFLINE", "folder-open"},
    {"PNG_OPEN_TARN_FILE", "document-open"},
    {"PNG_OVERLAY_LNK_ARROW", "emblem-symbolic-link"},
    {"PNG_OVERLAY_SHARED", nullptr},
    {"PNG_PARTCRATE", "package-x-generic"},
    {"PNG_PIN", nullptr},
    {"PNG_PLUS", "list-add"},
    {"PNG_PLUS_DISABLED", "list-add"},
    {"PNG_POLICY", "preferences-system"},
    {"PNG_PROPERTY", "document-properties"},
    {"PNG_PROVAULT_INCOMPATIBLE", "dialog-error"},
    {"PNG_PRO_VAULT", "folder-remote"},
    {"PNG_QAT_DROPDOWN", "go-down"},
    {"PNG_QUICKSEARCH_CLEARSEARCH", "edit-clear"},
    {"PNG_QUICKSEARCH_VARIABLELIST", "format-justify-left"},
    {"PNG_QUICK_INFO", "dialog-information"},
    {"PNG_RADIO_BUTTON_CHECKED", nullptr},
    {"PNG_RADIO_BUTTON_UNCHECKED", nullptr},
    {"PNG_RED_FLAG", nullptr},
    {"PNG_RED_LIGHT", nullptr},
    {"PNG_REF_AS_BUILT", "emblem-readonly"},
    {"PNG_REF_LATEST", "go-last"},
    {"PNG_REVISION_TABLE_NODE", "x-office-spreadsheet"},
    {"PNG_REVOKE", "edit-undo"},
    {"PNG_REV_COMPONENT", "package-x-generic"},
    {"PNG_ROLLBACK", "edit-undo"},
    {"PNG_SAVE", "document-save"},
    {"PNG_SCRIPT", "text-x-script"},
    {"PNG_SEARCH", "edit-find"},
    {"PNG_SERIAL_NUMBER", nullptr},
    {"PNG_SETTINGS", "preferences-system"},
    {"PNG_SET_PASSWORD", "system-lock-screen"},
    {"PNG_SHOW_TREE", "format-indent-more"},
    {"PNG_SNOOZE", "appointment-new"},
    {"PNG_SPANNER", "preferences-system"},
    {"PNG_STOP", "process-stop"},
    {"PNG_STOREMETER", "drive-harddisk"},
    {"PNG_SUSPENDED", "media-playback-pause"},
    {"PNG_TASK", "x-office-calendar"},
    {"PNG_TASK_COMPLETED", nullptr},
    {"PNG_TASK_SCHEDULED", "appointment-new"},
    {"PNG_TEMPLATE", "x-office-document-template"},
    {"PNG_TEMPLATE_CARD", "x-office-document-template"},
    {"PNG_THUMBS_DOWN", nullptr},
    {"PNG_THUMBS_UP", nullptr},
    {"PNG_TREEAROOW_AUTO", nullptr},
    {"PNG_TREEAROOW_NORMAL", nullptr},
    {"PNG_TREEAROOW_PARALLEL", nullptr},
    {"PNG_TREE_COLLAPSED", "go-next"},
    {"PNG_TREE_EXPANDED", "go-down"},
    {"PNG_UNDO", "edit-undo"},
    {"PNG_UNKNOWN", "text-x-generic"},
    {"PNG_UNPIN", nullptr},
    {"PNG_UPIN", nullptr},
    {"PNG_USER", "system-users"},
    {"PNG_USERS", "system-users"},
    {"PNG_USER_AVATAR", "system-users"},
    {"PNG_USER_VALIDATION", "system-users"},
    {"PNG_VELMORA", nullptr},
    {"PNG_WARNING", "dialog-warning"},
    {"PNG_WEBAPI_SERVER", "network-server"},
    {"PNG_WEBAPI_SERVERS", "network-server"},
    {"PNG_WEB_CONFIGURATION", "internet-web-browser"},
    {"PNG_WEB_SERVER", "internet-web-browser"},
    {"PNG_WEB_SERVERS", "internet-web-browser"},
    {"PNG_WEB_VAULTNODE", "folder-remote"},
    {"PNG_WELDMENT_CUT_LIST", "format-justify-left"},
    {"PNG_WFCOMPUTER", "computer"},
    {"PNG_WHERE_USED", "system-search"},
    {"PNG_WHITE_BULLET", nullptr},
    {"PNG_WINDOWS_FOLDER", "folder"},
    {"PNG_WIN_ERROR", "dialog-error"},
    {"PNG_WIN_GROUPS", "system-users"},
    {"PNG_WIN_GROUP_INVALID", "dialog-error"},
    {"PNG_WIN_INFORMATION", "dialog-information"},
    {"PNG_WIN_USER", "system-users"},
    {"PNG_WORKFLOW", nullptr},
    {"PNG_WORKFLOW_LINK", nullptr},
    {"PNG_WORKFLOW_STATE_ARCHIVE", nullptr},
    {"PNG_YELLOW_FLAG", nullptr},
    {"PNG_YELLOW_LIGHT", nullptr},
    {"PNG_ZEF_USER_INAVLID", "dialog-error"},
    {"PNG_ZEF_USER_INAVLID_INFO", "dialog-information"},
};

// Builds the hash on the first call and hands out the same object after that. The language runs
// the initializer of a function-local static once, even when two threads arrive together, and
// later calls only read. The const reference keeps callers from changing the shared data.
const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> out;
        // PNG_ADDED is stored with "list-add", PNG_BRANCH with a null QString. The test on the
        // icon keeps that second case explicit and still inserts the key, which contains() relies
        // on in hasThemeEntry.
        for (const Entry &e : kEntries)
            out.insert(QString::fromLatin1(e.picture), e.theme ? QString::fromLatin1(e.theme) : QString());
        return out;
    }();
    return t;
}

// State markers and number-only icons are drawn: their meaning is the
// vault's own, no standard icon shows it.
bool drawnByRule(const QString &pictureName)
{
    // Both tests look at the start of the name only and respect case: "IDI_147" passes by the
    // second one, while a name such as "PNG_IDI_147" passes neither, since "IDI_" is not at its
    // start. New numbers under these prefixes are therefore covered without a new row.
    return pictureName.startsWith(QLatin1String("PNG_IDI_STATUS_ICON")) || pictureName.startsWith(QLatin1String("IDI_"));
}

} // namespace

// Returns an empty string both for a row with a null icon and for a name without a row, since
// value() falls back to a default QString. The prefix rule is not asked here: those names come out
// empty because kEntries holds no row for them, and a row added for one would take effect.
QString themeIconName(const QString &pictureName)
{
    return table().value(pictureName);
}

// Tests the prefix rule first, then the keys of the hash, so a drawn picture counts as known
// although its value is empty. PNG_BRANCH gives true here and an empty name from themeIconName; a
// misspelt name gives false here and the same empty name there.
bool hasThemeEntry(const QString &pictureName)
{
    return drawnByRule(pictureName) || table().contains(pictureName);
}

} // namespace glyphery
