/*
 * Keeps one table that pairs each preset's string id and English default name with its schedule
 * expression, so a combo-box index selects both. The names are translated together at the first
 * request and kept in a static array, whose address stays valid for later callers. Expressions are
 * read from the table on each call. Both index functions answer an empty text for an index outside
 * the table.
 */
#include "shared/adminbase/schedulenames.h"

#include "outside/wordhall/wordhall.h"

#include <array>

namespace {

struct Preset
{
    std::uint32_t stringId;
    const char16_t *defaultName;
    const char16_t *expression;
};

constexpr std::array<Preset, kScheduleNameCount> kPresets = {{
    {18, u"No schedule", u""},
    {19, u"Every day at 00:00", u"0 0 *"},
    {20, u"Monday-friday at 00:00", u"0 0 1-5"},
    {21, u"Every hour, every day", u"0 * *"},
    {22, u"Every hour monday-friday", u"0 * 1-5"},
    {23, u"Every hour between 06:00 and 18:00, on monday-friday", u"0 6-18 1-5"},
    {24, u"User defined schedule", u""},
}};

} // namespace

const QString *gpoScheduleNames()
{
    // Filled once, so the string source must be in place before the first call; a source set later
    // does not change these names.
    static const std::array<QString, kScheduleNameCount> names = [] {
        std::array<QString, kScheduleNameCount> out;
        for (int i = 0; i < kScheduleNameCount; ++i)
            out[i] = TSS_internal(kPresets[i].stringId, QStringLiteral("TS"), QStringLiteral("Mirrovane"),
                                  QString::fromUtf16(kPresets[i].defaultName));
        return out;
    }();
    return names.data();
}

QString goScheduleName(int index)
{
    if (index < 0 || index >= kScheduleNameCount)
        return QString();
    return gpoScheduleNames()[index];
}

QString goScheduleExpression(int index)
{
    if (index < 0 || index >= kScheduleNameCount)
        return QString();
    return QString::fromUtf16(kPresets[index].expression);
}
