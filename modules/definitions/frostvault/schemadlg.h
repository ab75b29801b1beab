#pragma once
// The cold-storage schema dialog: edits one schema record in place (name,
// archive server, method, versions to keep, folders, schedule). It writes
// the record only when every check passed; storing it is the caller's.

#include "controls/blob.h"
#include "outside/folderpick/folderpickdlg.h"

#include "platform/refobj.h"

#include <QDialog>

#include <memory>

class FrostvaultSrc;

namespace frostvault {
// The warning before a schema that deletes archives is stored: the number
// of versions kept goes in place of %1.
QString deletionWarning(bool neverMove);
} // namespace frostvault

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
struct FrostvaultSchema;

class SchemaDlg : public QDialog, public FolderpickDlgHook, public BlobCallback
{
public:
    enum Id : int {
        idcNameLabel = 17000,
        idcName = 17001,
        idcCopy = 17002,
        idcDelete = 17005,
        idcNeverMove = 17006,
        idcMethodGroup = 17007,
        idcVersions = 17009,
        idcVersionsGroup = 17010,
        idcVersionsLabel = 17012,
        idcFolders = 17013,
        idcFoldersLabel = 17014,
        idcIntervalLabel = 17015,
        idcInterval = 17016,
        idcScheduleLabel = 17017,
        idcSchedule = 17018,
        idcScheduleHelp = 17019,
        idcServerLabel = 17020,
        idcServer = 17021,
        idcAdd = 17023,
        idcRemove = 17024,
        idcTargetMenu = 17025,
        idcMediaLabel = 17026,
        idcMedia = 17027,
        idcMediaMenu = 17028,
        idcTarget = 17029,
        idcTargetExample = 17030,
        idcMediaExample = 17031,
        idcGrip = 17034,
        idcHelp = 57671,
    };

    SchemaDlg(FrostvaultSchema &schema, FrostvaultSrc *src, QWidget *parent);
    ~SchemaDlg() override;

    // Fills the controls from the record and runs the dialog until its checks
    // pass (IDOK, the record written) or it is cancelled (IDCANCEL, the
    // record untouched). Running again starts from the controls as left.
    int miRun();

    // The picker asks before it takes a folder: one already listed is refused.
    bool mbOnFolder(int event, QWidget *window, void *reserved, const QString &path) override;
    void mvOnBlobChanged(Blob &blob) override;

    // The control the last failed check pointed at (0 after a pass).
    int miFailedControl() const { return m_failedControl; }
    // Adds a folder the picker chose (with its root prefix).
    void mvAddFolder(const QString &path);
    // The pattern controls of the target folder and the media name.
    Blob &target() { return m_target; }
    Blob &media() { return m_media; }

private:
    void load();
    bool save();
    bool fail(const QString &message, int controlId);
    void updateMethod();

    FrostvaultSchema &m_schema;
    RefPtr<FrostvaultSrc> m_src;
    QString m_root;
    Blob m_target;
    Blob m_media;
    bool m_loaded = false;
    int m_failedControl = 0;
    QLineEdit *m_name;
    QComboBox *m_server;
    QRadioButton *m_delete;
    QRadioButton *m_copy;
    QLineEdit *m_versions;
    QCheckBox *m_neverMove;
    QListWidget *m_folders;
    QPushButton *m_add;
    QPushButton *m_remove;
    QComboBox *m_interval;
    QLineEdit *m_schedule;
};
