#pragma once
// The file-types module's two dialogs: the properties of one or several file
// types (behaviour flags and drawing extensions) and the vault's rule on
// duplicate file names.

#include "outside/querion/spfilefmt.h"

#include "platform/hresult.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class ExportFileDocument;
class FileTypeNode;
class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class VaultInfo;

namespace kindmark {

// The flag bits the properties dialog shows.
inline constexpr long kFlagBits[] = {4, 8, 16, 32, 64};

// The flags and drawing extensions "Restore Defaults" gives an extension.
long defaultFlags(const QString &extension);
QString defaultDrawings(const QString &extension);

class FileTypePropDlg : public QDialog
{
public:
    enum Id : int {
        idcExtension = 20001,
        idcTypeName = 20003,
        idcFlags = 20004,
        idcDescription = 20008,
        idcDrawings = 20019,
        idcRestoreDefaults = 20009,
        idcOk = 1,
        idcCancel = 2,
        idcHelp = 57671
    };
    // `doc` set: the nodes are shown in an export-file view and OK writes
    // their items there instead of into the vault.
    FileTypePropDlg(VaultInfo *vault, ExportFileDocument *doc, const QList<FileTypeNode *> &nodes, QWidget *parent);

    void mvRestoreDefaults();
    void accept() override;
    // The state of a flag's row: 0 unchecked, 1 checked, 2 mixed.
    int miRowState(long bit) const;
    void mvSetRowState(long bit, int state);

private:
    void mvFillStates();
    void mvShowDescription();
    HRESULT mhStore(const QList<FileTypeNode *> &changed);

    VaultInfo *m_vault; // the caller's
    ExportFileDocument *m_doc; // the caller's
    QList<FileTypeNode *> m_nodes;
    QTreeWidget *m_flags = nullptr;
    QLineEdit *m_drawings = nullptr;
    QPlainTextEdit *m_description = nullptr;
};

// The duplicate-file-name rule: flags 1 allowed, 2 none in the vault, 8 none
// for the listed extensions (records with flags 8; a record set to 0 is to
// be taken off the list).
class CUniqueNameExtDlg : public QDialog
{
public:
    enum Id : int {
        idcAllow = 20015,
        idcNoneInVault = 20013,
        idcNoneForListed = 20014,
        idcHint = 20016,
        idcExtensions = 20011,
        idcOk = 1,
        idcCancel = 2,
        idcHelp = 57671
    };
    CUniqueNameExtDlg(Lst<SpFileFmt::FileType *> &list, long flags, QWidget *parent);

    void accept() override;
    bool mbChanged() const { return m_changed; }
    long mlResultFlags() const { return m_resultFlags; }

private:
    Lst<SpFileFmt::FileType *> &m_list;
    int m_initialOption;
    QStringList m_startExtensions;
    QButtonGroup *m_options = nullptr;
    QPlainTextEdit *m_extensions = nullptr;
    long m_resultFlags = 0;
    bool m_changed = false;
};

// "Duplicate file name settings": reads the rule, runs the dialog and stores
// a change; failures are shown and change nothing.
void runDuplicateNameSettings(VaultInfo *vault, QWidget *parent);

} // namespace kindmark
