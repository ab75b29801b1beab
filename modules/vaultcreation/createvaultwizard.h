#pragma once
// The create-vault wizard: a sheet that owns one creation logic and nine
// pages (welcome, name, archive folder, database, regional settings, admin
// password, configuration, its details, summary). Finish runs the creation
// under the progress dialog and shows its outcome; a second press closes.
//
// Every modal run and box goes through the prompter, so tests drive the pages
// by their control ids.

#include "modules/vaultcreation/createvaultlogic.h"

#include "shared/adminbase/dateformatcombo.h"
#include "shared/adminbase/wizard.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QPushButton;
class QTreeWidget;
class VListCtrl;
namespace replication {
class VaultFolderTreeCtrl;
}

namespace hostwarden {

// Control ids of the pages (each page's own; several pages reuse numbers).
enum ControlId : int {
    idText = 1006,
    idTitle = 1021,
    idNameEdit = 1002,
    idDescriptionEdit = 1003,
    idFolderTree = 1010,
    idExistingVaults = 1011,
    idServerCombo = 1007,
    idDatabaseEdit = 1002,
    idDefaultPassword = 1008,
    idPassword = 1009,
    idConfirm = 1010,
    idPasswordLabel = 1023,
    idConfirmLabel = 1024,
    idNoPasswordNote = 1025,
    idDateCombo = 1013,
    idLanguageCombo = 1043,
    idUseExportFile = 1035,
    idUseStandard = 1036,
    idExportPath = 1037,
    idBrowse = 1038,
    idConfigCombo = 1039,
    idConfigGroup = 1040,
    idOptionsLabel = 1042,
    idDetailsList = 1034,
    idDetailsText = 1005,
    idSummaryList = 1034,
    idWarningIcon = 1061,
    idLoginUser = 1027,
    idLoginPassword = 1028,
};

// The dialog numbers of the pages, in sheet order (object names of the pages
// are their class names).
enum PageIndex : int {
    pgWelcome = 0,
    pgName,
    pgRoot,
    pgDatabase,
    pgRegional,
    pgAdmin,
    pgConfigure,
    pgDetails,
    pgFinish,
};

// The side image of the welcome and summary pages for a small-icon width.
int giGetSideBitmapID(int smallIconWidth);

class CreateVaultWizard : public CWizardSheet
{
public:
    // Runs the creation and answers the logic's result; the default shows
    // the progress dialog. A COM error may escape it.
    using Runner = std::function<HRESULT(CreateVaultLogic &logic, QWidget *parent)>;

    // Builds the logic on the node's archive server (throws its ComError)
    // and the pages. `manager` null: a new one of the program's services.
    explicit CreateVaultWizard(IServerNode *server, QWidget *parent = nullptr,
                               RefPtr<IFVManager> manager = RefPtr<IFVManager>());
    ~CreateVaultWizard() override;

    CreateVaultLogic &mroLogic() { return *m_logic; }
    void mvSetRunner(Runner runner) { m_runner = std::move(runner); }
    HRESULT mhRun(QWidget *parent);
    // Whether a run has ended (the summary page shows its outcome).
    bool mbIsDone() const;

    // Cancel: asks first on the summary page before the run; after the run
    // the wizard closes with the finish result.
    void reject() override;

private:
    std::unique_ptr<CreateVaultLogic> m_logic;
    Runner m_runner;
};

// The base of the pages: gives each its logic, initialises a page once when
// it is first shown, and offers its side image.
class CreateVaultPage : public CWizardPage
{
public:
    CreateVaultPage(int kind, const QString &name, const QString &headerTitle = QString(),
                    const QString &subtitle = QString());

    CreateVaultLogic &mroLogic() const;
    CreateVaultWizard *mpoWizard() const;
    void mvOnSetActive() override;
    // The side image id (0: none) and whether its bitmap was loaded.
    int miSideBitmap() const { return m_sideBitmap; }
    bool mbHasSideImage() const { return !m_side.isNull(); }
    // Uses the side image of the small-icon width, loaded from the
    // error-resource library (none when the library is missing).
    void mvSetSideImage(int smallIconWidth);

protected:
    // Once, when the page is first shown.
    virtual void mvOnInitPage() {}
    // Every activation, after the first initialisation.
    virtual void mvOnActivate() {}
    void paintEvent(QPaintEvent *event) override;
    // A warning box of the prompter; the focus goes to the control.
    void warn(const QString &text, int focusControl, std::uint32_t style = 0x30);

private:
    bool m_initialised = false;
    int m_sideBitmap = 0;
    QImage m_side;
};

class CVStepWelcome : public CreateVaultPage
{
public:
    CVStepWelcome();
};

class CVStepName : public CreateVaultPage
{
public:
    CVStepName();
    bool mbOnWizardNext() override;

protected:
    void mvOnInitPage() override;
    void mvOnActivate() override;

private:
    QLineEdit *m_name;
    QLineEdit *m_description;
};

class CVStepRoot : public CreateVaultPage
{
public:
    CVStepRoot();
    bool mbOnWizardNext() override;
    // The selected folder's path without leading backslashes.
    QString moGetPath() const;

protected:
    void mvOnInitPage() override;

private:
    void onSelectionChanged();
    replication::VaultFolderTreeCtrl *m_tree;
    QListWidget *m_vaults;
};

// Database servers the page offers: the embedded engine (an empty server
// text), the PostgreSQL servers of this computer found by their socket files,
// and the servers that passed the check before.
namespace db {
// The entry of the embedded engine.
QString embeddedName();
// The folders searched for PostgreSQL sockets; tests replace them (an empty
// list restores the system's folders).
QStringList socketFolders();
void setSocketFolders(const QStringList &folders);
// "postgresql://localhost:<port>" for each ".s.PGSQL.<port>" socket in the
// folders, by port, each once.
QStringList localServers(const QStringList &folders);
// The servers remembered for this user, most recent first.
QStringList rememberedServers();
// Puts the server first in the remembered list (at most 10 kept).
void rememberServer(const QString &server);
// The server text of a typed entry: "" for the embedded entry's name,
// "postgresql://host:port" for "host:port" or "host", a "postgresql://" text
// as typed; false for a text that names no server.
bool parseTyped(const QString &typed, QString &server);
// The same server whatever its loopback name: the comparison key.
QString serverKey(const QString &server);
} // namespace db

class CVStepDatabase : public CreateVaultPage
{
public:
    CVStepDatabase();
    bool mbOnWizardNext() override;
    // The server text of the combo box's entry or typed text.
    bool mbGetServer(QString &server) const;
    // The checks of the database name (boxes shown on refusal).
    bool mbCheckDatabaseName();

protected:
    void mvOnInitPage() override;

private:
    void fillServers();
    QComboBox *m_servers;
    QLineEdit *m_database;
};

// The login dialog of a database server: asks for a login that may create
// the vault database and tries it before it closes.
class SQLDMOGatepane : public QDialog
{
public:
    SQLDMOGatepane(const QString &server, QWidget *parent = nullptr);
    ~SQLDMOGatepane() override;
    void accept() override;
    QString moUser() const;
    QString moPassword() const;
    // Overwrites and empties the typed texts.
    void mvClear();

private:
    QString m_server;
    QLineEdit *m_user;
    QLineEdit *m_password;
};

class CVStepDateformat : public CreateVaultPage
{
public:
    struct Lang
    {
        QString code;
        QString name;
        int image = -1;
    };

    CVStepDateformat();
    bool mbOnWizardNext() override;
    const QList<Lang> &moLanguages() const { return m_langs; }

    // The languages of the language files in the folder, sorted by name.
    static QList<Lang> soReadLanguages(const QString &folder);
    // The language-file folder and the folder of the flags; tests set them
    // (empty: the installation's).
    static void svSetFolders(const QString &languageFolder, const QString &flagFolder);
    // The user interface's language name; tests set it (null: the running
    // program's).
    static void svSetUiLanguageName(const QString &name);

protected:
    void mvOnInitPage() override;

private:
    QComboBox *m_dates;
    QComboBox *m_languages;
    DateFormatCombo m_dateCombo;
    QList<Lang> m_langs;
};

class CVStepAdmin : public CreateVaultPage
{
public:
    CVStepAdmin();
    bool mbOnWizardNext() override;
    // Clears the typed passwords.
    void mvClear();

protected:
    void mvOnInitPage() override;

private:
    void onDefaultClicked();
    QCheckBox *m_default;
    // Shown while the box is ticked and the server's default is empty.
    QLabel *m_noPassword;
    QLineEdit *m_password;
    QLineEdit *m_confirm;
};

class CVStepConfigureVault : public CreateVaultPage
{
public:
    CVStepConfigureVault();
    bool mbOnWizardNext() override;
    int miGetNextPage() override;
    const QList<RefPtr<VaultConfigFile::Configuration>> &moConfigurations() const { return m_configs; }
    // The configurations file; tests set it (empty: the installation's).
    static void svSetConfigurationsPath(const QString &path);

protected:
    void mvOnInitPage() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onMode(bool standard);
    void onBrowse();
    void onConfigurationChanged();
    bool m_standard = true;
    QList<RefPtr<VaultConfigFile::Configuration>> m_configs;
    RefPtr<VaultConfigFile::Configuration> m_selected;
    QRadioButton *m_useFile;
    QRadioButton *m_useStandard;
    QLineEdit *m_path;
    QPushButton *m_browse;
    QComboBox *m_combo;
    QWidget *m_group;
};

class CVStepConfigureVaultDetails : public CreateVaultPage
{
public:
    CVStepConfigureVaultDetails();
    bool mbOnWizardNext() override;
    VListCtrl *mpoList() const { return m_list; }
    QString moDescription() const { return m_description; }

protected:
    void mvOnActivate() override;

private:
    void fillList();
    void onSelectionChanged();
    void onCurrentChanged(int row);
    VListCtrl *m_list;
    QLabel *m_caption;
    QLabel *m_text;
    QString m_description;
    bool m_moving = false;
};

class CVStepFinish : public CreateVaultPage
{
public:
    CVStepFinish();
    bool mbOnWizardNext() override;
    int miGetBackPage() override;
    bool mbIsDone() const { return m_done; }

protected:
    void mvOnInitPage() override;
    void mvOnActivate() override;

private:
    bool m_done = false;
    QTreeWidget *m_summary;
};

} // namespace hostwarden
