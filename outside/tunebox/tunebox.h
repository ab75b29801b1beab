#pragma once
// Tunebox: the per-user settings dialog (values 0 to 80; 0 is the language)
// and its data object. Linked by its callers. With several users a value
// shows only when all of them agree; it is written back only when edited.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QWidget;
class SpMgr;

class ShowSettingsData
{
public:
    static constexpr int kCount = 81;
    static constexpr int kNameDisplay = 44;

    // Reads the settings of every id (SpSettings::mhGetUserSettings); false
    // when there is no id or a read fails.
    bool mbLoad(QWidget *window, SpMgr *mgr, long actingUserId, const QList<long> &ids);
    // Writes the edited values for every id; true when there was nothing to
    // write or the write succeeded.
    bool mbSave(QWidget *window, SpMgr *mgr, const QList<long> &ids, long actingUserId, const QString &vaultName);
    // Defaults: every value empty and unedited.
    void mvInitByDefault(bool);
    // The value text (empty for a mixed value).
    QString mbGetVal(int index) const;
    bool mbIsMixed(int index) const;
    // Sets a value as edited (the dialog and the callers).
    void mvSetVal(int index, const QString &value);
    bool mbIsEdited(int index) const;
    // The label of a value in the dialog (empty for a value it does not list).
    static QString moLabel(int index);

private:
    std::array<QString, kCount> m_values;
    std::array<bool, kCount> m_mixed {};
    std::array<bool, kCount> m_edited {};
};

// Shows the settings; true when the user pressed OK (and, when editable,
// the data holds the edits). The fourth and fifth arguments are unused.
bool gbShowSettings(QWidget *window, ShowSettingsData &data, bool editable, int, void *);
