#pragma once
// WebCardBridge: the object the web card configuration page talks to (as
// "external", over a web channel). The program gives it the card's web
// description and web view type; the page reads them, reports the controls
// whose web settings it changed and the view type it left, and says when it
// is done, after which the program takes the changes back.

#include "platform/hresult.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <vector>

struct WebCardCtrlInfoStruct;

class WebCardBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString description READ moGetDescription CONSTANT)
    Q_PROPERTY(int viewType READ miGetViewType WRITE mvSetViewTypeFromPage NOTIFY viewTypeChanged)

public:
    explicit WebCardBridge(QObject *parent = nullptr);

    // The program's side.
    HRESULT SetCardDescription(const QString &description);
    HRESULT SetViewType(std::int32_t viewType);
    HRESULT GetViewType(std::int32_t &viewType) const;
    // One record per control whose web settings the page changed (a later
    // record for the same control follows an earlier one).
    HRESULT GetChangedControls(std::vector<WebCardCtrlInfoStruct> &records) const;
    // Asks the page to finish: S_OK when the page listens and will say when
    // it is done (webCardDone), S_FALSE when there is nothing to wait for.
    HRESULT NotifyPage(const QString &what);

    QString moGetDescription() const { return m_description; }
    int miGetViewType() const { return m_viewType; }
    bool mbPageReady() const { return m_pageReady; }

    // The page's side.
    Q_INVOKABLE void pageReady();
    Q_INVOKABLE void setChangedControls(const QVariantList &records);
    Q_INVOKABLE void done();
    void mvSetViewTypeFromPage(int viewType);

signals:
    void viewTypeChanged();
    // To the page: the program asks it to finish ("resolveOnClose").
    void pageNotified(const QString &what);
    // To the program: the page is done.
    void webCardDone();
    void pageReadyChanged();

private:
    QString m_description;
    int m_viewType = 0;
    bool m_pageReady = false;
    QVariantList m_changed;
};
