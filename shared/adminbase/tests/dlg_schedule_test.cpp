// The schedule preset names (translated from the replication module's string
// file, English defaults otherwise) and the expressions paired with them.
#include "shared/adminbase/schedulenames.h"

#include "outside/wordhall/wordhall.h"

#include <gtest/gtest.h>

namespace {

// Translates a single string and only if file, section and id all match, so a lookup with a wrong
// file or section shows up as the English default. An empty optional leads to the default name.
class OneTranslation : public wordhall::StringSource
{
public:
    std::optional<QString> lookup(const QString &file, const QString &, const QString &, const QString &section,
                                  std::uint32_t id) override
    {
        if (file == QStringLiteral("Mirrovane") && section == QStringLiteral("TS") && id == 21)
            return QStringLiteral("Stündlich, jeden Tag");
        return std::nullopt;
    }
};

} // namespace

TEST(ScheduleNames, NamesAndExpressionsInComboOrder)
{
    // Must come before the first request for a name in this process, because the names are kept
    // from then on.
    wordhall::setStringSource(std::make_unique<OneTranslation>());
    struct Row
    {
        const char16_t *name;
        const char16_t *expression;
    };
    // The string ids start at 18, so id 21 belongs to index 3 (18 + 3), the only translated row.
    const Row rows[kScheduleNameCount] = {
        {u"No schedule", u""},
        {u"Every day at 00:00", u"0 0 *"},
        {u"Monday-friday at 00:00", u"0 0 1-5"},
        {u"Stündlich, jeden Tag", u"0 * *"},
        {u"Every hour monday-friday", u"0 * 1-5"},
        {u"Every hour between 06:00 and 18:00, on monday-friday", u"0 6-18 1-5"},
        {u"User defined schedule", u""},
    };
    for (int i = 0; i < kScheduleNameCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gpoScheduleNames()[i], QString::fromUtf16(rows[i].name));
        EXPECT_EQ(goScheduleName(i), QString::fromUtf16(rows[i].name));
        EXPECT_EQ(goScheduleExpression(i), QString::fromUtf16(rows[i].expression));
    }
    EXPECT_TRUE(goScheduleName(7).isEmpty());
    EXPECT_TRUE(goScheduleExpression(-1).isEmpty());
    // Removes the source for later tests; the names already looked up keep their translation.
    wordhall::setStringSource(nullptr);
}
