/*
 * Lets a user keep a list of web servers in the registry and administer the configurations,
 * published vaults and favourites on each. A WebServerNode opens its connection on first need,
 * logs in with known credentials or through a dialog, and turns the server's record lists into
 * child nodes on which it holds references. List reads and configuration changes run inside
 * mbRequest, which turns a thrown ComError into a message, and through mvCall, which works off the
 * UI thread and logs in again once when the session has ended. A cancel is remembered on the node
 * and shared by nested requests, so the rest of the same command is not sent. The edit dialogs
 * check what was entered and keep it in their members; the node method that opened the dialog
 * sends it on and updates its own state afterwards.
 */
#include "modules/webservers/webservernode.h"

#include "modules/webservers/nhcommon.h"
#include "modules/webservers/weblog.h"

#include "outside/alertpane/msgbox.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult.h"
#include "platform/textlength.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/aslogin.h"
#include "shared/adminbase/plugin.h"
#include "shared/infra/errcode.h"
#include "shared/infra/strfile.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/waitcursor.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>

namespace netharbor {

namespace {

// Serves both as the typing limit of the URL fields and as the length check in gbValidateUrl,
// which measures the text as entered, before escaping. WebConfigurationNode::moGetURL compares
// with its own literal 2084, so a change here does not move that limit.
constexpr int kMaxServerUrl = 2084;
// gbValidateUrl takes indexes into this table: {0} allows http only, {1} https only and {0, 1}
// both. The order must therefore stay as it is.
const char *const kProtocols[] = {"http://", "https://"};

// Builds the controls for adding and for changing a web server alike. The public URL group is
// created in both cases and OnInitDialog hides it when it does not apply, so the ids can be looked
// up either way.
void buildWebServerEdit(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Add Web Server"));
    auto *column = new QVBoxLayout(&d);
    auto *group = withId(new QGroupBox(QStringLiteral("Administration Node Properties"), &d), 1032);
    auto *grid = new QGridLayout(group);
    auto addEdit = [&](int row, const QString &caption, int id) {
        auto *label = new QLabel(caption, group);
        auto *box = withId(new QLineEdit(group), id);
        hs::ui::limitCharacters(box, kMaxServerUrl);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    };
    addEdit(0, QStringLiteral("Web Server Name:"), WebServerEditDlg::idName);
    addEdit(1, QStringLiteral("Connection URL:"), WebServerEditDlg::idUrl);
    grid->setColumnStretch(1, 1);
    column->addWidget(group);
    // The web server's own URLs, shown only while it is connected.
    auto *publicGroup =
        withId(new QGroupBox(QStringLiteral("Web Server Properties"), &d), WebServerEditDlg::idPublicGroup);
    auto *publicGrid = new QGridLayout(publicGroup);
    auto addPublic = [&](int row, const QString &caption, int labelId, int id) {
        auto *label = withId(new QLabel(caption, publicGroup), labelId);
        auto *box = withId(new QLineEdit(publicGroup), id);
        hs::ui::limitCharacters(box, kMaxServerUrl);
        label->setBuddy(box);
        publicGrid->addWidget(label, row, 0);
        publicGrid->addWidget(box, row, 1);
    };
    addPublic(0, QStringLiteral("Public URL:"), 1022, WebServerEditDlg::idPublic);
    addPublic(1, QStringLiteral("Secure URL:"), 1024, WebServerEditDlg::idSecure);
    publicGrid->setColumnStretch(1, 1);
    column->addWidget(publicGroup);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Ids 1 and 2 are what OnInitDialog searches for to connect OK and Cancel; the other dialogs
    // built here use the same two numbers.
    auto *ok = withId(new QPushButton(QStringLiteral("OK"), &d), 1);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Cancel"), &d), 2));
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Help"), &d), WebServerEditDlg::idHelp));
    column->addLayout(buttons);
    // The height follows from the contents, with the public group still included. OnInitDialog
    // computes it again once that group is hidden.
    d.resize(440, d.sizeHint().height());
}

// Builds the dialog shared by mbAddConfiguration and mbEditConfiguration; the title set here is
// the one for adding, and OnInitDialog replaces it for a change.
void buildWebConfigEdit(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Add Web Configuration"));
    auto *grid = new QGridLayout(&d);
    auto addEdit = [&](int row, const QString &caption, int id) {
        auto *label = new QLabel(caption, &d);
        auto *box = withId(new QLineEdit(&d), id);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    };
    addEdit(0, QStringLiteral("Configuration Name:"), WebConfigEditDlg::idName);
    addEdit(1, QStringLiteral("Description:"), WebConfigEditDlg::idDescription);
    auto *languageLabel = new QLabel(QStringLiteral("Language:"), &d);
    auto *language = withId(new QComboBox(&d), WebConfigEditDlg::idLanguage);
    languageLabel->setBuddy(language);
    grid->addWidget(languageLabel, 2, 0);
    grid->addWidget(language, 2, 1);
    // The language row exists but is hidden. mvFillLanguages still finds and fills the combo box,
    // and since just a user's choice alters moLanguage, the code a configuration already has
    // passes through the dialog unchanged.
    languageLabel->hide();
    language->hide();
    grid->addWidget(
        withId(new QCheckBox(QStringLiteral("Use secure connection (SSL)"), &d), WebConfigEditDlg::idUseSsl), 3, 0, 1,
        2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = withId(new QPushButton(QStringLiteral("OK"), &d), 1);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Cancel"), &d), 2));
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    d.resize(420, d.sizeHint().height());
}

// Builds the read-only pane. The label of the public row has an id of its own because mvShow must
// hide the label together with its field.
void buildWebServerProp(QDialog &d)
{
    auto *grid = new QGridLayout(&d);
    auto addRow = [&](int row, int labelId, const QString &caption, int editId) {
        grid->addWidget(withId(new QLabel(caption, &d), labelId), row, 0);
        auto *box = withId(new QLineEdit(&d), editId);
        box->setReadOnly(true);
        grid->addWidget(box, row, 1);
    };
    addRow(0, 1004, QStringLiteral("WebServer Name:"), WebServerPropDlg::idName);
    addRow(1, 1006, QStringLiteral("Connection URL:"), WebServerPropDlg::idUrl);
    addRow(2, WebServerPropDlg::idPublicLabel, QStringLiteral("Public URI:"), WebServerPropDlg::idPublicUrl);
    // The empty row 3 takes up the spare height, so the three rows stay together at the top when
    // mhCreateWindow stretches the pane.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);
}

// Builds the dialog mvReadURIs shows when the web server reports that it has no public URL yet.
// Each field sits below a wrapped explanation.
void buildPublicUri(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Public URL"));
    auto *column = new QVBoxLayout(&d);
    auto addEdit = [&](const QString &intro, const QString &caption, int id) {
        auto *text = new QLabel(intro, &d);
        text->setWordWrap(true);
        column->addWidget(text);
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(caption, &d);
        auto *box = withId(new QLineEdit(&d), id);
        hs::ui::limitCharacters(box, kMaxServerUrl);
        label->setBuddy(box);
        row->addWidget(label);
        row->addWidget(box, 1);
        column->addLayout(row);
    };
    addEdit(QStringLiteral("No public connection URL is set for this web server. Enter the URL by which the web "
                           "client reaches it; it must use a fully qualified, registered domain name."),
            QStringLiteral("Public URL:"), PublicURIDlg::idPublic);
    addEdit(QStringLiteral("The secure URL (for SSL) is optional."), QStringLiteral("Secure URL:"),
            PublicURIDlg::idSecure);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = withId(new QPushButton(QStringLiteral("OK"), &d), 1);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Cancel"), &d), 2));
    column->addLayout(buttons);
    d.resize(460, d.sizeHint().height());
}

// The public and secure URL fields' common check: the public URL with
// http:// only, the secure one (when given) with https:// only, both ending
// with "/". False after showing the message.
bool gbCheckPublicUrls(QLineEdit *publicUrl, QLineEdit *secureUrl, QWidget *owner)
{
    // Validation works on copies of the field texts, because gbValidateUrl rewrites its argument
    // to the escaped form on success.
    QString first = publicUrl->text();
    QString message;
    if (!gbValidateUrl(first, {0}, message)) {
        messageBox(message, MB_ICONWARNING, owner);
        publicUrl->setFocus();
        return false;
    }
    QString second = secureUrl->text();
    if (!second.isEmpty() && !gbValidateUrl(second, {1}, message)) {
        messageBox(message, MB_ICONWARNING, owner);
        secureUrl->setFocus();
        return false;
    }
    publicUrl->setText(gvEnsureTrailingSlash(first));
    secureUrl->setText(gvEnsureTrailingSlash(second));
    return true;
}

// Holds the dialog templates in one table, built on first use and kept until the program ends, so
// the pointer given to the CDllDlg constructors stays valid. A new dialog that uses this table
// needs its template added here.
const DlgResources *webServerResources()
{
    static const DlgResources resources = [] {
        DlgResources r;
        r.mvAddTemplate(WebConfigEditDlg::kTemplate, buildWebConfigEdit);
        r.mvAddTemplate(WebServerEditDlg::kTemplate, buildWebServerEdit);
        r.mvAddTemplate(WebServerPropDlg::kTemplate, buildWebServerProp);
        r.mvAddTemplate(PublicURIDlg::kTemplate, buildPublicUri);
        r.mvAddTemplate(WebRootEditDlg::kTemplate, gvBuildWebRootEdit);
        r.mvAddTemplate(WebFavEditDlg::kTemplate, gvBuildWebFavEdit);
        return r;
    }();
    return &resources;
}

// Raises the failure of a call: its error information when it left some,
// else `text`.
[[noreturn]] void raiseCallFailure(HRESULT hr, const QString &text)
{
    // GetErrorInfo takes the error object off the current thread, so this has to run on the thread
    // where ghCallOffUiThread put it back, and before another call replaces it. Without an error
    // object the exception carries `text`.
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info)
        throw ComError(hr, info);
    throw ComError(hr, text);
}

QString fieldText(const Record &r, QStringView name)
{
    BStr s;
    r.value(name).toBStr(&s);
    return s.toString();
}

// The records of an answer, which must be an array of records.
const std::vector<Record> &answerRecords(const SafeArrayPtr &array)
{
    // A null array is refused like one of the wrong type, whereas an array of records with no
    // elements is a valid empty list. The result refers into `array`, so the caller must keep it
    // alive during the loop, as mbReadList does.
    if (!array || array->elementType() != VT_RECORD)
        throw ComError(E_INVALIDARG, QStringLiteral("The web server's answer is not a list of records."));
    return array->recordElements();
}

// A vault GUID as the web server sends it: with or without braces.
Guid parseVaultGuid(const QString &text)
{
    // Braces are added when the text does not start with one, so both spellings reach the parser
    // in the same form. Text that still cannot be parsed gives a default Guid instead of an error.
    const QString t = text.trimmed();
    if (const auto g = Guid::parse(t.startsWith(QLatin1Char('{')) ? t : QLatin1Char('{') + t + QLatin1Char('}')))
        return *g;
    return Guid();
}

// Copies every value of `source` into `target` and, when `recursive`, every
// subkey below it. False at the first failure.
bool gbCopyKey(Registry &target, Registry &source, bool recursive)
{
    QString name;
    DWORD type = 0;
    QByteArray data;
    for (DWORD i = 0; RegEnumValue(source.mhKey(), i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
        if (RegSetValueEx(target.mhKey(), name, type, data) != ERROR_SUCCESS)
            return false;
    }
    if (!recursive)
        return true;
    QString child;
    // Subkeys are copied depth first. The source child is opened as it stands while the target
    // child is created when absent, hence the different last arguments of the two mbOpen calls.
    for (DWORD i = 0; RegEnumKeyEx(source.mhKey(), i, &child) == ERROR_SUCCESS; ++i) {
        Registry from, to;
        if (!from.mbOpen(source.mhKey(), child, hs::kUserKeyAccess, false)
            || !to.mbOpen(target.mhKey(), child, hs::kUserKeyAccess, true) || !gbCopyKey(to, from, true))
            return false;
    }
    return true;
}

// Moves the subkey `from` of `parent` to `to` with everything below it.
// False, with nothing changed, when `to` exists or `from` cannot be read.
bool gbRenameKey(Registry &parent, const QString &from, const QString &to)
{
    // The rename is a copy followed by a delete. `exists` serves just to find out whether the new
    // name is taken; it is opened without creating the key.
    Registry source, exists, target;
    if (!parent.mbIsOpen() || !source.mbOpen(parent.mhKey(), from, hs::kUserKeyAccess, false)
        || exists.mbOpen(parent.mhKey(), to, KEY_READ, false))
        return false;
    if (!target.mbOpen(parent.mhKey(), to, hs::kUserKeyAccess, true) || !gbCopyKey(target, source, true)) {
        // A half-made copy is removed again. The handle on it is closed first, since the tree
        // below that handle is about to be deleted.
        target.mvClose();
        parent.mbDeleteKeyTree(to);
        return false;
    }
    // The old key is deleted after the copy has succeeded, so a copy that reports failure leaves
    // the stored entry in place. Its handle is closed before the delete.
    source.mvClose();
    return parent.mbDeleteKeyTree(from);
}

} // namespace

// Makes the template table, which is local to the unnamed namespace, available to other code.
const DlgResources *gpoWebServerResources() { return webServerResources(); }

// Describes the three record types exchanged with the web server. The field names and types must
// agree with those used by fieldText, webConfig and the list readers, and version 1.0 with the
// lookup in webServerRecord. The WebServerNode constructor calls this, so the layouts are
// registered before a node builds or reads a record.
void gvRegisterWebServerLibrary()
{
    hs::com::registerRecordTypes(kWebServerLibrary, 1, 0,
                                 {{"WebConfig",
                                   kWebConfigRecord,
                                   {{"moName", VARTYPE(VT_BSTR)},
                                    {"moDescription", VARTYPE(VT_BSTR)},
                                    {"moLanguage", VARTYPE(VT_BSTR)},
                                    {"mbUseSSL", VARTYPE(VT_BOOL)}}},
                                  {"WebRoot",
                                   kWebRootRecord,
                                   {{"moVaultGUID", VARTYPE(VT_BSTR)},
                                    {"moVaultName", VARTYPE(VT_BSTR)},
                                    {"moASName", VARTYPE(VT_BSTR)},
                                    {"mlASPort", VARTYPE(VT_I4)},
                                    {"moDbName", VARTYPE(VT_BSTR)},
                                    {"moDbServer", VARTYPE(VT_BSTR)}}},
                                  {"WebFavourite",
                                   kWebFavouriteRecord,
                                   {{"moName", VARTYPE(VT_BSTR)},
                                    {"moDescription", VARTYPE(VT_BSTR)},
                                    {"mlProjectID", VARTYPE(VT_I4)},
                                    {"moProjectPath", VARTYPE(VT_BSTR)}}}});
}

// Runs `call` away from the UI thread and returns its HRESULT as if it had run here. COM error
// information belongs to a thread, so it is fetched where the call ran and set again on the
// calling thread. The locals are captured by reference, so they must outlive the call.
HRESULT ghCallOffUiThread(IUnknown *connection, const std::function<HRESULT()> &call)
{
    HRESULT hr = E_FAIL;
    ComPtr<IErrorInfo> info;
    ComPtr<IRequestCancel> canceller;
    // Cancelling is offered when the connection supports IRequestCancel. Without a connection, or
    // without that interface, `canceller` stays empty and the wait cannot be cancelled.
    if (connection)
        connection->QueryInterface(IRequestCancel::iid, canceller.putVoid());
    bool cancelled = false;
    gvRunOffUiThread(
        [&](const std::atomic<bool> &) {
            // Clears what an earlier call left on this thread, so that the information fetched
            // after a failure belongs to this call.
            SetErrorInfo(0, nullptr);
            hr = call();
            if (FAILED(hr))
                GetErrorInfo(0, info.put());
        },
        canceller.get() != nullptr,
        [&] {
            cancelled = true;
            canceller->CancelRequests(VARIANT_TRUE);
        });
    // The call has returned: later calls go through again.
    if (cancelled)
        canceller->CancelRequests(VARIANT_FALSE);
    // Set in every case, also with a null `info`: after a success or a failure without details,
    // old error information on the calling thread is cleared and cannot be reported for the wrong
    // call.
    SetErrorInfo(0, info.get());
    return hr;
}

// Registers the record types for this process and writes the type library entry under
// HKEY_CLASSES_ROOT: name, flags and help folder under version 1.0, the module path below it. An
// empty path gives E_INVALIDARG. The first write that fails gives E_FAIL, and values written
// before it remain.
HRESULT ghRegisterWebServerLibrary(const QString &modulePath)
{
    if (modulePath.isEmpty())
        return E_INVALIDARG;
    gvRegisterWebServerLibrary();
    const QString key = QStringLiteral("TypeLib\\") + kWebServerLibrary.toString() + QStringLiteral("\\1.0");
    Registry version;
    if (!version.mbOpen(HKEY_CLASSES_ROOT, key, KEY_ALL_ACCESS, true)
        || !version.mbSetString(QString(), QStringLiteral("VelmoraWebServerLib"))
        || !version.mbSetString(QStringLiteral("FLAGS"), QStringLiteral("0"))
        || !version.mbSetString(QStringLiteral("HELPDIR"), QString()))
        return E_FAIL;
    Registry file;
    if (!file.mbOpen(HKEY_CLASSES_ROOT, key + QStringLiteral("\\0\\linux"), KEY_ALL_ACCESS, true)
        || !file.mbSetString(QString(), modulePath))
        return E_FAIL;
    return S_OK;
}

// Looks up the layout of one record type in the library registered by gvRegisterWebServerLibrary.
// `info` starts out null, so a lookup that fills nothing gives a null pointer.
std::shared_ptr<const RecordInfo> webServerRecord(const Guid &record)
{
    std::shared_ptr<const RecordInfo> info;
    GetRecordInfoFromGuids(kWebServerLibrary, 1, 0, 9, record, &info);
    return info;
}

// The parent key of the stored web servers, used below HKEY_CURRENT_USER. Each subkey is one web
// server and its name is the name shown in the tree, which is why changing the name means moving a
// key.
QString webServersKey() { return hs::productRootKey() + QStringLiteral("\\Helmstead\\WebServers"); }

// Escapes text byte by byte in its UTF-8 form. Letters, digits and the listed marks pass; a space
// becomes "%20", "&" becomes "%26" and "é", two bytes long, becomes "%c3%a9". The percent sign
// passes too, so an escape already in the text is not escaped a second time.
QString gvEscapeUrlPart(const QString &text)
{
    QString out;
    for (const char c : text.toUtf8()) {
        // Without the unsigned type, bytes from 0x80 upwards could be negative and would not print
        // as two hexadecimal digits.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
            || std::strchr("!'()*-./:_~%", char(b)))
            out += QLatin1Char(char(b));
        else
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Empty text stays empty rather than becoming "/". gbCheckPublicUrls relies on this for the
// optional secure URL.
QString gvEnsureTrailingSlash(const QString &text)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

// Checks a URL entered by the user. On success `url` is replaced by its escaped form and `message`
// is left alone; on failure `url` keeps the entered text and `message` says why. `protocols` holds
// indexes into kProtocols.
bool gbValidateUrl(QString &url, const QList<int> &protocols, QString &message)
{
    // Characters a URL may not hold as they stand (a space in the path, say)
    // are escaped, as canonicalising does; what cannot be a URL at all is
    // refused with the reason.
    const QString trimmed = url.trimmed();
    const QUrl parsed(trimmed, QUrl::TolerantMode);
    if (trimmed.isEmpty() || !parsed.isValid() || hs::characterCount(url) > kMaxServerUrl) {
        // The reasons are tried in a fixed order: empty text, then too long, then the parser's own
        // explanation, and a general text when the parser gives none.
        QString reason = parsed.errorString();
        if (trimmed.isEmpty())
            reason = QStringLiteral("The URL is empty.");
        else if (hs::characterCount(url) > kMaxServerUrl)
            reason = QStringLiteral("The URL is longer than %1 characters.").arg(kMaxServerUrl);
        else if (reason.isEmpty())
            reason = ErrCode(E_INVALIDARG).moGetText();
        message = QStringLiteral("%1\n%2").arg(nhText(41, QStringLiteral("Could not parse the URL.")), reason);
        return false;
    }
    const QString canonical = parsed.toString(QUrl::FullyEncoded);
    QStringList allowed;
    for (int p : protocols) {
        if (canonical.contains(QLatin1String(kProtocols[p]))) {
            url = canonical;
            return true;
        }
        allowed << QLatin1String(kProtocols[p]);
    }
    message = nhText(42, QStringLiteral("The URL must use one of the following protocols:")) + QLatin1Char(' ')
        + allowed.join(QStringLiteral(", "));
    return false;
}

// Appends one node for each stored web server and creates the parent key when it is absent.
// Nothing is contacted here; a node connects when its children are first asked for. Each appended
// node carries one reference that the receiver of the list must release.
void gvListWebServers(AdminNode *parent, QList<AdminNode *> &nodes)
{
    Registry servers;
    if (!servers.mbOpen(HKEY_CURRENT_USER, webServersKey(), hs::kUserKeyAccess, true))
        return;
    QString name;
    for (DWORD i = 0; servers.mbEnumKey(i, &name, nullptr, nullptr); ++i) {
        auto *node = new WebServerNode(parent);
        node->mlAddRef();
        node->mbInitFromRegistry(name);
        nodes.append(node);
    }
}

// Creates a web server with the add dialog. On success the caller gets the node with one
// reference; when mbCreate returns false the reference is dropped and the result is null.
AdminNode *gpoCreateWebServerNodeImpl(AdminNode *parent)
{
    auto *node = new WebServerNode(parent);
    node->mlAddRef();
    if (node->mbCreate())
        return node;
    node->mlRelease();
    return nullptr;
}

} // namespace netharbor

using namespace netharbor;

// --- favourites, published vaults, configurations -----------------------------

WebConfigurationNode::WebConfigurationNode(WebServerNode *server, const QString &name) : m_server(server), m_name(name)
{}

// Gives back the references handed over through mvAddRoot, one for each vault.
WebConfigurationNode::~WebConfigurationNode()
{
    for (WebRootNode *r : std::as_const(m_roots))
        r->mlRelease();
}

// Each node handed out gets a further reference for the receiver, while m_roots keeps its own. The
// tree can so release its nodes without emptying this list.
void WebConfigurationNode::mvGetChildren(QList<AdminNode *> &out)
{
    for (WebRootNode *r : std::as_const(m_roots)) {
        r->mlAddRef();
        out.append(r);
    }
}

// Just the full name carries a title. With ntTreeText the result is the bare name, which
// WebServerNode sends to the web server to identify the configuration.
QString WebConfigurationNode::moGetName(NameType type) const
{
    return type == ntFullName ? titled(10, QStringLiteral("Configuration Properties"), m_name) : m_name;
}

QIcon WebConfigurationNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_WEB_CONFIGURATION")); }

// Changes this node's copy alone and sends nothing. The add and edit commands call it after the
// web server has accepted the values.
void WebConfigurationNode::mvSetValues(const QString &name, const QString &description, const QString &language,
                                       bool useSsl)
{
    m_name = name;
    moDescription = description;
    moLanguage = language;
    mbUseSSL = useSsl;
}

QList<WebConfigurationNode::MenuItem> WebConfigurationNode::moMenuItems() const
{
    return {{cmdAddVault, nhText(11, QStringLiteral("Add Vault..."))},
            {cmdProperties, nhText(1, QStringLiteral("Properties"))},
            {cmdDelete, nhText(3, QStringLiteral("Delete"))},
            {cmdCopyUrl, nhText(17, QStringLiteral("Copy Configuration URL"))}};
}

QString WebConfigurationNode::moGetURL() const
{
    QString page = QStringLiteral("Client.asp");
    Registry servers;
    // A ClientAspPage value on the parent key replaces the default page for the stored web servers
    // together. The key is opened for reading and is not created when absent.
    if (servers.mbOpen(HKEY_CURRENT_USER, webServersKey(), KEY_READ, false)) {
        QString configured;
        if (servers.mbGetString(QStringLiteral("ClientAspPage"), configured))
            page = configured;
    }
    const QString escaped = gvEscapeUrlPart(m_name);
    if (escaped.size() >= 2084)
        return QString();
    const QString url = gvEnsureTrailingSlash(m_server->moGetPublicUrl()) + page + QStringLiteral("?config=") + escaped;
    return url.size() < 2084 ? url : QString();
}

// Puts the address on the clipboard in three forms, as plain text, as a Windows URL format and as
// an HTML link, so the receiving program can take the one it knows. False when there is no address
// or no clipboard.
bool WebConfigurationNode::mbCopyURL()
{
    const QString url = moGetURL();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (url.isEmpty() || !clipboard)
        return false;
    auto *data = new QMimeData;
    data->setText(url);
    // This format is UTF-16 with a terminating null. The extra unit covers that null and each unit
    // has two bytes, so a URL of 30 characters gives 62 bytes.
    QByteArray wide(reinterpret_cast<const char *>(url.utf16()), (url.size() + 1) * 2);
    data->setData(QStringLiteral("UniformResourceLocatorW"), wide);
    // Both values go in through one arg call, which replaces the two markers in a single pass.
    // With two chained calls, a "%20" in the URL could itself be taken for a marker.
    data->setHtml(QStringLiteral("<a href=\"%1\">%2</a>").arg(url, m_name));
    // The clipboard takes ownership of `data`, so it is not deleted here.
    clipboard->setMimeData(data);
    return true;
}

// Runs the menu and passes the command stored in the chosen action to meOnCommand. None of these
// commands makes a new node, so `created` is just cleared. Closing the menu without a choice gives
// cmcNone.
AdminNode::ContextMenuCmd WebConfigurationNode::meShowContextMenu(QWidget *parent, const QPoint &at,
                                                                  AdminNode **created)
{
    if (created)
        *created = nullptr;
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems()) {
        if (item.command == cmdCopyUrl)
            menu.addSeparator();
        menu.addAction(item.text)->setData(item.command);
    }
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt()) : cmcNone;
}

// Carries out one menu command. The return value tells the caller how the tree has to follow: new
// vaults need a reload, a deleted configuration has to disappear, and a failed or cancelled
// command changes nothing.
AdminNode::ContextMenuCmd WebConfigurationNode::meOnCommand(QWidget *parent, int command)
{
    switch (command) {
    case cmdProperties:
        return meOnStdCmd(scOpen, parent);
    case cmdAddVault:
        return mbAddVault(parent) ? cmcReload : cmcNone;
    case cmdDelete:
        // A successful removal releases the server's reference on this node, so no member may be
        // used after the call.
        return m_server->mbRemoveConfiguration(this, parent) ? cmcDeleted : cmcNone;
    case cmdCopyUrl:
        mbCopyURL();
        return cmcNone;
    default:
        return cmcNone;
    }
}

// Opening a configuration means editing its properties. The result says "opened" whether or not
// the dialog was accepted, and also "renamed" after an accepted change, so that the tree shows the
// new name.
AdminNode::ContextMenuCmd WebConfigurationNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd != scOpen)
        return cmcNone;
    return m_server->mbEditConfiguration(this, window) ? cmcRenamedOpened : cmcOpened;
}

// --- the login callback ---------------------------------------------------------

WebServerGatepane::WebServerGatepane(const QString &user, WebServerNode *node, IWebAdmin *connection)
    : moUser(user)
    , m_node(node)
    , m_connection(connection)
{}

// Proposes the user passed to the constructor, or "admin" when there is none.
int WebServerGatepane::miGetDefaultUser(QString &user)
{
    user = moUser.isEmpty() ? QStringLiteral("admin") : moUser;
    return 0;
}

int WebServerGatepane::miGetSavePassword(bool &save)
{
    save = false;
    return 0;
}

// The login's domain is the name of the web server in the tree, not a network domain.
// miLoginNoDomain fills in the same value.
int WebServerGatepane::miGetDefaultDomain(QString &domain)
{
    domain = m_node->moGetName(AdminNode::ntTreeText);
    return 0;
}

int WebServerGatepane::miLoginNoDomain(const QString &user, const QString &password, QWidget *window)
{
    QString domain;
    miGetDefaultDomain(domain);
    return miLogin(user, password, domain, window);
}

int WebServerGatepane::miGetPrompt(QString &prompt)
{
    prompt = sectionText(QStringLiteral("Tessary"), 213, QStringLiteral("Enter a valid account for this resource."));
    return 0;
}

// Performs the login for the dialog. kLoginAccepted ends it with success, kLoginAskAgain keeps it
// open after a refused user or password, and 2 ends it without a login.
int WebServerGatepane::miLogin(const QString &user, const QString &password, const QString &domain, QWidget *window)
{
    WaitCursor wait;
    // Remembered before the attempt, so that the next login dialog can propose this user even if
    // the login fails.
    m_node->mvNoteTriedUser(user);
    const HRESULT hr =
        ghCallOffUiThread(m_connection.get(), [&] { return m_connection->Login(domain, user, password); });
    if (SUCCEEDED(hr)) {
        // The accepted values are kept here because mpoGetConnection copies them into the node
        // once the dialog has closed, for later logins without a dialog.
        moUser = user;
        moPassword = password;
        moDomain = domain;
        return kLoginAccepted;
    }
    if (hr == E_VONK_LOGIN_FAILED)
        return kLoginAskAgain;
    if (hr == E_ABORT) {
        // The user cancelled the wait: the login ends without a message.
        m_node->mvNoteCancelled();
        return 2;
    }
    // Fetched before a message is shown, since the error object is waiting on this thread after
    // ghCallOffUiThread and another call could replace it.
    ComPtr<IErrorInfo> info;
    BStr description;
    if (GetErrorInfo(0, info.put()) == S_OK && info)
        info->GetDescription(&description);
    // A refused plain-http login and an untrusted certificate are not failed
    // contacts: the connection's own text says why and what allows it.
    constexpr DWORD kInvalidCertificateAuthority = 12045;
    if ((hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(kInvalidCertificateAuthority)) && !description.isEmpty()) {
        gvShowWebError(QString(), description.toString(), window);
        return 2;
    }
    gvShowWebError(nhText(35,
                          QStringLiteral("Failed to contact Velmora web server.\n Make sure the connection URL is "
                                         "correct and that Velmora web server is installed.")),
                   description.toString(), window);
    return 2;
}

// --- the configuration dialog -------------------------------------------------------

WebConfigEditDlg::WebConfigEditDlg(bool change, bool sslAllowed, QWidget *parent)
    : CDllDlg(webServerResources(), kTemplate, parent)
    , m_change(change)
    , m_sslAllowed(sslAllowed)
    , m_languageFolder(SettingsLight().moGetPath(4))
{
    setObjectName(QStringLiteral("WebConfigEditDlg"));
}

// Takes the part between the last underscore and the last dot. In "Settings_de.Lan" these are at 8
// and 11, so two characters from position 9 give "de". A name without either mark, or with the dot
// before the underscore, gives an empty code.
QString WebConfigEditDlg::moGetLanguageCode(const QString &fileName)
{
    const qsizetype underscore = fileName.lastIndexOf(QLatin1Char('_'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (underscore < 0 || dot < 0 || dot < underscore)
        return QString();
    return fileName.mid(underscore + 1, dot - underscore - 1);
}

// Lists the interface languages found in `folder`, with the browser's own choice as an entry with
// an empty code. An empty folder name gives that entry alone.
QList<WebConfigEditDlg::LanguageHolder> WebConfigEditDlg::soReadLanguages(const QString &folder)
{
    QList<LanguageHolder> entries {{QString(), QStringLiteral("<Browser default>")}};
    const auto insert = [&](const LanguageHolder &entry) {
        // Before the first entry whose text sorts after it: ordered by text,
        // equal texts in arrival order.
        qsizetype at = 0;
        // Starting at the front, "<" sorts before letters, so the browser entry stays at index 0
        // ahead of names such as "Deutsch". mvFillLanguages depends on that position.
        while (at < entries.size() && entries[at].text.compare(entry.text, Qt::CaseInsensitive) <= 0)
            ++at;
        entries.insert(at, entry);
    };
    if (folder.isEmpty())
        return entries;
    const QDir dir(folder);
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("Settings_*.Lan")}, QDir::Files, QDir::Name)) {
        LanguageHolder entry;
        entry.code = moGetLanguageCode(file.fileName());
        // The code stands in as the visible text when the file cannot be loaded or has no
        // LangName.
        entry.text = entry.code;
        StrFile strings;
        StrSrcFile source;
        if (source.mbLoad(strings, file.absoluteFilePath()) == kStrFileOk) {
            const QString name = strings.moGetStringEx(0, QStringLiteral("LangName"));
            if (!name.isEmpty())
                entry.text = name;
        }
        insert(entry);
    }
    return entries;
}

// Fills the combo box and selects the entry for moLanguage. Index 0 doubles as "nothing found
// yet": the first match after it wins, and an unknown code leaves the browser entry selected
// without changing moLanguage.
void WebConfigEditDlg::mvFillLanguages()
{
    auto *list = findControlAs<QComboBox>(this, idLanguage);
    if (!list)
        return;
    m_languages = soReadLanguages(m_languageFolder);
    int selected = 0;
    for (qsizetype i = 0; i < m_languages.size(); ++i) {
        list->addItem(m_languages[i].text, m_languages[i].code);
        if (selected == 0 && i > 0 && m_languages[i].code.compare(moLanguage, Qt::CaseInsensitive) == 0)
            selected = int(i);
    }
    list->setCurrentIndex(selected);
    // Only a choice of the user changes the language code.
    connect(list, &QComboBox::activated, this,
            [this, list](int index) { moLanguage = list->itemData(index).toString(); });
}

// Copies the members into the controls and connects the buttons. False when a required control is
// not found.
bool WebConfigEditDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("WebConfigEditDlg"));
    auto *name = findControlAs<QLineEdit>(this, idName);
    auto *description = findControlAs<QLineEdit>(this, idDescription);
    auto *ssl = findControlAs<QCheckBox>(this, idUseSsl);
    if (!name || !description || !ssl)
        return false;
    if (m_change)
        setWindowTitle(nhText(9, QStringLiteral("Change WebConfiguration Properties")));
    name->setText(moName);
    description->setText(moDescription);
    ssl->setChecked(mbUseSSL);
    // The callers allow SSL when the web server has a secure URL. When it is not allowed, the box
    // still shows the current state but cannot be changed.
    ssl->setEnabled(m_sslAllowed);
    mvFillLanguages();
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    name->setFocus();
    return true;
}

// Copies the controls back into the members before closing. The caller reads them after DoModal
// and can show the same object again with these values when the web server refuses them.
void WebConfigEditDlg::accept()
{
    auto *name = findControlAs<QLineEdit>(this, idName);
    auto *description = findControlAs<QLineEdit>(this, idDescription);
    auto *ssl = findControlAs<QCheckBox>(this, idUseSsl);
    if (!name || !description || !ssl)
        return;
    moName = name->text();
    moDescription = description->text();
    mbUseSSL = ssl->isChecked();
    CDllDlg::accept();
}

// --- the public URL dialog -----------------------------------------------------------

PublicURIDlg::PublicURIDlg(QWidget *parent) : CDllDlg(webServerResources(), kTemplate, parent)
{
    setObjectName(QStringLiteral("PublicURIDlg"));
}

bool PublicURIDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("PublicURIDlg"));
    auto *publicUrl = findControlAs<QLineEdit>(this, idPublic);
    auto *secureUrl = findControlAs<QLineEdit>(this, idSecure);
    if (!publicUrl || !secureUrl)
        return false;
    publicUrl->setText(moPublic);
    secureUrl->setText(moSecure);
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    publicUrl->setFocus();
    return true;
}

// Stays open when a URL is refused; gbCheckPublicUrls has then shown the message. Otherwise the
// fields have been rewritten, so the members receive the escaped URLs with a trailing slash.
void PublicURIDlg::accept()
{
    auto *publicUrl = findControlAs<QLineEdit>(this, idPublic);
    auto *secureUrl = findControlAs<QLineEdit>(this, idSecure);
    if (!publicUrl || !secureUrl || !gbCheckPublicUrls(publicUrl, secureUrl, this))
        return;
    moPublic = publicUrl->text();
    moSecure = secureUrl->text();
    CDllDlg::accept();
}

// --- the properties pane -------------------------------------------------------------

WebServerPropDlg::WebServerPropDlg(const QString &name, const QString &url, const QString &publicUrl, QWidget *parent)
    : CDllDlg(webServerResources(), kTemplate, parent)
    , m_name(name)
    , m_url(url)
    , m_publicUrl(publicUrl)
{
    setObjectName(QStringLiteral("WebServerPropDlg"));
}

// The controls exist now, so the values given to the constructor are shown through mvShow, the
// same way a later change reaches the pane.
bool WebServerPropDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("WebServerPropDlg"));
    auto *name = findControlAs<QLineEdit>(this, idName);
    auto *url = findControlAs<QLineEdit>(this, idUrl);
    auto *publicUrl = findControlAs<QLineEdit>(this, idPublicUrl);
    auto *publicLabel = findControlAs<QLabel>(this, idPublicLabel);
    if (!name || !url || !publicUrl || !publicLabel)
        return false;
    mvShow(m_name, m_url, m_publicUrl);
    return true;
}

// Shows new values in a pane that may already be open; mbEdit calls it after a change. The values
// are stored before the controls are looked up, so they are kept even if a control is not found.
void WebServerPropDlg::mvShow(const QString &name, const QString &url, const QString &publicUrl)
{
    m_name = name;
    m_url = url;
    m_publicUrl = publicUrl;
    auto *nameEdit = findControlAs<QLineEdit>(this, idName);
    auto *urlEdit = findControlAs<QLineEdit>(this, idUrl);
    auto *publicEdit = findControlAs<QLineEdit>(this, idPublicUrl);
    auto *publicLabel = findControlAs<QLabel>(this, idPublicLabel);
    if (!nameEdit || !urlEdit || !publicEdit || !publicLabel)
        return;
    nameEdit->setText(m_name);
    urlEdit->setText(m_url);
    publicEdit->setText(m_publicUrl);
    // Field and label are hidden together when no public URL is known, so no empty row is shown.
    publicEdit->setVisible(!m_publicUrl.isEmpty());
    publicLabel->setVisible(!m_publicUrl.isEmpty());
}

// --- the add dialog ---------------------------------------------------------------

WebServerEditDlg::WebServerEditDlg(const QString &name, const QString &url, QWidget *parent)
    : CDllDlg(webServerResources(), kTemplate, parent)
    , moName(name)
    , moUrl(url)
{
    setObjectName(QStringLiteral("WebServerEditDlg"));
}

// Finds an edit field by its control id. findChildren searches through all levels, which is needed
// because the fields are children of the group boxes and not of the dialog. Null when no field has
// the id.
QLineEdit *WebServerEditDlg::moEdit(int id) const
{
    const auto edits = findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        if (controlId(edit) == id)
            return edit;
    }
    return nullptr;
}

// Name and URL are required; the public URL controls are optional here and are filled when found.
bool WebServerEditDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("WebServerEditDlg"));
    QLineEdit *name = moEdit(idName);
    QLineEdit *url = moEdit(idUrl);
    if (!name || !url)
        return false;
    name->setText(moName);
    url->setText(moUrl);
    if (mbChange)
        setWindowTitle(nhText(5, QStringLiteral("Change WebServer Properties")));
    if (QLineEdit *publicUrl = moEdit(idPublic))
        publicUrl->setText(moPublic);
    if (QLineEdit *secureUrl = moEdit(idSecure))
        secureUrl->setText(moSecure);
    if (auto *group = findControlAs<QGroupBox>(this, idPublicGroup)) {
        if (!mbPublicShown) {
            // The buttons move up and the dialog becomes shorter by the
            // group's height.
            group->hide();
            resize(width(), sizeHint().height());
        }
    }
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Help opens a different topic for changing than for adding, decided when the button is
    // clicked.
    if (auto *help = findControlAs<QPushButton>(this, idHelp))
        connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this,
                                     mbChange ? QStringLiteral("WebServerEditDlg") : QStringLiteral("WebServerAddDlg"),
                                     QStringLiteral("Netharbor"));
        });
    name->setFocus();
    return true;
}

// Checks the fields in order and stops at the first problem with a message, the focus on the field
// and the dialog still open.
void WebServerEditDlg::accept()
{
    QLineEdit *name = moEdit(idName);
    QLineEdit *url = moEdit(idUrl);
    if (!name || !url)
        return;
    if (name->text().isEmpty()) {
        messageBox(nhText(33, QStringLiteral("Please enter a name for the web server.")), MB_ICONWARNING, this);
        name->setFocus();
        return;
    }
    QString text = url->text();
    if (text.isEmpty() || text == QLatin1String("http://")) {
        messageBox(nhText(34,
                          QStringLiteral("Please enter the URL which is used for connecting to Velmora on the web "
                                         "server.")),
                   MB_ICONWARNING, this);
        url->setFocus();
        return;
    }
    QString message;
    if (!gbValidateUrl(text, {0, 1}, message)) {
        messageBox(message, MB_ICONWARNING, this);
        url->setFocus();
        return;
    }
    url->setText(gvEnsureTrailingSlash(text));
    // The public fields are checked just when they are shown. Otherwise moPublic and moSecure keep
    // what the caller put there, and a hidden field cannot block OK.
    if (mbPublicShown) {
        QLineEdit *publicUrl = moEdit(idPublic);
        QLineEdit *secureUrl = moEdit(idSecure);
        if (!publicUrl || !secureUrl || !gbCheckPublicUrls(publicUrl, secureUrl, this))
            return;
        moPublic = publicUrl->text();
        moSecure = secureUrl->text();
    }
    moName = name->text();
    moUrl = url->text();
    CDllDlg::accept();
}

// --- the web server node ----------------------------------------------------------

WebServerNode::WebServerNode(AdminNode *parent) : m_parent(parent) { gvRegisterWebServerLibrary(); }

// The child nodes go first, then the pane, then the connection and last the session holder.
// Deleting a null pane pointer does nothing, so no pane has to exist.
WebServerNode::~WebServerNode()
{
    mvClearConfigurations();
    delete m_pane.data();
    m_connection.reset();
    m_cookie.reset();
    m_password.fill(QLatin1Char(' '));
}

// Releases the list's references and empties it, without touching m_loaded.
void WebServerNode::mvClearConfigurations()
{
    for (WebConfigurationNode *c : std::as_const(m_configurations))
        c->mlRelease();
    m_configurations.clear();
}

// The first request for children reads the configurations and so may bring up the login. m_loaded
// becomes true after a complete read, so a failed or cancelled first read is tried again the next
// time.
void WebServerNode::mvGetChildren(QList<AdminNode *> &out)
{
    if (!m_loaded)
        mbLoadConfigurations();
    for (WebConfigurationNode *c : std::as_const(m_configurations)) {
        c->mlAddRef();
        out.append(c);
    }
}

// The key form carries a prefix, for example "WebServerNode-Main" for the web server "Main".
QString WebServerNode::moGetName(NameType type) const
{
    switch (type) {
    case ntFullName:
        return titled(6, QStringLiteral("WebServer Properties"), m_name);
    case ntKey:
        return QStringLiteral("WebServerNode-") + m_name;
    default:
        return m_name;
    }
}

QIcon WebServerNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_WEB_SERVER")); }

// Keeps at most one pane per node: the previous one is deleted before the new one is made. m_pane
// remembers it so that mbEdit can refresh it. Null when the dialog cannot be created.
QWidget *WebServerNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    delete m_pane.data();
    auto *pane = new WebServerPropDlg(m_name, m_url, m_publicUrl, &parent);
    if (!pane->Create(WebServerPropDlg::kTemplate, &parent)) {
        delete pane;
        return nullptr;
    }
    m_pane = pane;
    pane->setGeometry(0, 0, cx, cy);
    pane->show();
    return pane;
}

// Login is offered while there is no connection and is appended last, where meShowContextMenu sets
// it apart with a separator.
QList<WebServerNode::MenuItem> WebServerNode::moMenuItems() const
{
    QList<MenuItem> items {{cmdAddConfiguration, nhText(8, QStringLiteral("Add Configuration..."))},
                           {cmdProperties, nhText(1, QStringLiteral("Properties"))},
                           {cmdRemove, nhText(37, QStringLiteral("Remove"))},
                           {cmdShowLog, nhText(43, QStringLiteral("Show the Web Server Log"))}};
    if (!mbIsConnected())
        items.append({cmdLogin, nhText(28, QStringLiteral("Login..."))});
    return items;
}

AdminNode::ContextMenuCmd WebServerNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    if (created)
        *created = nullptr;
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems()) {
        if (item.command == cmdLogin)
            menu.addSeparator();
        menu.addAction(item.text)->setData(item.command);
    }
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt(), created) : cmcNone;
}

// Carries out one menu command and returns how the tree has to follow. The log command hands its
// new node back through `created`; the caller may pass null when it does not want one, and then no
// log node is made.
AdminNode::ContextMenuCmd WebServerNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (created)
        *created = nullptr;
    switch (command) {
    case cmdShowLog:
        if (created)
            *created = mpoCreateLogNode();
        return cmcNone;
    case cmdRemove:
        return mbRemove(parent) ? cmcDeleted : cmcNone;
    case cmdProperties:
        return mbEdit(parent) ? cmcRenamed : cmcNone;
    case cmdAddConfiguration:
        return mbAddConfiguration(parent) ? cmcReload : cmcNone;
    // There is no separate login step: reading the configurations opens the connection, and that
    // runs the login when needed.
    case cmdLogin:
        return mbLoadConfigurations(parent) ? cmcReload : cmcNone;
    default:
        return cmcNone;
    }
}

// Reads the stored URL without connecting. An absent ConnectionString leaves m_url as it was.
// m_key stays open afterwards, which is why mbEdit and mbRemove close it before they move or
// delete the key.
bool WebServerNode::mbInitFromRegistry(const QString &name)
{
    m_name = name;
    if (m_key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QLatin1Char('\\') + name, hs::kUserKeyAccess, true)) {
        QString url;
        if (m_key.mbGetString(QStringLiteral("ConnectionString"), url))
            m_url = url;
    }
    return true;
}

// Stores the credentials that mpoGetConnection tries before it shows a dialog.
void WebServerNode::mvSetLogin(const QString &user, const QString &password, const QString &domain)
{
    m_user = user;
    m_password = password;
    m_domain = domain;
}

// Returns the open connection, or creates one, gives it the URL and logs in. Null means that no
// login came about; a failure to create or set up the connection is thrown as ComError. The node
// owns the result, so callers do not release it and must fetch it again after m_connection has
// been reset.
IWebAdmin *WebServerNode::mpoGetConnection()
{
    if (m_connection)
        return m_connection.get();
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(CLSID_VelmoraLathewire, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    ComPtr<IVelmoraConnectionSetup> setup;
    if (SUCCEEDED(hr) && unknown) {
        OleRun(unknown.get());
        hr = unknown->QueryInterface(IVelmoraConnectionSetup::iid, setup.putVoid());
    }
    unknown.reset();
    if (FAILED(hr) || !setup) {
        ComPtr<IErrorInfo> info;
        if (FAILED(hr) && GetErrorInfo(0, info.put()) == S_OK && info)
            throw ComError(hr, info);
        // Used when creation left no error information, or when the object exists but does not
        // offer the setup interface; the latter is reported as E_NOINTERFACE.
        throw ComError(FAILED(hr) ? hr : E_NOINTERFACE,
                       QStringLiteral("Failed creating instance of VelmoraLathewire."));
    }
    // The session holder of the first connection is handed to every later
    // one, so that the web server sees one session.
    IUnknown *cookie = m_cookie.get();
    // Init may replace the pointer it is given, so it gets a reference of its own. `held` then
    // takes over whatever comes back without counting it again and releases it on every way out,
    // including a throw.
    if (cookie)
        cookie->AddRef();
    hr = setup->Init(&cookie);
    ComPtr<IUnknown> held;
    held.attach(cookie);
    if (FAILED(hr))
        raiseCallFailure(hr, QStringLiteral("Failed initialising VelmoraLathewire."));
    // The first connection starts with a null holder and stores the one it gets. Later connections
    // pass that one in and do not overwrite it.
    if (!m_cookie)
        m_cookie = held;
    hr = setup->put_Connection(m_url);
    if (FAILED(hr))
        raiseCallFailure(hr, QStringLiteral("Failed setting property Connection on VelmoraLathewire."));
    ComPtr<IWebAdmin> admin;
    hr = setup->QueryInterface(IWebAdmin::iid, admin.putVoid());
    if (FAILED(hr) || !admin)
        raiseCallFailure(FAILED(hr) ? hr : E_NOINTERFACE,
                         QStringLiteral("Failed querying VelmoraLathewire for IWebAdmin."));
    // Stored before the login, because mvReadURIs below comes back into this method through mvCall
    // and must find the connection at the top. The ways out without a login reset it again.
    m_connection = admin;
    // Known credentials are tried without asking, for instance after the session has ended.
    // Failures other than a cancel fall through to the login dialog.
    if (!m_user.isEmpty()) {
        WaitCursor wait;
        const HRESULT hr =
            ghCallOffUiThread(m_connection.get(), [&] { return m_connection->Login(m_domain, m_user, m_password); });
        if (SUCCEEDED(hr))
            return m_connection.get();
        if (hr == E_ABORT) {
            // Cancelled by the user: no login dialog, not connected.
            mvNoteCancelled();
            m_connection.reset();
            return nullptr;
        }
    }

    // The login dialog, proposing the last user of this web server.
    QString last;
    Registry key;
    const QString path = webServersKey() + QLatin1Char('\\') + m_name;
    // Opened without creating it. While a web server is being added it has no key yet, so LastUser
    // is neither read nor written here and mbCreate stores it later.
    const bool keyExists = key.mbOpen(HKEY_CURRENT_USER, path, hs::kUserKeyAccess, false);
    if (keyExists)
        key.mbGetString(QStringLiteral("LastUser"), last);
    // A user tried since this node was created takes precedence over the stored one.
    if (!m_triedUser.isEmpty())
        last = m_triedUser;
    WebServerGatepane callback(last, this, m_connection.get());
    // The dialog logs in through callback.miLogin on this same connection, so a result of 1 means
    // that it is ready for use. The credentials are then kept and the public URLs read.
    if (giRunLoginDialog(&callback, nullptr) == 1) {
        mvSetLogin(callback.moUser, callback.moPassword, callback.moDomain);
        mvReadURIs();
    } else {
        m_connection.reset();
    }
    // moUser holds the accepted user or, when no login succeeded, still the name that was
    // proposed.
    if (keyExists)
        key.mbSetString(QStringLiteral("LastUser"), callback.moUser);
    callback.moPassword.fill(QLatin1Char(' '));
    return m_connection.get();
}

// Runs one operation on the web server and turns each failure into a ComError, so callers need not
// look at results. The operation can run a second time after a new login and must therefore be
// repeatable. `text` is the description used when the failure brings none.
void WebServerNode::mvCall(const std::function<HRESULT(IWebAdmin *)> &operation, const QString &text)
{
    // A request of the same command after a cancelled one is not sent.
    if (m_requestCancelled)
        throw ComError(E_ABORT, QStringLiteral("The request to the web server was cancelled."));
    IWebAdmin *connection = mpoGetConnection();
    if (!connection)
        throw ComError(E_VONK_NOT_LOGGED_IN, text);
    // The block ends the wait cursor before mbReconnect, which may show the login dialog.
    HRESULT hr = S_OK;
    {
        WaitCursor wait;
        hr = ghCallOffUiThread(connection, [&] { return operation(connection); });
    }
    if (hr == E_VONK_NOT_LOGGED_IN) {
        // The server's session ended: connect and log in again, once.
        if (!mbReconnect())
            throw ComError(hr, text);
        WaitCursor wait;
        // Fetched anew because mbReconnect has replaced the connection and the earlier pointer no
        // longer counts. If the web server again says that nobody is logged in, that goes to the
        // caller as a failure.
        IWebAdmin *again = m_connection.get();
        hr = ghCallOffUiThread(again, [&] { return operation(again); });
    }
    // Noted before the throw, so that further calls of the same command stop at the top of this
    // method.
    if (hr == E_ABORT)
        mvNoteCancelled();
    if (FAILED(hr))
        raiseCallFailure(hr, text);
}

// Drops the connection and opens another with the same session holder and credentials. This may
// show the login dialog; false when no login came about.
bool WebServerNode::mbReconnect()
{
    m_connection.reset();
    return mpoGetConnection() != nullptr;
}

// Reads the public and secure URL, and asks the user for them when the web server has none.
// Failures are reported here and not passed on, so the login just made stays valid without these
// URLs.
void WebServerNode::mvReadURIs(QWidget *parent)
{
    try {
        BStr publicUrl, secureUrl;
        mvCall([&](IWebAdmin *c) { return c->GetURIs(&publicUrl, &secureUrl); },
               QStringLiteral("Could not retrieve connection URIs."));
        m_publicUrl = publicUrl.toString();
        m_secureUrl = secureUrl.toString();
    } catch (const ComError &e) {
        if (e.error() == E_ABORT)
            return;
        if (e.error() != E_VONK_NOT_INITIALIZED) {
            gvShowWebError(nhText(29, QStringLiteral("Could not check web server PublicURI property.")),
                           e.description(), parent);
            return;
        }
        // The web server has no public URL yet: ask for one.
        PublicURIDlg dialog(parent);
        // The connection URL is proposed, as it often is the public one as well.
        dialog.moPublic = m_url;
        if (dialog.DoModal() != QDialog::Accepted)
            return;
        try {
            mvCall([&](IWebAdmin *c) { return c->SetURIs(dialog.moPublic, dialog.moSecure); },
                   QStringLiteral("Could not set new connection URI values."));
        } catch (const ComError &set) {
            if (set.error() == E_ABORT)
                return;
            gvShowWebError(nhText(29, QStringLiteral("Could not check web server PublicURI property.")),
                           set.description(), parent);
            return;
        }
        // Taken over after the web server has accepted them; after a cancelled dialog or a failed
        // call the node keeps its former values.
        m_publicUrl = dialog.moPublic;
        m_secureUrl = dialog.moSecure;
    }
}

// Runs `body` as one request and returns false when it throws a ComError, after showing the
// message unless it was a cancel. `messageId` and `message` choose the heading, and the error's
// own description follows it.
bool WebServerNode::mbRequest(std::uint32_t messageId, const QString &message, QWidget *parent,
                              const std::function<void()> &body)
{
    // A command's first request starts with nothing cancelled; the requests
    // it makes inside (the vaults of each configuration, say) share its
    // cancel.
    if (m_requestDepth == 0)
        m_requestCancelled = false;
    // Counts nested requests and counts back even when `body` throws. Reading configurations is
    // depth 1, the vaults of one of them depth 2 and a vault's favourites depth 3, so the cancel
    // flag is cleared just before the outermost.
    struct Depth
    {
        int &depth;
        explicit Depth(int &d) : depth(++d) {}
        ~Depth() { --depth; }
    } depth(m_requestDepth);
    try {
        body();
    } catch (const ComError &e) {
        // A cancelled request is no failure to report.
        if (e.error() != E_ABORT)
            gvShowWebError(nhText(messageId, message), e.description(), parent);
        return false;
    }
    return true;
}

// The common course of the three list reads: `read` fetches an array of records and `each` handles
// them one by one, inside the same request. Returns true when the connection was there and the
// whole list was handled.
bool WebServerNode::mbReadList(std::uint32_t messageId, const QString &message, const QString &callText,
                               QWidget *parent, const std::function<HRESULT(IWebAdmin *, SafeArrayPtr *)> &read,
                               const std::function<void(const Record &)> &each)
{
    // Needed because leaving the body early without a login does not throw, so mbRequest alone
    // would count it as success.
    bool connected = true;
    const bool done = mbRequest(messageId, message, parent, [&] {
        // Once a cancel has been noted, a nested read ends here before it could open a connection
        // or a login dialog.
        if (m_requestCancelled)
            throw ComError(E_ABORT, QStringLiteral("The request to the web server was cancelled."));
        // A cancelled login ends the read without a message.
        if (!mpoGetConnection()) {
            connected = false;
            return;
        }
        SafeArrayPtr list;
        mvCall([&](IWebAdmin *c) { return read(c, &list); }, callText);
        for (const Record &r : answerRecords(list))
            each(r);
    });
    return done && connected;
}

bool WebServerNode::mbLoadConfigurations(QWidget *parent)
{
    // The list shown so far stays until the new one is complete: a
    // cancelled read leaves the tree as it was.
    QList<WebConfigurationNode *> previous;
    // The member list is empty while the new one is read into it, and `previous` holds the old
    // nodes with their references.
    previous.swap(m_configurations);
    const bool read = mbReadList(
        21, QStringLiteral("Could not retrieve web configurations."),
        QStringLiteral("Call on method GetConfigurations failed."), parent,
        [](IWebAdmin *c, SafeArrayPtr *list) { return c->GetConfigurations(list); },
        [&](const Record &r) {
            auto *node = new WebConfigurationNode(this, fieldText(r, u"moName"));
            node->mlAddRef();
            node->moDescription = fieldText(r, u"moDescription");
            node->moLanguage = fieldText(r, u"moLanguage");
            bool ssl = false;
            r.value(u"mbUseSSL").toBool(&ssl);
            node->mbUseSSL = ssl;
            // A configuration whose vaults could not be read is left out and its reference
            // released; the message has been shown by then. The remaining configurations are still
            // read.
            if (mbLoadRoots(node, parent))
                m_configurations.append(node);
            else
                node->mlRelease();
        });
    // Tested apart from `read`, because a cancel during the favourites does not make the outer
    // read fail. The partial list is thrown away and the old nodes return with their references
    // unchanged.
    if (m_requestCancelled) {
        mvClearConfigurations();
        m_configurations.swap(previous);
        return false;
    }
    for (WebConfigurationNode *c : std::as_const(previous))
        c->mlRelease();
    if (read)
        m_loaded = true;
    return read;
}

// Reads the vaults of one configuration, which the web server identifies by name. The reference
// taken on each vault node passes to the configuration with mvAddRoot.
bool WebServerNode::mbLoadRoots(WebConfigurationNode *configuration, QWidget *parent)
{
    const QString config = configuration->moGetName(AdminNode::ntTreeText);
    return mbReadList(
        22, QStringLiteral("Could not retrieve web vaults."), QStringLiteral("Call on method GetRoots failed."), parent,
        [&](IWebAdmin *c, SafeArrayPtr *list) { return c->GetRoots(config, list); },
        [&](const Record &r) {
            auto *root = new WebRootNode(this, configuration, parseVaultGuid(fieldText(r, u"moVaultGUID")),
                                         fieldText(r, u"moVaultName"));
            root->mlAddRef();
            // The result is not used: a vault whose favourites could not be read is still added,
            // after the message has been shown.
            mbLoadFavourites(configuration, root, parent);
            configuration->mvAddRoot(root);
        });
}

// Reads the favourites of one vault within one configuration, identified by the configuration's
// name and the vault's GUID as text. The reference taken on each passes to the vault node.
bool WebServerNode::mbLoadFavourites(WebConfigurationNode *configuration, WebRootNode *root, QWidget *parent)
{
    const QString config = configuration->moGetName(AdminNode::ntTreeText);
    const QString vault = goVaultGuidText(root->moGetVaultGuid());
    return mbReadList(
        24, QStringLiteral("Could not retrieve web favourites."),
        QStringLiteral("Call on method GetFavourites failed."), parent,
        [&](IWebAdmin *c, SafeArrayPtr *list) { return c->GetFavourites(config, vault, list); },
        [&](const Record &r) {
            std::int32_t project = 0;
            r.value(u"mlProjectID").toInt32(&project);
            auto *favourite =
                new WebFavouriteNode(this, configuration, root, fieldText(r, u"moName"), fieldText(r, u"moDescription"),
                                     project, fieldText(r, u"moProjectPath"));
            favourite->mlAddRef();
            root->mvAddFavourite(favourite);
        });
}

// Looks for a configuration of that name without regard to case. `except` lets a configuration
// keep its own name while it is edited, so changing just "main" to "Main" is no duplicate. The
// result comes without a reference of its own.
WebConfigurationNode *WebServerNode::mpoFindConfiguration(const QString &name, const WebConfigurationNode *except) const
{
    for (WebConfigurationNode *c : m_configurations) {
        if (c != except && c->moGetName(AdminNode::ntTreeText).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

namespace {

// Packs the dialog's values into a record for the web server. The field names must be those
// registered in gvRegisterWebServerLibrary.
Record webConfig(const WebConfigEditDlg &d)
{
    Record r(webServerRecord(kWebConfigRecord));
    r.putField(u"moName", Variant::fromString(d.moName));
    r.putField(u"moDescription", Variant::fromString(d.moDescription));
    r.putField(u"moLanguage", Variant::fromString(d.moLanguage));
    r.putField(u"mbUseSSL", Variant::fromBool(d.mbUseSSL));
    return r;
}

QString duplicateText(const QString &name)
{
    QString text = nhText(40, QStringLiteral("There is already a configuration with name '%s' on this web server."));
    return text.replace(QLatin1String("%s"), name);
}

} // namespace

// Adds a configuration on the web server first and in the tree afterwards. The dialog object lives
// outside the loop, which is what keeps the entries when it is shown again.
bool WebServerNode::mbAddConfiguration(QWidget *parent)
{
    WebConfigEditDlg dialog(false, !m_secureUrl.isEmpty(), parent);
    for (;;) {
        if (dialog.DoModal() != QDialog::Accepted)
            return false;
        // Compares with the list loaded so far, so a name known to be taken is refused without
        // asking the web server.
        if (mpoFindConfiguration(dialog.moName, nullptr)) {
            messageBox(duplicateText(dialog.moName), MB_ICONWARNING, parent);
            continue;
        }
        const Record config = webConfig(dialog);
        if (mbRequest(18, QStringLiteral("Could not create web configuration."), parent, [&] {
                mvCall([&](IWebAdmin *c) { return c->AddConfiguration(config); },
                       QStringLiteral("Call on method AddConfiguration failed."));
            }))
            break;
        // Failed (reported) or cancelled: the dialog again with what was
        // entered, so nothing typed is lost; its Cancel ends the command.
    }
    auto *node = new WebConfigurationNode(this, dialog.moName);
    node->mlAddRef();
    node->mvSetValues(dialog.moName, dialog.moDescription, dialog.moLanguage, dialog.mbUseSSL);
    // Fetches the vaults of the new configuration. The node is added whatever the result, since
    // the configuration now exists on the web server.
    mbLoadRoots(node, parent);
    m_configurations.append(node);
    return true;
}

// Changes a configuration on the web server and then in the node. False when the user gives up,
// with the node unchanged.
bool WebServerNode::mbEditConfiguration(WebConfigurationNode *configuration, QWidget *parent)
{
    // Kept for the whole loop, because the web server finds the configuration by its old name even
    // when the record carries a new one.
    const QString oldName = configuration->moGetName(AdminNode::ntTreeText);
    // A configuration that already uses SSL keeps the box enabled even without a secure URL, so
    // that SSL can be switched off.
    WebConfigEditDlg dialog(true, configuration->mbUseSSL || !m_secureUrl.isEmpty(), parent);
    dialog.moName = oldName;
    dialog.moDescription = configuration->moDescription;
    dialog.moLanguage = configuration->moLanguage;
    dialog.mbUseSSL = configuration->mbUseSSL;
    for (;;) {
        if (dialog.DoModal() != QDialog::Accepted)
            return false;
        if (mpoFindConfiguration(dialog.moName, configuration)) {
            messageBox(duplicateText(dialog.moName), MB_ICONWARNING, parent);
            continue;
        }
        const Record config = webConfig(dialog);
        if (mbRequest(19, QStringLiteral("Could not edit web configuration."), parent, [&] {
                mvCall([&](IWebAdmin *c) { return c->EditConfiguration(oldName, config); },
                       QStringLiteral("Call on method EditConfiguration failed."));
            }))
            break;
        // Failed (reported) or cancelled: the dialog again with what was
        // entered, as Add does; its Cancel ends the command.
    }
    configuration->mvSetValues(dialog.moName, dialog.moDescription, dialog.moLanguage, dialog.mbUseSSL);
    return true;
}

// Asks, removes the configuration on the web server and then drops it from the list. When the
// request fails, the node stays.
bool WebServerNode::mbRemoveConfiguration(WebConfigurationNode *configuration, QWidget *parent)
{
    const QString name = configuration->moGetName(AdminNode::ntTreeText);
    QString question = nhText(36, QStringLiteral("Are you sure you want to delete the configuration '%s'?"));
    question.replace(QLatin1String("%s"), name);
    if (messageBox(question, MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return false;
    if (!mbRequest(20, QStringLiteral("Could not delete web configuration."), parent, [&] {
            mvCall([&](IWebAdmin *c) { return c->RemoveConfiguration(name); },
                   QStringLiteral("Call on method RemoveConfiguration failed."));
        }))
        return false;
    // The reference belongs to the list, so it is released just if the node was in it. The release
    // may delete the node, hence the name was copied at the start.
    if (m_configurations.removeOne(configuration))
        configuration->mlRelease();
    return true;
}

// Asks for name and URL, connects, reads the configurations and then stores the web server, so one
// that could not be reached or read leaves no entry behind. False when the user gives up or a step
// fails.
bool WebServerNode::mbCreate(QWidget *parent)
{
    for (;;) {
        // Cleared here because mpoGetConnection below runs outside mbRequest, which otherwise does
        // this.
        m_requestCancelled = false;
        WebServerEditDlg dialog(m_name, m_url, parent);
        if (dialog.DoModal() != QDialog::Accepted)
            return false;
        // Kept in the node at once, so that a repeated dialog starts with the values just entered.
        m_name = dialog.moName;
        m_url = dialog.moUrl;
        Registry servers;
        servers.mbOpen(HKEY_CURRENT_USER, webServersKey(), hs::kUserKeyAccess, true);
        const QString path = webServersKey() + QLatin1Char('\\') + m_name;
        Registry existing;
        // A web server of that name is stored already.
        if (existing.mbOpen(HKEY_CURRENT_USER, path, hs::kUserKeyAccess, false))
            return false;
        try {
            if (!mpoGetConnection())
                continue; // the login was cancelled: the dialog again
        } catch (const ComError &e) {
            gvShowWebError(e.description(), QString(), parent);
            return false;
        }
        if (!mbLoadConfigurations(parent)) {
            if (!m_requestCancelled)
                return false;
            // Cancelled: the dialog again with the values entered; the next
            // OK connects anew (the URL may change).
            m_connection.reset();
            continue;
        }
        // The entry is created here, at the end. m_key stays open on it for later changes.
        if (!m_key.mbOpen(HKEY_CURRENT_USER, path, hs::kUserKeyAccess, true)
            || !m_key.mbSetString(QStringLiteral("ConnectionString"), m_url)) {
            messageBox(QStringLiteral("Could not create registry section."), MB_ICONERROR, parent);
            return false;
        }
        // The login could not store the user, because the key did not exist at that time.
        m_key.mbSetString(QStringLiteral("LastUser"), m_user);
        return true;
    }
}

// Changes name, connection URL and public URLs, in that order. A new name is stored at once, and a
// new URL after the configurations have been read through it.
bool WebServerNode::mbEdit(QWidget *parent)
{
    for (;;) {
        m_requestCancelled = false;
        // Taken before the dialog opens, because a new URL replaces the connection further down
        // while the decision about the public fields must match what was shown.
        const bool publicShown = mbIsConnected();
        WebServerEditDlg dialog(m_name, m_url, parent);
        dialog.mbChange = true;
        dialog.mbPublicShown = publicShown;
        dialog.moPublic = m_publicUrl;
        dialog.moSecure = m_secureUrl;
        if (dialog.DoModal() != QDialog::Accepted)
            return false;
        Registry servers;
        servers.mbOpen(HKEY_CURRENT_USER, webServersKey(), hs::kUserKeyAccess, true);
        if (dialog.moName != m_name) {
            // The entry moves to the new name with everything below it; a
            // stored web server of that name stops the rename.
            m_key.mvClose();
            if (!gbRenameKey(servers, m_name, dialog.moName)) {
                m_key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QLatin1Char('\\') + m_name, hs::kUserKeyAccess,
                             false);
                messageBox(QStringLiteral("Could not rename registry section."), MB_ICONERROR, parent);
                return false;
            }
            // Updated right after the move, so a second pass of the loop compares with the name
            // now stored and does not move the key again.
            m_name = dialog.moName;
        }
        if (dialog.moUrl != m_url) {
            m_url = dialog.moUrl;
            // The connection still leads to the old URL. Dropping it makes the read below connect
            // to the new one.
            m_connection.reset();
            if (!mbLoadConfigurations(parent))
                continue; // the dialog again
        }
        const QString path = webServersKey() + QLatin1Char('\\') + m_name;
        // Opens the entry under its current name, which may be the new one, and does not create
        // it.
        if (!m_key.mbOpen(HKEY_CURRENT_USER, path, hs::kUserKeyAccess, false)) {
            messageBox(QStringLiteral("Could not open registry section."), MB_ICONERROR, parent);
            return false;
        }
        if (!m_key.mbSetString(QStringLiteral("ConnectionString"), m_url)) {
            messageBox(QStringLiteral("Could not create registry section."), MB_ICONERROR, parent);
            return false;
        }
        // Sent just when the fields were shown and differ from the known values. A failure is
        // reported by mbRequest and leaves the two members unchanged, but the rest of the edit
        // still counts as done.
        if (publicShown && (dialog.moPublic != m_publicUrl || dialog.moSecure != m_secureUrl)) {
            mbRequest(30, QStringLiteral("Could not update web server PublicURI property."), parent, [&] {
                mvCall([&](IWebAdmin *c) { return c->SetURIs(dialog.moPublic, dialog.moSecure); },
                       QStringLiteral("Could not set new connection URI values."));
                m_publicUrl = dialog.moPublic;
                m_secureUrl = dialog.moSecure;
            });
        }
        // An open properties pane would otherwise go on showing the former values.
        if (m_pane)
            m_pane->mvShow(m_name, m_url, m_publicUrl);
        return true;
    }
}

// Makes a node that shows this web server's log, using a function looked up by name in the Journex
// module. Null when the services or that function are not available, so the log command then
// yields no node.
AdminNode *WebServerNode::mpoCreateLogNode()
{
    IAdminServices *services = hs::adminServices();
    const auto create = services
        ? services->mpGetModuleProcAs<PFN_gpoCreateLogNode>(QStringLiteral("Journex"), "gpoCreateLogNode")
        : nullptr;
    if (!create)
        return nullptr;
    // The node keeps its own reference to the log source.
    RefPtr<LogFileSrc> log(new WebLog(this));
    return create(log.get());
}

// Removes the web server's stored entry after a question; nothing is sent to the web server. On
// success meOnCommand answers cmcDeleted, so the caller can take the node out of the tree.
bool WebServerNode::mbRemove(QWidget *parent)
{
    QString question = nhText(7,
                              QStringLiteral("Are you sure you want to remove the webserver '%s' from the "
                                             "tree?\n(This will not affect the webserver itself or any "
                                             "configurations on it.)"));
    question.replace(QLatin1String("%s"), m_name);
    if (messageBox(question, MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return false;
    Registry servers;
    if (!servers.mbOpen(HKEY_CURRENT_USER, webServersKey(), hs::kUserKeyAccess, true))
        return false;
    // Closes the node's handle on the key before the key and what lies below it are deleted.
    m_key.mvClose();
    return servers.mbDeleteKeyTree(m_name);
}
