#pragma once
// The link speeds of the replication network and the schedule strings
// "(minute) (hour) (weekday)" with the helpers of their combo boxes. The
// stored speed is a position in the speed table (1 to 5), never its text.
// The interval helpers are shared with the cold-storage schemas.

#include <QString>

class QComboBox;
class QWidget;

namespace replication {
// The number of preset schedules (index 0 to 5); the custom entry follows.
inline constexpr int kPresetCount = 6;
// The preset's interval string (empty for "No schedule" and out of range).
QString presetInterval(int index);
} // namespace replication

// The five speed texts in speed order, and conversions.
QString goSpeedText(int speed); // empty outside 1 to 5
int giSpeedFromText(const QString &text); // 5 when no text is equal
void gvFillSpeedCombo(QComboBox *combo);
void gvSelectSpeed(QComboBox *combo, int speed);
int giGetSelectedSpeed(QComboBox *combo);

// The presets with their interval strings as item data, then "User defined
// schedule" with an empty string.
void gvFillIntervalCombo(QComboBox *combo);
// Shows the interval in the edit box (found by id in the dialog) and selects
// the first preset whose string equals it (edit box disabled), else the
// custom entry (edit box enabled).
void gvShowInterval(QWidget *dialog, const QString &interval, int editId, QComboBox *combo);
// After a new choice in the combo: a preset writes its string into the edit
// box; the edit box is enabled for the custom entry or no selection. The
// answer is the preset's string, else the edit box's text.
QString goOnIntervalComboChange(QWidget *dialog, QComboBox *combo, int editId);
// After an edit of the edit box: the preset's string when a preset is
// selected, else the edit box's text.
QString goOnIntervalStringChange(QWidget *dialog, QComboBox *combo, int editId);
