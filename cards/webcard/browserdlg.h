#pragma once
// The web card configuration editor: a resizable modal window whose web view
// shows the web card page ("WebDataCard/home.html" of the installation) and
// hands it the bridge object. OK asks the page to finish; when it says it is
// done, the changed web settings and the view type go into the card
// document (they reach the vault when the card is saved). Cancel takes
// nothing.

#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>

class CFormwrightDoc;
class QLabel;
class QWebChannel;
class QWebEngineView;
class WebCardBridge;

// The inner part: the web view and the bridge.
class CBrowserDlg : public QWidget, public StrWnd
{
    Q_OBJECT
public:
    explicit CBrowserDlg(QWidget *owner);
    ~CBrowserDlg() override;

    void mvInit(CFormwrightDoc *doc, const QString &description, std::int32_t viewType, const QUrl &page);
    void mvNavigate();
    bool mbResolveOnClose();
    // Takes the page's changes into the document; true when anything changed
    // (the user was told).
    bool mvApplyChanges();

    WebCardBridge *mpoGetBridge() const { return m_bridge; }
    QWebEngineView *mpoGetWebView() const { return m_view; }

signals:
    void webCardDone();

private:
    WebCardBridge *m_bridge = nullptr;
    CFormwrightDoc *m_doc = nullptr;
    QString m_description;
    std::int32_t m_viewType = 0;
    QUrl m_url;
    QWebEngineView *m_view = nullptr;
    QWebChannel *m_channel = nullptr;
};

class CBrowserDlgFrame : public QDialog, public StrWnd
{
    Q_OBJECT
public:
    explicit CBrowserDlgFrame(QWidget *parent = nullptr);
    ~CBrowserDlgFrame() override;

    void mvSetDocument(CFormwrightDoc *doc) { m_doc = doc; }
    void mvSetDescription(const QString &text) { m_description = text; }
    void mvSetCardName(const QString &name) { m_cardName = name; }
    void mvSetViewType(std::int32_t viewType) { m_viewType = viewType; }
    // The page to show; by default the installation's.
    void mvSetPage(const QUrl &url) { m_page = url; }
    static QUrl soGetDefaultPage();

    // Builds the window (also done by exec()).
    void mvInitDialog();
    CBrowserDlg *mpoGetInner() const { return m_inner; }

    int exec() override;

private:
    void mvOnOk();
    void mvOnWebCardDone();

    CBrowserDlg *m_inner = nullptr;
    QLabel *m_placeholder = nullptr;
    CFormwrightDoc *m_doc = nullptr;
    QString m_description;
    QString m_cardName;
    std::int32_t m_viewType = 0;
    QUrl m_page;
    bool m_initialised = false;
};

// What the card editor's "Configure for web..." command runs: describes the
// card and shows the editor over `parent` (nothing for a search card).
void gvEditWebCard(QWidget *parent, CFormwrightDoc &doc);
