#pragma once
// The older web servers of the "Web Servers" branch: one node per web server
// stored on this workstation (its name and connection URL in the per-user
// registry), connected through the web service connection's web
// administration interface with the administrator's login, its web access
// configurations as children and, under each, the vaults it publishes and
// their favourite folders. The dialog that adds a web server checks its URL.

#include "modules/webservers/webadminapi.h"

#include "outside/gatepane/logindialog.h"
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/dlldlg.h"
#include "shared/infra/settings.h"

#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class IVaultNode;
class QDialog;
class QPlainTextEdit;

namespace netharbor {

inline constexpr GUID CLSID_WebServerNode = GUID::literal("{1AABDADC-972F-4969-831B-E05B184B140D}");
inline constexpr GUID CLSID_WebConfigurationNode = GUID::literal("{F0560D96-C963-4CFF-922E-7F9DC691E098}");
inline constexpr GUID CLSID_WebRootNode = GUID::literal("{D40A86BB-6DC5-48B1-96CC-893F7DCB435F}");
inline constexpr GUID CLSID_WebFavouriteNode = GUID::literal("{B628D95C-FC84-4E07-86C6-C69245578FF2}");

// The kind of the "Web Servers" branch.
inline constexpr int kWebServersKind = 2;

// The per-user key below which every web server has its subkey.
QString webServersKey();
// The branch's children: one node per stored web server, in registry order
// (the key is created when missing).
void gvListWebServers(AdminNode *parent, QList<AdminNode *> &nodes);
// A new web server node after the add flow, with one reference; null when
// cancelled, refused or when the connection could not be made.
AdminNode *gpoCreateWebServerNodeImpl(AdminNode *parent);

// Escapes a configuration name for a URL: its UTF-8 bytes, every byte
// other than letters, digits and ! ' ( ) * - . / : _ ~ % as "%xx".
QString gvEscapeUrlPart(const QString &text);

// Runs one call of a web server's connection on a worker thread while the
// user-interface thread waits. The wait's Cancel ends the call at once
// through the connection's IRequestCancel (the call returns E_ABORT). The
// call's error information comes back to the calling thread.
HRESULT ghCallOffUiThread(IUnknown *connection, const std::function<HRESULT()> &call);

// Appends "/" to a non-empty text that does not end with it.
QString gvEnsureTrailingSlash(const QString &text);
// A vault GUID as the web server takes it: 36 lower-case hexadecimal
// characters without braces.
QString goVaultGuidText(const Guid &vault);
// A picked vault folder ("$\A\B\") as a favourite: its name (the last
// component, "B") and the path the web server keeps (from the first
// backslash on, "\A\B\").
QPair<QString, QString> goFavouriteFromFolder(const QString &folderPath);
// Tests the right to export folders to the web from a vault: logs in to
// the vault when needed and asks whether the vault user holds it. A
// refusal or a failure is shown; false then, and without a message when no
// data-access manager can be had.
bool gbHasExportRight(IVaultNode *vault, QWidget *parent);
// The module's dialog templates.
const DlgResources *gpoWebServerResources();
// The templates of the dialogs of published vaults and favourites.
void gvBuildWebRootEdit(QDialog &d);
void gvBuildWebFavEdit(QDialog &d);
// Checks and canonicalises one URL: it must parse and use one of the
// allowed protocols (0 "http://", 1 "https://"). On failure `message` says
// why and false is returned.
bool gbValidateUrl(QString &url, const QList<int> &protocols, QString &message);

} // namespace netharbor

class WebServerNode;
class WebConfigurationNode;
class WebRootNode;
using netharbor::IWebAdmin;

// A favourite folder of a published vault: a vault folder the web client
// offers as a shortcut.
class WebFavouriteNode : public AdminNodeImp
{
public:
    enum Command { cmdProperties = 2, cmdDelete = 3 };
    struct MenuItem
    {
        int command;
        QString text;
    };
    WebFavouriteNode(WebServerNode *server, WebConfigurationNode *configuration, WebRootNode *root, const QString &name,
                     const QString &description, long projectId, const QString &path);
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return netharbor::CLSID_WebFavouriteNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(425); }
    QIcon mhGetIcon(IconType) override;
    bool mbHasChildren() override { return false; }
    DWORD mdwGetFlags() override { return 0; }
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    // Open: the favourite's properties.
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    // "Properties" (not for the vault's root folder) and "Delete".
    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command);
    void mvSetValues(const QString &name, const QString &description);

    QString moDescription;
    long mlProjectID;
    QString moPath;

private:
    QString m_name;
    WebServerNode *m_server; // no reference held
    WebConfigurationNode *m_configuration; // no reference held
    WebRootNode *m_root; // no reference held
};

// A vault a configuration publishes, with its favourites.
class WebRootNode : public AdminNodeImp
{
public:
    enum Command { cmdRemove = 3, cmdAddFavourite = 4 };
    struct MenuItem
    {
        int command;
        QString text;
    };
    // `vaultNode` is the tree's node of the vault when known (a reference is
    // taken); otherwise it is looked up on first need.
    WebRootNode(WebServerNode *server, WebConfigurationNode *configuration, const Guid &vault, const QString &name,
                AdminNode *vaultNode = nullptr);
    ~WebRootNode() override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return !m_favourites.isEmpty(); }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return netharbor::CLSID_WebRootNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(452); }
    QIcon mhGetIcon(IconType) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    // "Add Favourite..." and "Remove".
    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command);
    // Appends with the reference it came with.
    void mvAddFavourite(WebFavouriteNode *favourite) { m_favourites.append(favourite); }
    // The export right test, a folder of the vault picked, then the new
    // favourite on the web server. False when refused, cancelled, already a
    // favourite or failed.
    bool mbAddFavourite(QWidget *parent = nullptr);
    // The export right test, the question, then the favourite removed from
    // the web server and from this node.
    bool mbDeleteFavourite(WebFavouriteNode *favourite, QWidget *parent = nullptr);
    // Whether the vault user may export folders to the web from this vault
    // (false without a message when the vault is not in the tree).
    bool mbCheckExportRight(QWidget *parent = nullptr);
    // The tree's vault node of this vault, or null.
    IVaultNode *mpoGetVaultNode();

    const Guid &moGetVaultGuid() const { return m_vault; }
    const QList<WebFavouriteNode *> &moFavourites() const { return m_favourites; }

private:
    WebServerNode *m_server; // no reference held
    WebConfigurationNode *m_configuration; // no reference held
    AdminNode *m_vaultNode = nullptr; // one reference held
    Guid m_vault;
    QString m_name;
    QList<WebFavouriteNode *> m_favourites;
};

// One web access configuration of a web server, with its published vaults.
class WebConfigurationNode : public AdminNodeImp
{
public:
    WebConfigurationNode(WebServerNode *server, const QString &name);
    ~WebConfigurationNode() override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return !m_roots.isEmpty(); }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return netharbor::CLSID_WebConfigurationNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(919); }
    QIcon mhGetIcon(IconType) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    // Open: the configuration's properties.
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    enum Command { cmdProperties = 2, cmdDelete = 3, cmdAddVault = 4, cmdCopyUrl = 5 };
    struct MenuItem
    {
        int command;
        QString text;
    };
    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command);
    // Appends with the reference it came with.
    void mvAddRoot(WebRootNode *root) { m_roots.append(root); }
    void mvSetValues(const QString &name, const QString &description, const QString &language, bool useSsl);
    // The web client's URL of this configuration: the server's public URL,
    // the client page and "?config=" with the escaped name (empty when it
    // does not fit in 2084 characters).
    QString moGetURL() const;
    // Puts the URL on the clipboard as text, as a URL and as an HTML link.
    bool mbCopyURL();
    // Publishes a vault of the tree chosen in the vault dialog. False when
    // cancelled, already published, refused or failed.
    bool mbAddVault(QWidget *parent = nullptr);
    // Asks, then withdraws the vault from the web server and this node.
    bool mbRemoveVault(WebRootNode *root, QWidget *parent = nullptr);
    // The published vault of that GUID, or null.
    WebRootNode *mpoFindRoot(const Guid &vault) const;

    QString moDescription;
    QString moLanguage;
    bool mbUseSSL = false;
    const QList<WebRootNode *> &moRoots() const { return m_roots; }

private:
    WebServerNode *m_server; // no reference held
    QString m_name;
    QList<WebRootNode *> m_roots;
};

// The login dialog's callback for a web server: the administrator's login
// through the web administration interface. The server's name goes with it
// as the domain; the dialog shows it as the login's location, not in a
// domain box to type over, because a web server's accounts are its own.
class WebServerGatepane : public LoginDialog
{
public:
    WebServerGatepane(const QString &user, WebServerNode *node, IWebAdmin *connection);
    virtual ~WebServerGatepane() = default;
    WebServerGatepane(const WebServerGatepane &) = delete;
    WebServerGatepane &operator=(const WebServerGatepane &) = delete;

    int miGetOptions() override { return 0; }
    int miGetDefaultUser(QString &user) override;
    int miGetSavePassword(bool &save) override;
    int miGetDefaultDomain(QString &domain) override;
    int miGetPrompt(QString &prompt) override;
    int miLoginNoDomain(const QString &user, const QString &password, QWidget *window) override;
    int miGetDomainList(QStringList &) override { return 0; }
    // 1 logged in, 8 a wrong account (ask again), 2 any other failure
    // (reported here).
    int miLogin(const QString &user, const QString &password, const QString &domain, QWidget *window) override;

    QString moUser;
    QString moPassword;
    QString moDomain;

private:
    WebServerNode *m_node;
    ComPtr<IWebAdmin> m_connection;
};

// Adds or changes a web access configuration (template 1005): its name,
// description and whether it is reached over SSL (enabled only when the
// web server has a secure URL or the configuration uses SSL already). The
// language list holds the installation's language files; it is part of the
// template but hidden, so the language travels unchanged.
class WebConfigEditDlg : public CDllDlg
{
public:
    enum : int { kTemplate = 1005, idName = 1009, idDescription = 1011, idLanguage = 1014, idUseSsl = 1030 };
    struct LanguageHolder
    {
        QString code;
        QString text;
    };
    WebConfigEditDlg(bool change, bool sslAllowed, QWidget *parent = nullptr);
    bool OnInitDialog() override;
    void accept() override;
    // The code of a language file's name: the text between its last "_"
    // and its last "." (empty when either is missing).
    static QString moGetLanguageCode(const QString &fileName);
    // "<Browser default>" and one entry per "Settings_*.Lan" file of the
    // folder (its "LangName" text, else its code), ordered by text.
    static QList<LanguageHolder> soReadLanguages(const QString &folder);
    QString moName;
    QString moDescription;
    QString moLanguage;
    bool mbUseSSL = false;

private:
    void mvFillLanguages();

    bool m_change;
    bool m_sslAllowed;
    QString m_languageFolder;
    QList<LanguageHolder> m_languages;
};

// The read-only pane of a web server's view (template 1002): its name,
// connection URL and, when it has one, public URL.
class WebServerPropDlg : public CDllDlg
{
public:
    enum : int { kTemplate = 1002, idName = 1005, idUrl = 1007, idPublicUrl = 1020, idPublicLabel = 1021 };
    WebServerPropDlg(const QString &name, const QString &url, const QString &publicUrl, QWidget *parent);
    bool OnInitDialog() override;
    // Shows the web server's values (again, after a change).
    void mvShow(const QString &name, const QString &url, const QString &publicUrl);

private:
    QString m_name;
    QString m_url;
    QString m_publicUrl;
};

// Asks for the public and secure URL of a web server that has none
// (template 1008); the public URL must use http://, the secure one (when
// given) https://.
class PublicURIDlg : public CDllDlg
{
public:
    enum : int { kTemplate = 1008, idPublic = 1019, idSecure = 1022 };
    explicit PublicURIDlg(QWidget *parent = nullptr);
    bool OnInitDialog() override;
    void accept() override;
    QString moPublic;
    QString moSecure;
};

// Adds or changes a web server (template 1001): its name and connection URL
// and, while it is connected, its public and secure URL.
class WebServerEditDlg : public CDllDlg
{
public:
    enum : int {
        kTemplate = 1001,
        idName = 1000,
        idUrl = 1001,
        idPublic = 1023,
        idSecure = 1025,
        idPublicGroup = 1031,
        idHelp = 1038
    };
    WebServerEditDlg(const QString &name, const QString &url, QWidget *parent = nullptr);
    bool OnInitDialog() override;
    void accept() override;
    // The edit field of the id (the URL field's id is also the template's,
    // so the dialog itself is not searched).
    QLineEdit *moEdit(int id) const;
    QString moName;
    QString moUrl;
    QString moPublic;
    QString moSecure;
    bool mbChange = false;
    // Whether the public and secure URL take part.
    bool mbPublicShown = false;
};

// Chooses the vault to publish (template 1006) among the tree's vault
// nodes, each listed as its name and its archive server.
class WebRootEditDlg : public CDllDlg
{
public:
    enum : int { kTemplate = 1006, idVault = 1016 };
    // Collects the tree's vault nodes (one reference each, given back by the
    // destructor).
    WebRootEditDlg(WebServerNode *server, QWidget *parent = nullptr);
    ~WebRootEditDlg() override;
    bool OnInitDialog() override;
    bool mbHasVaults() const { return !m_vaults.isEmpty(); }

    // The chosen vault: its node (no reference of its own), name, GUID and
    // archive server.
    AdminNode *mpoVaultNode = nullptr;
    QString moVaultName;
    Guid moVaultGuid;
    QString moArchiveServer;

private:
    void mvChoose(int index);

    QList<AdminNode *> m_vaults;
};

// Changes a favourite's name and description (template 1009); its vault
// path is shown read-only.
class WebFavEditDlg : public CDllDlg
{
public:
    enum : int { kTemplate = 1009, idName = 1025, idPath = 1027, idDescription = 1029 };
    explicit WebFavEditDlg(QWidget *parent = nullptr);
    bool OnInitDialog() override;
    void accept() override;
    QString moName;
    QString moDescription;
    QString moPath;
};

class WebServerNode : public AdminNodeImp
{
public:
    enum Command { cmdProperties = 2, cmdRemove = 3, cmdAddConfiguration = 4, cmdLogin = 5, cmdShowLog = 6 };
    struct MenuItem
    {
        int command;
        QString text;
    };

    explicit WebServerNode(AdminNode *parent);
    ~WebServerNode() override;

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return !m_loaded || !m_configurations.isEmpty(); }
    DWORD mdwGetFlags() override { return flOpensView; }
    // The properties pane, as a child of the view's window.
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return netharbor::CLSID_WebServerNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(920); }
    QIcon mhGetIcon(IconType) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;

    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created = nullptr);

    // Takes the key's name and its connection URL ("http://" when none).
    bool mbInitFromRegistry(const QString &name);
    // The add flow: dialog, duplicate test, login, configurations, registry
    // entry. False when cancelled or refused.
    bool mbCreate(QWidget *parent = nullptr);
    // The connection, logged in; null after a cancelled login. Raises a COM
    // error when the connection object cannot be made or set up.
    IWebAdmin *mpoGetConnection();
    // Runs one operation, once more after a new connection when the
    // server's session was lost; raises the remaining failure (with `text`
    // when the call left no error information).
    void mvCall(const std::function<HRESULT(IWebAdmin *)> &operation, const QString &text);
    bool mbReconnect();
    // Reads the configurations and their published vaults; false (after a
    // message) when they cannot be read or the login was cancelled.
    bool mbLoadConfigurations(QWidget *parent = nullptr);
    bool mbLoadRoots(WebConfigurationNode *configuration, QWidget *parent = nullptr);
    // The configuration commands: the dialog, the duplicate-name test, the
    // request, then the tree. False when cancelled or refused.
    bool mbAddConfiguration(QWidget *parent = nullptr);
    bool mbEditConfiguration(WebConfigurationNode *configuration, QWidget *parent = nullptr);
    bool mbRemoveConfiguration(WebConfigurationNode *configuration, QWidget *parent = nullptr);
    bool mbLoadFavourites(WebConfigurationNode *configuration, WebRootNode *root, QWidget *parent = nullptr);
    // The operations on published vaults and favourites. Each sends its
    // request and, for the additions, adds the new node; a failure is shown
    // and leaves the tree as it was.
    bool mbAddRoot(WebConfigurationNode *configuration, AdminNode *vaultNode, QWidget *parent = nullptr);
    bool mbRemoveRoot(WebConfigurationNode *configuration, WebRootNode *root, QWidget *parent = nullptr);
    bool mbAddFavourite(WebConfigurationNode *configuration, WebRootNode *root, long projectId,
                        const QString &folderPath, QWidget *parent = nullptr);
    // The favourite dialog, then the favourite removed and added again with
    // the new texts. False when cancelled or failed.
    bool mbEditFavourite(WebConfigurationNode *configuration, WebRootNode *root, WebFavouriteNode *favourite,
                         QWidget *parent = nullptr);
    bool mbRemoveFavourite(WebConfigurationNode *configuration, WebRootNode *root, WebFavouriteNode *favourite,
                           QWidget *parent = nullptr);
    // The tree's vault nodes (below its archive-server nodes), one
    // reference each for the caller.
    void mvGetVaultNodes(QList<AdminNode *> &nodes);
    void mvReadURIs(QWidget *parent = nullptr);
    // The log viewer's node over the web server's log (null when the log
    // viewer module is not loaded).
    AdminNode *mpoCreateLogNode();
    // The change flow: the dialog, the registry entry renamed with all its
    // values, a new URL connected and read again, new public URLs sent.
    // False when cancelled or refused.
    bool mbEdit(QWidget *parent = nullptr);
    // Asks, then removes the registry entry; nothing is sent to the server.
    bool mbRemove(QWidget *parent = nullptr);

    bool mbIsConnected() const { return bool(m_connection); }
    const QString &moGetUrl() const { return m_url; }
    const QString &moGetPublicUrl() const { return m_publicUrl; }
    const QString &moGetSecureUrl() const { return m_secureUrl; }
    const QList<WebConfigurationNode *> &moConfigurations() const { return m_configurations; }
    // What the login dialog's callback stored after a successful login.
    void mvSetLogin(const QString &user, const QString &password, const QString &domain);
    // The user cancelled a wait: the command's further requests are not
    // sent, and what it was about to change stays as it was.
    void mvNoteCancelled() { m_requestCancelled = true; }
    void mvClearCancelled() { m_requestCancelled = false; }
    // The user name of the last login tried (failed or cancelled too): the
    // next login dialog of this node proposes it.
    void mvNoteTriedUser(const QString &user) { m_triedUser = user; }
    bool mbRequestCancelled() const { return m_requestCancelled; }

private:
    // Runs `body`; a failure of the web server (a COM error) is shown with
    // the message (string `messageId`) and the error's description. False
    // when it failed.
    bool mbRequest(std::uint32_t messageId, const QString &message, QWidget *parent, const std::function<void()> &body);
    // Connects, reads one list of records with `read` and hands each to
    // `each`. False after the message when it failed, and without one when
    // the login was cancelled.
    bool mbReadList(std::uint32_t messageId, const QString &message, const QString &callText, QWidget *parent,
                    const std::function<HRESULT(IWebAdmin *, netharbor::SafeArrayPtr *)> &read,
                    const std::function<void(const Record &)> &each);
    void mvClearConfigurations();
    // Another configuration of that name (case-insensitive), or null.
    WebConfigurationNode *mpoFindConfiguration(const QString &name, const WebConfigurationNode *except) const;

    AdminNode *m_parent; // no reference held
    QString m_name;
    QString m_url = QStringLiteral("http://");
    QString m_publicUrl;
    QString m_secureUrl;
    QList<WebConfigurationNode *> m_configurations;
    Registry m_key;
    QPointer<WebServerPropDlg> m_pane;
    ComPtr<IWebAdmin> m_connection;
    bool m_loaded = false;
    ComPtr<IUnknown> m_cookie;
    QString m_user;
    QString m_password;
    QString m_domain;
    // Set by a cancelled wait, cleared when the next command's first
    // request starts.
    bool m_requestCancelled = false;
    QString m_triedUser;
    int m_requestDepth = 0;
};
