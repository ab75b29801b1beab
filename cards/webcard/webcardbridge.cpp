/*
 * Carries values between the program and the web page. The program stores the description and view
 * type, the page leaves its changes as raw variants, and GetChangedControls turns them into
 * records on request. NotifyPage emits nothing until the page has called pageReady.
 */
#include "cards/webcard/webcardbridge.h"

#include "cards/model/carddoc.h"

#include <QVariantMap>

WebCardBridge::WebCardBridge(QObject *parent) : QObject(parent) {}

HRESULT WebCardBridge::SetCardDescription(const QString &description)
{
    m_description = description;
    return S_OK;
}

// Emits no viewTypeChanged, unlike the page's setter.
HRESULT WebCardBridge::SetViewType(std::int32_t viewType)
{
    m_viewType = viewType;
    return S_OK;
}

HRESULT WebCardBridge::GetViewType(std::int32_t &viewType) const
{
    viewType = m_viewType;
    return S_OK;
}

HRESULT WebCardBridge::GetChangedControls(std::vector<WebCardCtrlInfoStruct> &records) const
{
    records.clear();
    for (const QVariant &v : m_changed) {
        const QVariantMap m = v.toMap();
        // Every control's record, the control numbered 0 (the first of a
        // new card) included; a record that names no control is left out.
        bool named = false;
        WebCardCtrlInfoStruct r;
        r.mlControl = m.value(QStringLiteral("ID")).toInt(&named);
        // An absent key gives -1: {ID 4, FlatIndex 7} yields position -1, frame -1 and flat index
        // 7.
        r.mlPosition = m.value(QStringLiteral("Position"), -1).toInt();
        r.mlFrameID = m.value(QStringLiteral("FrameID"), -1).toInt();
        r.mlFlatIndex = m.value(QStringLiteral("FlatIndex"), -1).toInt();
        r.moLabel = m.value(QStringLiteral("Label")).toString();
        if (named && r.mlControl >= 0)
            records.push_back(r);
    }
    return S_OK;
}

HRESULT WebCardBridge::NotifyPage(const QString &what)
{
    // A signal emitted before the page listens would be lost.
    if (!m_pageReady)
        return S_FALSE;
    emit pageNotified(what);
    return S_OK;
}

void WebCardBridge::pageReady()
{
    m_pageReady = true;
    emit pageReadyChanged();
}

// Replaces the earlier list, so each call must carry every change.
void WebCardBridge::setChangedControls(const QVariantList &records) { m_changed = records; }

void WebCardBridge::done() { emit webCardDone(); }

void WebCardBridge::mvSetViewTypeFromPage(int viewType)
{
    if (viewType == m_viewType)
        return;
    m_viewType = viewType;
    emit viewTypeChanged();
}

#include "moc_webcardbridge.cpp"
