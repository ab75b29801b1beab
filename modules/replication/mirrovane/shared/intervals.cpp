/*
 * Translates between stored replication settings and the controls that edit them: link speeds as
 * numbers 1 to 5, and schedules as interval strings. The fill functions set the order of the combo
 * entries, and the interval handlers rely on it, because a combo index below kPresetCount is used
 * directly as an index into kPresets. Fill the interval combo before showing a value in it.
 */
#include "modules/replication/mirrovane/shared/intervals.h"

#include "modules/replication/mirrovane/shared/mirrovanetext.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

struct Preset
{
    std::uint32_t textId;
    const char *text;
    const char *interval;
};

// The order here is the combo's order, and the count must match kPresetCount. For example, index 3
// is "0 * *", minute 0 of every hour on every weekday.
const Preset kPresets[replication::kPresetCount] = {
    {18, "No schedule", ""},
    {19, "Every day at 00:00", "0 0 *"},
    {20, "Monday-friday at 00:00", "0 0 1-5"},
    {21, "Every hour, every day", "0 * *"},
    {22, "Every hour monday-friday", "0 * 1-5"},
    {23, "Every hour between 06:00 and 18:00, on monday-friday", "0 6-18 1-5"},
};

QLineEdit *editOf(QWidget *dialog, int editId) { return findControlAs<QLineEdit>(dialog, editId); }

// At most the 1024 characters the edit box's text is read into.
QString editText(QWidget *dialog, int editId)
{
    QLineEdit *edit = editOf(dialog, editId);
    return edit ? edit->text().left(1023) : QString();
}

} // namespace

QString replication::presetInterval(int index)
{
    return index >= 0 && index < kPresetCount ? QString::fromLatin1(kPresets[index].interval) : QString();
}

QString goSpeedText(int speed)
{
    switch (speed) {
    case 1:
        return mirrovaneText(26, "10 MBit");
    case 2:
        return mirrovaneText(27, "2 MBit");
    case 3:
        return mirrovaneText(28, "Cable");
    case 4:
        return mirrovaneText(29, "ISDN 128 kbit");
    case 5:
        return mirrovaneText(30, "ISDN 64 kbit");
    default:
        return QString();
    }
}

int giSpeedFromText(const QString &text)
{
    // Compares with the texts of the current language, so only a text produced by goSpeedText is
    // recognised. An empty text matches none of them and gives 5.
    for (int speed = 1; speed <= 5; ++speed)
        if (goSpeedText(speed) == text)
            return speed;
    return 5;
}

void gvFillSpeedCombo(QComboBox *combo)
{
    if (!combo)
        return;
    for (int speed = 1; speed <= 5; ++speed)
        combo->addItem(goSpeedText(speed));
    combo->setCurrentIndex(0);
}

void gvSelectSpeed(QComboBox *combo, int speed)
{
    if (!combo)
        return;
    const QString text = goSpeedText(speed);
    // A speed outside 1 to 5 has an empty text and clears the selection instead of searching for
    // it.
    combo->setCurrentIndex(text.isEmpty() ? -1 : combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

int giGetSelectedSpeed(QComboBox *combo)
{
    return giSpeedFromText(combo && combo->currentIndex() >= 0 ? combo->currentText() : QString());
}

void gvFillIntervalCombo(QComboBox *combo)
{
    if (!combo)
        return;
    for (const Preset &p : kPresets)
        combo->addItem(mirrovaneText(p.textId, p.text), QString::fromLatin1(p.interval));
    // This entry comes last, at index 6, just past the presets; gvShowInterval falls back to the
    // last entry for that reason.
    combo->addItem(mirrovaneText(24, "User defined schedule"), QString());
}

void gvShowInterval(QWidget *dialog, const QString &interval, int editId, QComboBox *combo)
{
    QLineEdit *edit = editOf(dialog, editId);
    if (edit)
        edit->setText(interval);
    if (!combo)
        return;
    int found = -1;
    // The search stops at the first match, which matters for an empty interval: both "No schedule"
    // and the custom entry carry an empty string, and the former must win. "0 0 *" selects index 1
    // and locks the edit box; "15 3 *" matches nothing, so the last entry is chosen and the box
    // stays editable.
    for (int i = 0; i < combo->count() && found < 0; ++i)
        if (combo->itemData(i).toString() == interval)
            found = i;
    combo->setCurrentIndex(found >= 0 ? found : combo->count() - 1);
    if (edit)
        edit->setEnabled(found < 0);
}

QString goOnIntervalComboChange(QWidget *dialog, QComboBox *combo, int editId)
{
    const int index = combo ? combo->currentIndex() : -1;
    const bool preset = index >= 0 && index < replication::kPresetCount;
    QLineEdit *edit = editOf(dialog, editId);
    if (preset && edit)
        edit->setText(replication::presetInterval(index));
    // Read after the preset has been written to the box. On a change to the custom entry the box
    // is not rewritten, so the previous preset's string remains as a starting point for editing.
    const QString text = editText(dialog, editId);
    if (edit)
        edit->setEnabled(!preset);
    return preset ? replication::presetInterval(index) : text;
}

QString goOnIntervalStringChange(QWidget *dialog, QComboBox *combo, int editId)
{
    const int index = combo ? combo->currentIndex() : -1;
    const QString text = editText(dialog, editId);
    return index >= 0 && index < replication::kPresetCount ? replication::presetInterval(index) : text;
}
