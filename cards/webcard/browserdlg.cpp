/*
 * Shows the web card page in a modal window and carries its changes back into the card document.
 * gvEditWebCard fills a CBrowserDlgFrame with the card's data, and the frame builds the buttons
 * and a CBrowserDlg, which owns the web view and the bridge that the page talks to. The data has
 * to be set before the window is built, because building it also starts loading the page. OK goes
 * to the page through the bridge, the page's answer returns as webCardDone, and only that signal
 * writes to the document.
 */
#include "cards/webcard/browserdlg.h"

#include "cards/model/carddoc.h"
#include "cards/model/webcard.h"
#include "cards/webcard/webcardbridge.h"
#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

namespace {

// The id counts within the "BrowserDlg" texts; the English text is passed along as UTF-8.
QString ts(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("BrowserDlg"), QStringLiteral("Formwright"), QString::fromUtf8(english));
}

// The web channel's script, put into the page before its own scripts run.
QWebEngineScript channelScript()
{
    QWebEngineScript script;
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (file.open(QIODevice::ReadOnly))
        script.setSourceCode(QString::fromUtf8(file.readAll()));
    // mvNavigate looks for this name to see whether the script is already in the page.
    script.setName(QStringLiteral("qwebchannel.js"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is the one the page's own scripts run in; in another world they could not see
    // the channel's classes.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

// The web engine's helper processes refuse to start as root inside their
// sandbox; a root session (a build container, a test run) shows the page
// without it. Must run before the first web view exists.
void prepareWebEngine()
{
    // A value that is already set in the environment, even an empty one, is respected.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace

CBrowserDlg::CBrowserDlg(QWidget *owner) : QWidget(owner)
{
    prepareWebEngine();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    setControlId(m_view, 2);
    layout->addWidget(m_view);
}

// The view, the bridge and the channel are children of this widget, so Qt deletes them with it.
CBrowserDlg::~CBrowserDlg() = default;

// The bridge gets the description and the view type before the page starts to load, so both are
// there when the page first asks.
void CBrowserDlg::mvInit(CFormwrightDoc *doc, const QString &description, std::int32_t viewType, const QUrl &page)
{
    m_doc = doc;
    m_description = description;
    m_viewType = viewType;
    m_url = page;
    m_bridge = new WebCardBridge(this);
    m_bridge->SetCardDescription(m_description);
    m_bridge->SetViewType(m_viewType);
    // Queued, so the signal is passed on from the event loop after the bridge's call has returned.
    // The window is then not closed in the middle of a call from the page.
    connect(m_bridge, &WebCardBridge::webCardDone, this, &CBrowserDlg::webCardDone, Qt::QueuedConnection);
    mvNavigate();
}

void CBrowserDlg::mvNavigate()
{
    if (!m_view || !m_bridge)
        return;
    QWebEnginePage *page = m_view->page();
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // Lets a page loaded from a file address reach other local files, as the default page is
    // itself one.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    // Scripts stay with the page object, so a second navigation must not insert this one again.
    if (page->scripts().find(QStringLiteral("qwebchannel.js")).isEmpty())
        page->scripts().insert(channelScript());
    m_channel = new QWebChannel(this);
    // The page finds the bridge under this name among the channel's objects. Registering it and
    // setting the channel come before the load, so that the page meets a finished channel.
    m_channel->registerObject(QStringLiteral("external"), m_bridge);
    page->setWebChannel(m_channel);
    m_view->load(m_url);
}

// True only when the page took the request, which means that webCardDone is still to come; false
// also when there is no bridge yet.
bool CBrowserDlg::mbResolveOnClose()
{
    return m_bridge && m_bridge->NotifyPage(QStringLiteral("resolveOnClose")) == S_OK;
}

bool CBrowserDlg::mvApplyChanges()
{
    if (!m_doc || !m_bridge)
        return false;
    std::vector<WebCardCtrlInfoStruct> records;
    m_bridge->GetChangedControls(records);
    for (const WebCardCtrlInfoStruct &r : records)
        m_doc->mvSetWebCardCtrlInfo(&r);
    const std::int32_t before = m_doc->mlWebCardView;
    // Starts with the present value, so a bridge that leaves it alone counts as no change.
    std::int32_t after = before;
    m_bridge->GetViewType(after);
    m_doc->mlWebCardView = after;
    // Either kind of change is enough: no records but a view type going from 0 to 2 still marks
    // the document as modified. Records count by being reported, without a comparison with the old
    // values.
    if (records.empty() && after == before)
        return false;
    m_doc->SetModifiedFlag(true);
    giMsg(ts(1, "Web data card configuration has been modified. Changes do not apply until the data card is saved. "),
          MB_OK | MB_ICONINFORMATION);
    return true;
}

// The built-in size grip is off because mvInitDialog places its own in the button row.
CBrowserDlgFrame::CBrowserDlgFrame(QWidget *parent) : QDialog(parent) { setSizeGripEnabled(false); }

CBrowserDlgFrame::~CBrowserDlgFrame() = default;

QUrl CBrowserDlgFrame::soGetDefaultPage()
{
    // Beside the language files ("LanFiles" becomes "WebDataCard"), else in
    // the program's folder.
    SettingsLight settings;
    const QString lan = settings.moGetPath(4);
    QString path;
    // The last occurrence counts, so a parent folder of the same name does no harm:
    // "/opt/LanFiles/app/LanFiles/en" becomes "/opt/LanFiles/app/WebDataCard/home.html".
    const qsizetype at = lan.lastIndexOf(QLatin1String("LanFiles"));
    if (at >= 0)
        path = QDir::fromNativeSeparators(lan.left(at) + QStringLiteral("WebDataCard/home.html"));
    if (path.isEmpty() || !QFileInfo::exists(path))
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/WebDataCard/home.html");
    return QUrl::fromLocalFile(path);
}

void CBrowserDlgFrame::mvInitDialog()
{
    // gvEditWebCard calls this before the window runs and exec() calls it again; the flag keeps
    // the second call from building everything twice.
    if (m_initialised)
        return;
    m_initialised = true;
    setObjectName(QStringLiteral("BrowserDlg"));
    auto *outer = new QVBoxLayout(this);
    m_placeholder = new QLabel(this);
    setControlId(m_placeholder, 1251);
    m_inner = new CBrowserDlg(this);
    outer->addWidget(m_inner, 1);
    outer->addWidget(m_placeholder);
    m_placeholder->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1209);
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, 1226);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *grip = new QSizeGrip(this);
    setControlId(grip, 1239);
    buttons->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    outer->addLayout(buttons);
    mbInitStrWnd(this, QStringLiteral("BrowserDlg"));
    connect(ok, &QPushButton::clicked, this, &CBrowserDlgFrame::mvOnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected before mvInit starts the page, so a page that finishes early is still heard.
    connect(m_inner, &CBrowserDlg::webCardDone, this, &CBrowserDlgFrame::mvOnWebCardDone);
    setMinimumSize(CDPIHelper::get()->scaleX(786), CDPIHelper::get()->scaleY(786));
    setWindowTitle(ts(2, "Web Card Configuration Editor - ") + m_cardName);
    // The document, description, view type and page are handed over here; setting them on the
    // frame later no longer reaches the inner part.
    m_inner->mvInit(m_doc, m_description, m_viewType, m_page.isEmpty() ? soGetDefaultPage() : m_page);
}

int CBrowserDlgFrame::exec()
{
    mvInitDialog();
    return QDialog::exec();
}

void CBrowserDlgFrame::mvOnOk()
{
    // The page that listens finishes first and then says it is done.
    if (m_inner && m_inner->mbResolveOnClose())
        return;
    // Reached when the page did not take the request; the window closes without calling
    // mvApplyChanges.
    accept();
}

void CBrowserDlgFrame::mvOnWebCardDone()
{
    // The changes go into the document before accept() ends the modal run, so the caller finds
    // them there on return.
    if (m_inner)
        m_inner->mvApplyChanges();
    accept();
}

// The description is made once, before the window opens, and making it may already add layout
// records to the document.
void gvEditWebCard(QWidget *parent, CFormwrightDoc &doc)
{
    if (doc.moInfo().meType == CardType_Search)
        return;
    CBrowserDlgFrame frame(parent);
    frame.mvSetDocument(&doc);
    frame.mvSetDescription(gsWriteWebCardDescription(doc));
    frame.mvSetCardName(doc.moCard().moGetName());
    frame.mvSetViewType(doc.mlWebCardView);
    frame.mvInitDialog();
    // The result is not needed: after OK the document has been updated by then, and after Cancel
    // there is nothing to take.
    alertpane::prompter().runModal(frame);
}

#include "moc_browserdlg.cpp"
