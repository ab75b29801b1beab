#pragma once
// The page of one card list in the program's right pane: name and type, the
// values of a "Text" list (one a line), the values and aliases of a "Text
// With Alias" list in a grid edited in place, or the SQL source and refresh
// settings of a "From SQL Database" list. It saves through the vault's data
// layer, or hands its content to the node of an export file.

#include "modules/definitions/picklore/valuegrid.h"

#include "shared/adminbase/adminnode.h"
#include "shared/infra/querionlink/storedchange.h"

#include "outside/querion/sppicklore.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QTreeWidget;

namespace picklore {

class GridModel;
class GridView;

// True when the SQL command holds one of the words that change data (drop,
// delete, update, alter, create, set, declare) as a word of its own, between
// the text's ends, blanks, tabs and line breaks.
bool sqlHasForbiddenKeyword(const QString &command);
// The rows of a "Text" list's data box: carriage returns removed, one row a
// line feed (empty lines too); an empty text gives none.
std::vector<SpPicklore::CardListRow> textRows(const QString &text);

class CardListDlg : public QWidget
{
public:
    enum Id : int {
        idcName = 12000,
        idcNameLabel = 12001,
        idcType = 12002,
        idcTypeLabel = 12003,
        idcRefreshMode = 12004,
        idcRefreshText = 12005,
        idcMinutes = 12006,
        idcDataLabel = 12007,
        idcData = 12008,
        idcLogin = 12009,
        idcPassword = 12011,
        idcServer = 12013,
        idcDatabase = 12015,
        idcRefreshGroup = 12017,
        idcTest = 12018,
        idcResults = 12019,
        idcGrid = 12020,
        idcHelp = 57671,
        idcInPlaceEditor = 902
    };

    // `lists` null: the page of an export-file node (its rows are put in
    // by the node). Holds one reference to the node while it lives.
    CardListDlg(SpPicklore *lists, SpPicklore::CardList *nodeRecord, AdminNode *node, QWidget *parent, QObject *doc);
    ~CardListDlg() override;

    // The shell's standard command (only save does anything).
    AdminNode::ContextMenuCmd meOnStdCmd(AdminNode::StdCmd cmd, long userId);
    bool mbIsModified() const { return m_modified; }
    void mvSetModified(bool modified);

    // The content for an export file: false (modified flag unchanged) when the
    // grid's rules refuse.
    bool mbTakeContent(SpPicklore::CardList &out, std::vector<SpPicklore::CardListRow> &rows);
    // Rows of an export file's list.
    void mvPutRows(const std::vector<SpPicklore::CardListRow> &rows);

    const SpPicklore::CardList &moGetRecord() const { return m_record; }
    ValueGrid &moGetGrid() { return m_grid; }
    // The grid's model was changed from outside (tests, the row menu).
    void mvGridChanged();
    // Selecting a type as the type list does.
    void mvSelectType(long type);
    // Runs the SQL command at its source and shows what it returns, or
    // "Error:" and the error's lines, in the result list.
    void mvOnTest();
    // Runs a row-menu command on the selected rows of the grid.
    void mvRowCommand(int command, const QList<int> &selected);

    // Row-menu commands.
    enum RowCommand { rowInsertAbove = 1, rowInsertBelow = 2, rowDelete = 3, rowCopy = 4, rowPaste = 5, rowCut = 6 };

private:
    void mvBuild();
    void mvTypeChanged(long type, bool fromUser);
    void mvRefreshModeChanged();
    void mvToControls();
    bool mbFromControls();
    void mvShowRows(const std::vector<SpPicklore::CardListRow> &rows);
    bool mbCollectGrid(bool validate, std::vector<SpPicklore::CardListRow> &rows);
    long mlSelectedType() const;

    SpPicklore *m_lists; // the vault's; null for an export file
    SpPicklore::CardList *m_nodeRecord; // the node's
    AdminNode *m_node; // one reference
    QPointer<QObject> m_doc;
    SpPicklore::CardList m_record;
    hs::StoredChangeGuard m_stored;
    ValueGrid m_grid;
    bool m_modified = false;
    bool m_filling = false;
    long m_shownType = 0;

    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_dataLabel = nullptr;
    QPlainTextEdit *m_data = nullptr;
    GridView *m_view = nullptr;
    GridModel *m_model = nullptr;
    QWidget *m_sqlBox = nullptr;
    QLineEdit *m_server = nullptr;
    QLineEdit *m_database = nullptr;
    QLineEdit *m_login = nullptr;
    QLineEdit *m_password = nullptr;
    QTreeWidget *m_results = nullptr;
    QGroupBox *m_refresh = nullptr;
    QComboBox *m_refreshMode = nullptr;
    QLineEdit *m_refreshText = nullptr;
    QLabel *m_minutes = nullptr;
};

} // namespace picklore
