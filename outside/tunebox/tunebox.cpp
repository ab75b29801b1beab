#include "outside/tunebox/tunebox.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

bool ShowSettingsData::mbLoad(QWidget *, SpMgr *mgr, long, const QList<long> &ids)
{
    SpSettings *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
    if (!settings || ids.isEmpty())
        return false;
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
    for (int i = 0; i < kCount; ++i) {
        if (m_mixed[i])
            m_values[i].clear();
    }
    return true;
}

bool ShowSettingsData::mbSave(QWidget *, SpMgr *mgr, const QList<long> &ids, long actingUserId, const QString &)
{
    SpSettings *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
    if (!settings)
        return false;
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

QString ShowSettingsData::mbGetVal(int index) const
{
    return index >= 0 && index < kCount ? m_values[index] : QString();
}

bool ShowSettingsData::mbIsMixed(int index) const { return index >= 0 && index < kCount && m_mixed[index]; }
bool ShowSettingsData::mbIsEdited(int index) const { return index >= 0 && index < kCount && m_edited[index]; }

void ShowSettingsData::mvSetVal(int index, const QString &value)
{
    if (index < 0 || index >= kCount)
        return;
    m_values[index] = value;
    m_mixed[index] = false;
    m_edited[index] = true;
}

QString ShowSettingsData::moLabel(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Language");
    case 41:
        return QStringLiteral("Picture date");
    case 42:
        return QStringLiteral("Picture name");
    case kNameDisplay:
        return QStringLiteral("Show last name first (1)");
    default:
        return QStringLiteral("Setting %1").arg(index);
    }
}

bool gbShowSettings(QWidget *window, ShowSettingsData &data, bool editable, int, void *)
{
    QDialog dialog(window);
    dialog.setObjectName(QStringLiteral("TuneboxSettings"));
    dialog.setWindowTitle(QStringLiteral("User Settings"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *table = new QTableWidget(ShowSettingsData::kCount, 2, &dialog);
    table->setObjectName(QStringLiteral("values"));
    table->setHorizontalHeaderLabels({QStringLiteral("Setting"), QStringLiteral("Value")});
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < ShowSettingsData::kCount; ++i) {
        auto *label = new QTableWidgetItem(ShowSettingsData::moLabel(i));
        label->setFlags(Qt::ItemIsEnabled);
        table->setItem(i, 0, label);
        auto *value = new QTableWidgetItem(data.mbIsMixed(i) ? QStringLiteral("(mixed)") : data.mbGetVal(i));
        // The picture values belong to the picture and stay read-only.
        const bool writable = editable && i != 41 && i != 42;
        value->setFlags(writable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled);
        table->setItem(i, 1, value);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(table);
    layout->addWidget(buttons);
    const int before = ShowSettingsData::kCount;
    std::vector<QString> shown(before);
    for (int i = 0; i < before; ++i)
        shown[i] = table->item(i, 1)->text();
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted)
        return false;
    if (editable) {
        for (int i = 0; i < before; ++i) {
            const QString now = table->item(i, 1)->text();
            if (now != shown[i])
                data.mvSetVal(i, now);
        }
    }
    return true;
}
