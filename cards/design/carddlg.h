#pragma once
// CardDlg: the Open Card dialog. In open mode the user browses the vault's
// cards of one type (by folder, or all of them) and picks one or several to
// open; in save mode the user picks the type, the folder, the name and, for
// file cards, the extensions a card is saved under, and the dialog checks
// the right to save there and asks before a card is replaced. In both modes
// cards can be renamed in place and deleted; a rename or a deletion is
// broadcast so that running administration programs refresh.

#include "outside/querion/spcardrecords.h"
#include "platform/hresult.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SpCard;
class SpMgr;

class CardDlg : public QDialog
{
public:
    enum : int {
        kLookInLabel = 1183,
        kFolderCombo = 1190,
        kUpButton = 1188,
        kDeleteButton = 1189,
        kList = 1185,
        kNameLabel = 1092,
        kNameEdit = 1179,
        kTypeLabel = 1093,
        kTypeCombo = 1187,
        kExtensionsLabel = 1094,
        kExtensionsEdit = 1180,
        kOk = 1,
        kCancel = 2,
        kHelp = 57671,
    };
    // Context menu commands.
    enum : int { kMenuOpen = 1, kMenuRename = 2, kMenuDelete = 3 };

    CardDlg(bool openMode, long userId, SpMgr *manager, const QString &vaultName, QWidget *parent = nullptr);
    ~CardDlg() override;

    // Save mode: set before the dialog runs (folder id, extensions joined
    // with ";", name, type); after OK it holds what the card is saved under.
    // Open mode: the current folder and the type.
    CardNfoEx moCard;
    // Open mode, after OK: the chosen cards in the order their names were
    // given, no card twice.
    const std::vector<std::unique_ptr<CardNfoEx>> &moResult() const { return m_result; }
    // True once the data passed the checks of OK (a scripted run that ends
    // the dialog without OK leaves it false).
    bool mbValidated() const { return m_validated; }
    // The cards renamed in the list while the dialog was open: id -> the
    // name now stored, so open windows of those cards take it.
    const QHash<long, QString> &moRenamedCards() const { return m_renamed; }
    // How many times the card was renamed here.
    int miRenames(long cardId) const { return m_renames.value(cardId); }

    // Fills the controls from the card record; runs when the dialog is
    // shown, or earlier when called (callers set the record first).
    void OnInitDialog();
    // The steps the controls run, public so that tests reach them.
    void mvListFolder(long folderId);
    bool mbFillFolderCombo(long folderId);
    void mvOnLookInCloseUp();
    void mvOnCardTypeChange();
    void mvOnUpOneLevel();
    void mvOnDelete();
    void mvOpenSelection();
    void mvUpdateFromSelection();
    // Renames the card of a row as an in-place edit ending with `text` would.
    void mvEndLabelEdit(int row, const QString &text);
    // The items of the context menu for the current selection.
    QList<int> moContextMenuItems() const;
    int miRowCount() const;
    // Column 0 and 1 texts of a row.
    QString moRowText(int row, int column) const;
    bool mbIsFolderRow(int row) const;
    void mvSelectRows(const QList<int> &rows);
    long mlCurrentFolder() const { return moCard.mlProjectID; }

    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Row;
    void mvInit();
    CardType meSelectedType() const;
    bool mbExchange();
    bool mbResolveCardNames(const QStringList &names);
    bool mbMayDeleteCard(long cardId);
    void mvShowError(HRESULT hr);
    void mvRefuse(QWidget *focus);
    void mvShowContextMenu(const QPoint &global);
    void mvRebuildItems();
    QList<int> moSelectedRows() const;
    QString moRowLabel(const Row &row) const;

    bool m_openMode;
    long m_userId;
    SpMgr *m_manager; // not owned
    SpCard *m_cards = nullptr; // the manager's
    QString m_vault;
    std::vector<std::unique_ptr<CardNfoEx>> m_result;
    QHash<long, QString> m_renamed;
    QHash<long, int> m_renames;
    std::vector<std::unique_ptr<Row>> m_rows;
    QStringList m_folderPaths;
    bool m_allFolders = false;
    bool m_validated = false;
    bool m_filling = false;
    bool m_initialised = false;
    std::map<QString, QString> m_displayPaths;
    QComboBox *m_type = nullptr;
    QComboBox *m_folders = nullptr;
    QTreeWidget *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_extensions = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_ok = nullptr;
};
