/*
 * Follows a job on the archive server from a local work order and carries the server's questions
 * to the user and the answers back. A worker sits in miRun, polling the status into m_cached; when
 * the server wants an answer, it loads the request into m_request and pauses. mvResolveSuspended
 * then gets a client for the request's type from the factory, runs it and overwrites m_request
 * with the answer, which the worker sends once mbPause returns true. m_lock guards m_cached but
 * not m_request, which changes hands through the pause, so neither side may touch it out of turn.
 */
#include "admin/work/asworkitem.h"

#include "admin/servertree/fvmanager.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "platform/tick.h"
#include "shared/adminbase/adminnode.h"
#include "shared/infra/settings.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <chrono>
#include <thread>

namespace {

std::atomic<std::uint32_t> g_pollMs {200};

constexpr std::uint32_t kMaxCaptionBytes = 1024;

// Returns an empty string for a missing key, a failed read, a type other than REG_SZ or more than
// 1024 bytes; caption() then tries its next source.
QString readCaption(HKEY hive)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(hive, hs::productRootKey(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QString();
    DWORD type = 0;
    QByteArray data;
    const LONG rc = RegQueryValueEx(key, QString(), &type, &data);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || data.size() > qsizetype(kMaxCaptionBytes))
        return QString();
    // Two bytes make one UTF-16 unit, and an odd last byte is dropped. 24 bytes give 12 units, and
    // the cut at the first zero leaves 11 when the last is the terminator.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

// The icons of the monitor's rows, drawn once per id: a turning wheel for
// the animation frames, a red cross for failed and cancelled, two bars for
// a paused job.
QIcon iconForId(int id)
{
    if (id == 0 || !qGuiApp)
        return QIcon();
    static QHash<int, QIcon> cache;
    auto it = cache.find(id);
    if (it != cache.end())
        return *it;
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (id >= 157 && id <= 172) {
        const int frame = id - 157;
        for (int i = 0; i < 8; ++i) {
            // Opacity runs from 60 to 228 in steps of 24 around the eight spokes; spoke 6 in frame
            // 3 has (6 + 3) % 8 = 1 and so 84.
            const int alpha = 60 + ((i + frame) % 8) * 24;
            p.save();
            p.translate(16, 16);
            p.rotate(i * 45.0 + frame * 22.5);
            p.setBrush(QColor(0, 90, 200, alpha));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(-2, -14, 4, 8), 2, 2);
            p.restore();
        }
    } else if (id == 175) {
        p.setPen(QPen(QColor(200, 0, 0), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(7, 7, 25, 25);
        p.drawLine(25, 7, 7, 25);
    } else if (id == 155) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 150, 0));
        p.drawRect(8, 6, 6, 20);
        p.drawRect(18, 6, 6, 20);
    }
    p.end();
    QIcon icon(QPixmap::fromImage(image));
    cache.insert(id, icon);
    return icon;
}

struct RegisterAtStart
{
    RegisterAtStart() { gvRegisterResolveClients(); }
} g_registerAtStart;

} // namespace

// ---------------------------------------------------------------------------
// Message-box client

std::uint32_t ResolveAlertpaneClient::sanitizeStyle(std::uint32_t style)
{
    // Codes above MB_CANCELTRYCONTINUE, such as 0x0F, become MB_OK. Bits outside the three masks
    // are lost in the final OR, so 0x00F04014 comes out as 0x14.
    std::uint32_t buttons = style & MB_TYPEMASK;
    if (buttons > MB_CANCELTRYCONTINUE)
        buttons = MB_OK;
    std::uint32_t icon = style & MB_ICONMASK;
    if (icon != MB_ICONHAND && icon != MB_ICONQUESTION && icon != MB_ICONEXCLAMATION && icon != MB_ICONASTERISK)
        icon = 0;
    return buttons | icon | (style & MB_DEFMASK);
}

QString ResolveAlertpaneClient::caption()
{
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const QString text = readCaption(hive);
        if (!text.isEmpty())
            return text;
    }
    return goGetProductName();
}

void ResolveAlertpaneClient::mvReadRequest(DataBlob &blob)
{
    // mvResolveSuspended has already taken out the type; the text is read before the style because
    // that is their order in the request.
    m_text = blob.moReadCString();
    blob >> m_style;
}

void ResolveAlertpaneClient::mvRun(QWidget *owner)
{
    m_result = alertpane::prompter().messageBox(m_text, sanitizeStyle(m_style), caption(), owner);
}

void ResolveAlertpaneClient::mvWriteResult(DataBlob &blob) { blob << m_result; }

// ---------------------------------------------------------------------------
// Factory

Factory &Factory::instance()
{
    static Factory factory;
    return factory;
}

bool Factory::mbRegister(ResolveType type, Creator creator)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_creators.emplace(type, std::move(creator)).second;
}

std::shared_ptr<ResolveCmdClient> Factory::mpoCreate(ResolveType type) const
{
    // The creator is copied under the lock and called after its release, so one that itself uses
    // the factory cannot deadlock on the non-recursive mutex.
    Creator creator;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_creators.find(type);
        if (it == m_creators.end())
            throw KeyNotFoundError();
        creator = it->second;
    }
    return creator();
}

void gvRegisterResolveClients()
{
    Factory::instance().mbRegister(kResolveMessageBox, [] { return std::make_shared<ResolveAlertpaneClient>(); });
}

// ---------------------------------------------------------------------------
// The item

void ASWorkMonitorItem::setPollIntervalMs(std::uint32_t ms) { g_pollMs = ms; }

int ASWorkMonitorItem::iconIdFor(std::uint32_t state, std::uint32_t tickMs)
{
    switch (state) {
    case 0:
    case Work::kStateQueued:
    case Work::kStateRunning:
        // A turn lasts 6400 ms in 16 frames of 400 ms; tick 6500 leaves 100, which is frame 0 and
        // icon 157.
        return 157 + int((tickMs % 6400) / 400);
    case Work::kStateFailed:
    case Work::kStateCancelled:
        return 175;
    case Work::kStateSuspended:
        return 155;
    default:
        return 0;
    }
}

ASWorkMonitorItem::ASWorkMonitorItem(std::int32_t serverJobId, FVManager *connection, std::function<void()> completion)
    : m_serverJobId(serverJobId)
    , m_connection(connection)
    , m_completion(std::move(completion))
{}

ASWorkMonitorItem::~ASWorkMonitorItem() { m_request.mvFree(); }

std::uint32_t ASWorkMonitorItem::miRun(Work::Order *)
{
    if (!m_connection)
        return Work::kStateFailed;
    // Cancel requests already passed on to the server: each request of the
    // user reaches the server once, not once per poll.
    std::uint32_t cancelsSent = 0;
    WorkItemStatus status;
    while (SUCCEEDED(m_connection->mhGetWorkItemStatus(m_serverJobId, status))) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_cached = status;
        }
        if (status.state & Work::kFinishedMask)
            return status.state;
        const std::uint32_t requests = muCancelRequests();
        // Without flag 1 the cancel is held back: cancelsSent stays behind and the next poll tries
        // again. Several requests between two polls lead to one call, as the count is taken over
        // whole.
        if (requests > cancelsSent && (status.flags & 1u)) {
            m_connection->mvCancelWorkItem(m_serverJobId);
            cancelsSent = requests;
        }
        // With flag 2 set the server job waits for an answer. If fetching the request fails,
        // nothing is paused and the next poll tries again.
        if (status.flags & 2u) {
            m_request.setUsedLength(0);
            m_request.setPosition(0);
            if (SUCCEEDED(m_connection->mhGetWorkItemData(m_serverJobId, m_request))) {
                if (mbPause()) {
                    m_connection->mhSendWorkItemData(m_serverJobId, m_request);
                } else {
                    // When mbPause returns false, the question ends with a cancel instead of an
                    // answer. Taking over the count here keeps the next poll from sending the same
                    // cancel again.
                    m_connection->mvCancelWorkItem(m_serverJobId);
                    cancelsSent = muCancelRequests();
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(g_pollMs.load()));
    }
    return Work::kStateFailed;
}

HRESULT ASWorkMonitorItem::mhOnCompleted(std::intptr_t)
{
    if (m_completion)
        m_completion();
    return S_OK;
}

void ASWorkMonitorItem::mvResolveSuspended(QWidget *owner)
{
    try {
        // Starting from position 0 lets a question that failed be tried again, since the request
        // is not cleared until the client has run.
        m_request.setPosition(0);
        ResolveType type = 0;
        m_request >> type;
        std::shared_ptr<ResolveCmdClient> client = Factory::instance().mpoCreate(type);
        client->mvReadRequest(m_request);
        client->mvRun(owner);
        m_request.setUsedLength(0);
        m_request.setPosition(0);
        // The answer has the type first, like the request; a message box answered with IDYES gives
        // 0 and then 6.
        m_request << client->meGetType();
        client->mvWriteResult(m_request);
        m_request.setPosition(0);
    } catch (const std::exception &e) {
        throw ComError(E_UNEXPECTED, QString::fromUtf8(e.what()));
    }
}

void ASWorkMonitorItem::mvAddStatusDetails(WorkItemStatus &status)
{
    {
        // State and flags stay as the local order has them, because the server job may still count
        // as running while the local one is paused.
        std::lock_guard<std::mutex> lock(m_lock);
        status.title = m_cached.title;
        status.description = m_cached.description;
        status.log = m_cached.log;
        status.stepText = m_cached.stepText;
        status.progress = m_cached.progress;
        status.extraText = m_cached.extraText;
        status.extraValue = m_cached.extraValue;
    }
    status.icon = iconForId(iconIdFor(status.state, hs::getTickCount()));
}

ASWorkMonitorItemVaultNode::ASWorkMonitorItemVaultNode(std::int32_t serverJobId, FVManager *connection,
                                                       std::function<void()> completion, AdminNode *vaultNode)
    : ASWorkMonitorItem(serverJobId, connection, std::move(completion))
    , m_vaultNode(vaultNode)
{
    if (m_vaultNode)
        m_vaultNode->mlAddRef();
}

ASWorkMonitorItemVaultNode::~ASWorkMonitorItemVaultNode()
{
    if (m_vaultNode)
        m_vaultNode->mlRelease();
}
