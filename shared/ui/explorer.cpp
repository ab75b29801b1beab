/*
 * Shows small local HTML and text files in a QTextBrowser and passes other existing files,
 * folders, and web or mail addresses to the desktop. Clicked links and callers' addresses both go
 * through mvNavigate, whose result says where the address ended up.
 */
#include "shared/ui/explorer.h"

#include "outside/wordhall/controlid.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRect>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// One opener serves every CExplorer; while it is empty, openOnDesktop uses QDesktopServices.
std::function<bool(const QUrl &)> &desktopOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

bool openOnDesktop(const QUrl &url) { return desktopOpener() ? desktopOpener()(url) : QDesktopServices::openUrl(url); }

bool shownInside(const QFileInfo &file)
{
    // Lower case lets PAGE.HTM count as a page. A file of exactly kMaxPageBytes is still shown.
    const QString suffix = file.suffix().toLower();
    return file.isFile() && file.size() <= CExplorer::kMaxPageBytes
        && (suffix == QLatin1String("html") || suffix == QLatin1String("htm") || suffix == QLatin1String("txt"));
}

} // namespace

CExplorer::CExplorer(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(this);
    // Links inside a shown page go through mvNavigate, so a link to a folder
    // or a web address reaches the desktop as well.
    m_browser->setOpenLinks(false);
    // A relative link is resolved against the page on view: ../b.txt in /docs/a/index.html becomes
    // /docs/b.txt.
    connect(m_browser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &link) { mvNavigate(link.isRelative() ? m_location.resolved(link) : link); });
    layout->addWidget(m_browser);
}

bool CExplorer::Create(const QString &windowName, unsigned, const QRect &rect, QWidget *parent, int controlId)
{
    if (!parent)
        return false;
    setParent(parent);
    setObjectName(windowName);
    setControlId(this, controlId);
    setGeometry(rect);
    // Needed because setParent hides the widget.
    show();
    return true;
}

CExplorer::Shown CExplorer::mvNavigate(const QUrl &url)
{
    if (url.isLocalFile()) {
        const QFileInfo file(url.toLocalFile());
        if (shownInside(file)) {
            m_browser->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
            // Changes only when a page is shown inside, so relative links keep their base after
            // something went to the desktop.
            m_location = QUrl::fromLocalFile(file.absoluteFilePath());
            return Shown::Inside;
        }
        if (file.exists())
            return openOnDesktop(QUrl::fromLocalFile(file.absoluteFilePath())) ? Shown::Desktop : Shown::Refused;
        return Shown::Refused;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return openOnDesktop(url) ? Shown::Desktop : Shown::Refused;
    return Shown::Refused;
}

void CExplorer::mvSetDesktopOpener(std::function<bool(const QUrl &)> opener) { desktopOpener() = std::move(opener); }
