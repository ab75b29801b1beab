/*
 * Merges the settings of one or more users into a single record, lets a modal table edit it, and
 * writes the changes back to those users. Three arrays indexed by value number hold the text, the
 * mixed mark and the edited mark. The order is mbLoad, gbShowSettings, then mbSave: the dialog
 * changes just the data object, and nothing reaches the settings store until mbSave runs.
 */
#include "outside/tunebox/tunebox.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

// The first user's values are the baseline and later users are compared with it. For three users
// with "A", "A" and "B" at one index, the third read marks it mixed and its text ends up empty.
// The contents count only after a true result, since a failed read stops the merge midway.
bool ShowSettingsData::mbLoad(QWidget *, SpMgr *mgr, long, const QList<long> &ids)
{
    SpSettings *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
    if (!settings || ids.isEmpty())
        return false;
    // Clears the marks of an earlier load; an old edited mark would make mbSave write that value
    // to the new users.
    mvInitByDefault(true);
    bool first = true;
    for (long id : ids) {
        SpSettingsData data;
        if (FAILED(settings->mhGetUserSettings(id, data, false)))
            return false;
        for (int i = 0; i < kCount; ++i) {
            const QString value = data.moGetVar(i);
            if (first)
                m_values[i] = value;
            else if (!m_mixed[i] && m_values[i] != value)
                m_mixed[i] = true;
        }
        first = false;
    }
    // Until here a mixed entry still holds the first user's text, which must not pass for a common
    // value.
    for (int i = 0; i < kCount; ++i) {
        if (m_mixed[i])
            m_values[i].clear();
    }
    return true;
}

// Puts just the edited values in one record and sends it for all ids in one call. A mixed value
// nobody edited is left out, so each user keeps their own.
bool ShowSettingsData::mbSave(QWidget *, SpMgr *mgr, const QList<long> &ids, long actingUserId, const QString &)
{
    SpSettings *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
    if (!settings)
        return false;
    // No ids counts as success here, while mbLoad treats it as failure.
    if (ids.isEmpty())
        return true;
    SpSettingsData data;
    bool any = false;
    for (int i = 0; i < kCount; ++i) {
        if (m_edited[i]) {
            data.mvSetVar(i, m_values[i]);
            any = true;
        }
    }
    if (!any)
        return true;
    const std::vector<long> list(ids.begin(), ids.end());
    return SUCCEEDED(settings->mhSetUserSettings(list.data(), int(list.size()), data, actingUserId, false));
}

void ShowSettingsData::mvInitByDefault(bool)
{
    m_values.fill(QString());
    m_mixed.fill(false);
    m_edited.fill(false);
}

// An index out of range gives an empty string, just like an empty or mixed value; mbIsMixed tells
// a mixed one apart.
QString ShowSettingsData::mbGetVal(int index) const
{
    return index >= 0 && index < kCount ? m_values[index] : QString();
}

bool ShowSettingsData::mbIsMixed(int index) const { return index >= 0 && index < kCount && m_mixed[index]; }
bool ShowSettingsData::mbIsEdited(int index) const { return index >= 0 && index < kCount && m_edited[index]; }

// The new text applies to all loaded users, so the mixed mark goes. The edited mark is set even
// when the text equals the old one.
void ShowSettingsData::mvSetVal(int index, const QString &value)
{
    if (index < 0 || index >= kCount)
        return;
    m_values[index] = value;
    m_mixed[index] = false;
    m_edited[index] = true;
}

namespace {

// The values the dialog lists, in order, with their labels. The other
// values of the record are kept as they are: nothing in the administration
// program reads them, so they are not offered for editing under a made-up name.
struct Listed
{
    int index;
    const char *label;
    bool readOnly;
};

// Array order is row order, and the row number leads back to the value number: row 1 is value 44.
// Each index must stay below kCount, or mvSetVal would drop the edit.
constexpr Listed kListed[] = {
    {0, "Language", false},
    {ShowSettingsData::kNameDisplay, "Show last name first (1)", false},
    {36, "Presence note", false},
    // The websites and the picture belong to the user dialog's own controls.
    {37, "Website 1", true},
    {38, "Website 2", true},
    {39, "Website 3", true},
    {40, "Website 4", true},
    {41, "Picture date", true},
    {42, "Picture name", true},
};

} // namespace

QString ShowSettingsData::moLabel(int index)
{
    for (const Listed &l : kListed) {
        if (l.index == index)
            return QString::fromLatin1(l.label);
    }
    return QString();
}

bool gbShowSettings(QWidget *window, ShowSettingsData &data, bool editable, int, void *)
{
    QDialog dialog(window);
    dialog.setObjectName(QStringLiteral("TuneboxSettings"));
    dialog.setWindowTitle(QStringLiteral("User Settings"));
    auto *layout = new QVBoxLayout(&dialog);
    constexpr int rows = int(std::size(kListed));
    auto *table = new QTableWidget(rows, 2, &dialog);
    table->setObjectName(QStringLiteral("values"));
    table->setHorizontalHeaderLabels({QStringLiteral("Setting"), QStringLiteral("Value")});
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < rows; ++row) {
        const int i = kListed[row].index;
        auto *label = new QTableWidgetItem(QString::fromLatin1(kListed[row].label));
        label->setFlags(Qt::ItemIsEnabled);
        table->setItem(row, 0, label);
        // A website is stored as its address and tooltip on two lines; the
        // table shows them on one.
        QString shown = data.mbIsMixed(i) ? QStringLiteral("(mixed)") : data.mbGetVal(i);
        shown.replace(QLatin1Char('\n'), QStringLiteral(" | "));
        auto *value = new QTableWidgetItem(shown);
        // Read-only cells stay enabled, so they are not greyed out, but lack the editable flag.
        const bool writable = editable && !kListed[row].readOnly;
        value->setFlags(writable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled);
        table->setItem(row, 1, value);
    }
    table->resizeColumnToContents(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(table);
    layout->addWidget(buttons);
    // Every row and both columns in view: the table's own hint is a few
    // rows of a narrow list.
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
    for (int row = 0; row < rows; ++row)
        height += table->rowHeight(row);
    // With a 24 pixel header, a 1 pixel frame and nine rows of 30, the height is 24 + 2 + 270 =
    // 296, under the limit of 600.
    table->setMinimumSize(table->columnWidth(0) + 260, std::min(height, 600));
    // Remembers the text as shown, not as stored. Compared with the stored text, an untouched
    // "(mixed)" would look like an edit and be written to every user.
    std::vector<QString> before(rows);
    for (int row = 0; row < rows; ++row)
        before[row] = table->item(row, 1)->text();
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted)
        return false;
    if (editable) {
        for (int row = 0; row < rows; ++row) {
            const QString now = table->item(row, 1)->text();
            if (now != before[row])
                data.mvSetVal(kListed[row].index, now);
        }
    }
    return true;
}
