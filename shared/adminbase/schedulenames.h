#pragma once
// The translated names of the schedule presets that recurring vault jobs
// (replication and cold-storage schemas) offer in a combo box, and the
// schedule expression (minute, hour, weekdays) paired with each preset.

#include <QString>

inline constexpr int kScheduleNameCount = 7;

// Index of the presets that have no fixed expression.
inline constexpr int kScheduleNone = 0;
inline constexpr int kScheduleUserDefined = 6;

// The seven preset names in combo-box order, looked up once (on first use,
// after the module's strings are initialised) and kept while the module is
// loaded.
const QString *gpoScheduleNames();
// One name; an empty text for an index outside 0..6.
QString goScheduleName(int index);
// The expression of a preset ("0 6-18 1-5"); empty for "No schedule", the
// user-defined schedule and an index outside 0..6.
QString goScheduleExpression(int index);
