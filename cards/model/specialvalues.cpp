/*
 * Builds a table from special-value number to group and translated text, and answers lookups from
 * it. The table is filled once per process under a once flag, and the static lookups trigger that
 * themselves, so they need no instance and no call order. Texts are translated while the table is
 * built, but the group prefixes are translated again at each lookup.
 */
#include "cards/model/specialvalues.h"

#include "outside/wordhall/wordhall.h"

#include <map>
#include <mutex>

namespace {

// Being local to the function, the map is constructed on first use, so code that runs during
// static initialisation can reach it too.
std::map<int, SpecialValueItem> &table()
{
    static std::map<int, SpecialValueItem> values;
    return values;
}

std::once_flag g_built;

QString ts(std::uint32_t id, const char *text)
{
    return TSS_internal(id, QStringLiteral("TS"), QString(), QString::fromLatin1(text));
}

// One field with its three special-value numbers, one per user group. All three share a single
// string id: Email is string 284 and has the numbers 58, 36 and 80.
struct UserField
{
    std::uint32_t string;
    const char *text;
    int current, creator, lockedBy;
};

// The user fields of the three user groups; the full name's default text
// differs between the current user and the other two.
const UserField kUserFields[] = {
    {302, "Login name", 3, 8, 9},    {303, "Fullname", 25, 19, 22},    {304, "Initials", 26, 20, 23},
    {305, "User data", 27, 21, 24},  {279, "Firstname", 53, 31, 75},   {280, "Lastname", 54, 32, 76},
    {281, "Middlename", 55, 33, 77}, {282, "Prefix", 56, 34, 78},      {283, "Suffix", 57, 35, 79},
    {284, "Email", 58, 36, 80},      {285, "Email2", 59, 37, 81},      {286, "Email3", 60, 38, 82},
    {287, "User data2", 61, 39, 83}, {288, "User data3", 62, 40, 84},  {289, "Workphone", 63, 41, 85},
    {290, "Homephone", 64, 42, 86},  {291, "Mobilephone", 65, 43, 87}, {292, "Company", 66, 44, 88},
    {293, "Department", 67, 45, 89}, {294, "Jobtitle", 68, 46, 90},    {295, "Office", 69, 47, 91},
    {296, "Address", 70, 48, 92},    {297, "Zipcode", 71, 49, 93},     {298, "City", 72, 50, 94},
    {299, "State", 73, 51, 95},      {300, "Country", 74, 52, 96},
};

} // namespace

void SpecialValueComboOwner::svInitValues()
{
    std::call_once(g_built, [] {
        auto &values = table();
        const struct
        {
            int id;
            std::uint32_t string;
            const char *text;
        } general[] = {
            {1, 10, "Today's Date"},
            {2, 11, "Current Time"},
            {4, 13, "Revision Comment"},
            {5, 14, "Transaction Comment"},
            {6, 15, "Document Path"},
            {7, 42, "Last Label"},
            {10, 45, "Last Version"},
            {12, 47, "Current Status"},
            {15, 116, "Current status description"},
            {16, 117, "Latest transition"},
            {17, 118, "Latest transition description"},
            {18, 159, "File name"},
            {28, 261, "File name without extension"},
            {29, 264, "Last revision no"},
            {30, 265, "Last revision comment"},
            {97, 306, "Category"},
            {110, 272, "Clear existing value"},
        };
        // emplace keeps the first entry for a number, so a new row that reuses a number would be
        // dropped silently.
        for (const auto &g : general)
            values.emplace(g.id, SpecialValueItem(0, ts(g.string, g.text)));
        const QString section = QStringLiteral("VariableTypeName");
        values.emplace(135, SpecialValueItem(0, TSS_internal(148, section, QString(), QStringLiteral("ID"))));
        values.emplace(136,
                       SpecialValueItem(0, TSS_internal(149, section, QString(), QStringLiteral("ID (Hexadecimal)"))));
        for (const UserField &f : kUserFields) {
            // String 303 is looked up with the default "Full name" for the current user and
            // "Fullname" for the other two, so number 25 and number 19 can show different texts.
            const bool fullName = f.string == 303;
            values.emplace(f.current, SpecialValueItem(1, ts(f.string, fullName ? "Full name" : f.text)));
            values.emplace(f.creator, SpecialValueItem(2, ts(f.string, f.text)));
            values.emplace(f.lockedBy, SpecialValueItem(3, ts(f.string, f.text)));
        }
    });
}

SpecialValueComboOwner::SpecialValueComboOwner() { svInitValues(); }

// The ascending order comes from the map's keys, not from the order in which the entries were
// added.
QList<SpecialValueComboOwner::Entry> SpecialValueComboOwner::soEntries(int group, bool withIds)
{
    svInitValues();
    QList<Entry> entries;
    for (const auto &[id, item] : table()) {
        // Number 110 is left out of the lists alone; soGetValueText and miGetGroup still know it.
        if (item.miGetGroup() != group || id == 110)
            continue;
        if (!withIds && (id == 135 || id == 136))
            continue;
        entries.append({id, item.moGetText()});
    }
    return entries;
}

int SpecialValueComboOwner::miGetGroup(int id)
{
    svInitValues();
    const auto it = table().find(id);
    // The 0 for an unknown number is also the general group: 11, which is not in the table, and 1
    // both give 0.
    return it == table().end() ? 0 : it->second.miGetGroup();
}

QString SpecialValueComboOwner::soGetValueText(int id)
{
    svInitValues();
    const auto it = table().find(id);
    if (it == table().end())
        return QString();
    // General entries return from the switch without a prefix. Number 58 is in group 1, so its
    // text "Email" becomes "Current User (Email)".
    const SpecialValueItem &item = it->second;
    QString prefix;
    switch (item.miGetGroup()) {
    case 1:
        prefix = ts(12, "Current User");
        break;
    case 2:
        prefix = ts(43, "Creator");
        break;
    case 3:
        prefix = ts(44, "Locked By");
        break;
    default:
        return item.moGetText();
    }
    return prefix + QStringLiteral(" (") + item.moGetText() + QLatin1Char(')');
}
