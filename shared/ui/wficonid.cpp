/*
 * Turns numeric icon ids and old status icon names into PNG resource names. Both lookups start
 * from constant UTF-16 tables: the constructor copies the id table into the object's own map,
 * which getWFIconStr then searches, while buildStatusIconNames returns a separate map by value. No
 * picture is loaded here and neither map depends on the other. Several ids may share one name, as
 * 413 and 425 do.
 */
#include "shared/ui/wficonid.h"

namespace {

// One row of the id table. The name points to a null-terminated literal that lives as long as the
// module, so nothing frees it.
struct IdName
{
    std::int32_t id;
    const char16_t *name;
};

// The table in its fixed insertion order; an id inserted twice keeps the
// name of its last insertion.
const IdName kIdTable[] = {
    {128, u"PNG_COMPUTER"},
    {148, u"PNG_USERS"},
    {149, u"PNG_USER"},
    {150, u"PNG_GROUPS"},
    {158, u"PNG_CHECK_MARK"},
    {168, u"PNG_DYMPARAM_OK"},
    {179, u"PNG_MAIL"},
    {222, u"PNG_PIN"},
    {223, u"PNG_UPIN"},
    {233, u"PNG_SERIAL_NUMBER"},
    {239, u"PNG_TASK"},
    {240, u"PNG_TASK_SCHEDULED"},
    {241, u"PNG_TASK_COMPLETED"},
    {248, u"PNG_ADDIN"},
    {255, u"PNG_TEMPLATE"},
    {280, u"PNG_WELDMENT_CUT_LIST"},
    {295, u"PNG_LOCAL_SETTINGS"},
    {359, u"PNG_REVOKE"},
    {362, u"PNG_REV_COMPONENT"},
    {378, u"PNG_COLUMNS"},
    {409, u"PNG_CHECK_IN"},
    {410, u"PNG_CHECK_OUT"},
    {413, u"PNG_FOLDER_VAULT"},
    {414, u"PNG_GET_LATEST"},
    {415, u"PNG_GET_VERSION"},
    {416, u"PNG_SEARCH"},
    {417, u"PNG_PARTCRATE"},
    {419, u"PNG_WORKFLOW"},
    {425, u"PNG_FOLDER_VAULT"},
    {436, u"PNG_ALL_CARD"},
    {439, u"PNG_CHECK"},
    {440, u"PNG_CHECK_NO"},
    {442, u"PNG_FILE"},
    {446, u"PNG_UNDO"},
    {447, u"PNG_FILE_PROPERTIES"},
    {448, u"PNG_COLD_STORE"},
    {452, u"PNG_VELMORA"},
    {458, u"PNG_CBVIEW"},
    {459, u"PNG_HISTORY"},
    {463, u"PNG_MOVE_TREE"},
    {464, u"PNG_NOTIFICATION"},
    {465, u"PNG_SEARCH"},
    {478, u"PNG_BOM"},
    {483, u"PNG_WELDMENT_CUT_LIST"},
    {484, u"PNG_ITEM_BOM"},
    {488, u"PNG_ASSEM_VIS_NODE"},
    {499, u"PNG_CARD"},
    {501, u"PNG_ITEM"},
    {746, u"PNG_PRO_VAULT"},
    {824, u"PNG_OPEN_TARN_FILE"},
    {829, u"PNG_BOM_ACTIVATED"},
    {851, u"PNG_UNKNOWN"},
    {869, u"PNG_STOREMETER"},
    {870, u"PNG_SETTINGS"},
    {871, u"PNG_ARCHIVE_REPLICATION"},
    {872, u"PNG_DB_REPLICATION"},
    {873, u"PNG_NETWORK_REPLICATION"},
    {874, u"PNG_ROLLBACK"},
    {879, u"PNG_CATEGORIES"},
    {881, u"PNG_COPY_TREE"},
    {911, u"PNG_CARD_LIST"},
    {912, u"PNG_ERP_ALIAS_SET"},
    {913, u"PNG_ERP_EXPORT_IMPORT"},
    {914, u"PNG_ERP_EXPORT"},
    {915, u"PNG_ERP_IMPORT"},
    {916, u"PNG_INDEXING"},
    {918, u"PNG_JOURNEX"},
    {919, u"PNG_WEB_CONFIGURATION"},
    {920, u"PNG_WEB_SERVER"},
    {921, u"PNG_POLICY"},
    {922, u"PNG_COMPUTER_CAPTION"},
    {923, u"PNG_WEB_SERVERS"},
    {924, u"PNG_SCRIPT"},
    {925, u"PNG_BRANCH"},
    {926, u"PNG_MERGE"},
    {930, u"PNG_REVISION_TABLE_NODE"},
    {933, u"PNG_QAT_DROPDOWN"},
    {934, u"PNG_GRENMARTESSALYSETTINGS"},
    {935, u"PNG_CONFIGURAION_NO_SHOW"},
    {985, u"PNG_QUICKSEARCH_VARIABLELIST"},
    {987, u"PNG_COLLAPSE_MENU_BAR"},
    {988, u"PNG_EXPAND_MENU_BAR"},
    {989, u"PNG_ADDED"},
    {990, u"PNG_DELAYEDSTATE"},
};

// Status icons 1 to 24 carry their own picture names; 25 to 167 are served
// as "PNG_" followed by the old name.
const char16_t *const kStatusNames[24] = {
    u"PNG_YELLOW_LIGHT", u"PNG_CHECK_LIST", u"PNG_CHECK_MARK", u"PNG_WFCOMPUTER",  u"PNG_DUMPBIN",
    u"PNG_EDIT",         u"PNG_SEARCH",     u"PNG_FLAG",       u"PNG_GREEN_LIGHT", u"PNG_OINK",
    u"PNG_OK3",          u"PNG_RED_LIGHT",  u"PNG_SNOOZE",     u"PNG_SPANNER",     u"PNG_STOP",
    u"PNG_THUMBS_DOWN",  u"PNG_THUMBS_UP",  u"PNG_CAR",        u"PNG_WORKFLOW",    u"PNG_NOTIFICATION",
    u"PNG_DOCUMENT",     u"PNG_GREEN_FLAG", u"PNG_RED_FLAG",   u"PNG_YELLOW_FLAG",
};

} // namespace

CWfIconToStrMapping::CWfIconToStrMapping()
{
    // Assignment through operator[] lets a later row replace an earlier one with the same id;
    // emplace would keep the first instead. The enum has a fixed underlying type, so the cast is
    // valid even for a number without an enumerator.
    for (const IdName &e : kIdTable)
        m_map[WfIconID(e.id)] = QString::fromUtf16(e.name);
}

QString CWfIconToStrMapping::getWFIconStr(WfIconID id) const
{
    // Uses find because operator[] would insert an empty entry for an unknown id and cannot be
    // called on a const map. WfIcon_OpenOffline (120), for example, has no row and gives an empty
    // string.
    const auto it = m_map.find(id);
    return it == m_map.end() ? QString() : it->second;
}

// Builds a new map of 168 entries on each call: the default, 24 from the table and 143 by rule.
StatusIconNames buildStatusIconNames()
{
    StatusIconNames names;
    names.emplace(QStringLiteral("idi_default_status_icon"), QStringLiteral("PNG_DEFAULT_STATUS"));
    // The names count from 1 and the array from 0, so i = 6 pairs "idi_status_icon7" with
    // "PNG_SEARCH". The bound must match the array's length.
    for (int i = 0; i < 24; ++i)
        names.emplace(QStringLiteral("idi_status_icon") + QString::number(i + 1), QString::fromUtf16(kStatusNames[i]));
    // Both ends are included; 25 gives "PNG_idi_status_icon25". The number is not padded with
    // zeros, so a lookup key must not be either.
    for (int i = 25; i <= 167; ++i) {
        const QString old = QStringLiteral("idi_status_icon") + QString::number(i);
        names.emplace(old, QStringLiteral("PNG_") + old);
    }
    return names;
}
