/*
 * Opens the consistency-check view for one server and gives the node its names. The node deletes
 * the view itself, and the QPointer tells it when Qt has already destroyed the widget along with
 * its parent.
 */
#include "modules/maintenance/trueline/truelinenode.h"

#include "modules/maintenance/trueline/tlcommon.h"
#include "modules/maintenance/trueline/truelineview.h"

#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

namespace trueline {

TruelineNode::TruelineNode(IFVServer *server, const QStringList &vaults) : m_server(server), m_vaults(vaults)
{
    m_icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_VELMORA"), 3).icon();
}

TruelineNode::~TruelineNode() { delete m_view.data(); }

TruelineView *TruelineNode::view() const { return static_cast<TruelineView *>(m_view.data()); }

QWidget *TruelineNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    delete m_view.data();
    auto *view = new TruelineView(m_server.get(), m_vaults);
    if (!view->mbCreate(&parent, cx, cy)) {
        // m_view is still null here: the old view is gone and the new one was not stored yet.
        delete view;
        return nullptr;
    }
    m_view = view;
    return view;
}

QString TruelineNode::moGetName(NameType type) const
{
    // The key is a fixed text, independent of language and server.
    if (type == ntKey)
        return QStringLiteral("TruelineNode");
    const QString name = tss(1, u"Consistency Check");
    if (type != ntFullName)
        return name;
    if (!m_server)
        throw ComError(E_POINTER);
    BStr server;
    hs::com::throwIfFailed(m_server->GetServerName(&server));
    return name + QLatin1String(" - ") + server.toString();
}

} // namespace trueline
