/*
 * Builds up to four fonts on first request and returns the kept object afterwards. Each starts
 * from the system's general font, the bold one by way of the default font, and names kFace first
 * with the system family as fallback. Pointers handed out stay owned by the helper and dangle
 * after cleanup, while widgets given a font hold their own copy.
 */
#include "admin/fonthelper.h"

#include "controls/dpihelper.h"

#include <QFont>
#include <QFontDatabase>
#include <QWidget>

#include <cstdlib>

namespace {

const QString kFace = QStringLiteral("Segoe UI");

// The system's menu font, the base of every font of the helper.
QFont menuFont() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }

// A logical font height (negative: character height) in pixels.
void setLogicalHeight(QFont &font, int height)
{
    // Qt takes only a positive pixel size, so the sign is dropped: -12 gives 12 pixels. Zero
    // leaves the size unchanged.
    const int pixels = std::abs(height);
    if (pixels > 0)
        font.setPixelSize(pixels);
}

} // namespace

// Defined here because deleting the unique_ptr members needs the full QFont type, which the header
// only forward-declares.
fontHelperImpl::fontHelperImpl() = default;

fontHelperImpl::~fontHelperImpl() { cleanup(); }

void fontHelperImpl::cleanup()
{
    m_default.reset();
    m_bold.reset();
    m_title.reset();
    m_explorer.reset();
}

QFont *fontHelperImpl::getQuorFont(int style)
{
    switch (style) {
    case eZefFontDefault:
        return mpGetQuorFontDefault();
    case eZefFontBold:
        return mpGetQuorFontBold();
    case eZefFontTitle:
        return mpGetQuorFontTitle();
    case eZefFontExplorer:
        return mpGetQuorFontExplorer();
    default:
        return nullptr;
    }
}

QFont *fontHelperImpl::mpGetQuorFontDefault()
{
    if (!m_default) {
        QFont font = menuFont();
        font.setWeight(QFont::Normal);
        setLogicalHeight(font, CDPIHelper::getQuorLogFontHeight(9));
        font.setStyleHint(QFont::SansSerif);
        font.setFamilies({kFace, menuFont().family()});
        m_default = std::make_unique<QFont>(font);
    }
    return m_default.get();
}

QFont *fontHelperImpl::mpGetQuorFontBold()
{
    // Copies the default font, creating it if needed, so height and families match; only weight
    // and antialiasing differ.
    if (!m_bold) {
        QFont *base = mpGetQuorFontDefault();
        QFont font = *base;
        font.setWeight(QFont::Bold);
        font.setStyleStrategy(QFont::PreferAntialias);
        m_bold = std::make_unique<QFont>(font);
    }
    return m_bold.get();
}

QFont *fontHelperImpl::mpGetQuorFontTitle()
{
    if (!m_title) {
        QFont font = menuFont();
        font.setWeight(QFont::Normal);
        setLogicalHeight(font, CDPIHelper::getQuorLogFontHeight(10));
        font.setFamilies({kFace, menuFont().family()});
        m_title = std::make_unique<QFont>(font);
    }
    return m_title.get();
}

QFont *fontHelperImpl::mpGetQuorFontExplorer()
{
    // No height is set for this one, so it keeps the system font's own size.
    if (!m_explorer) {
        QFont font = menuFont();
        font.setWeight(QFont::Normal);
        font.setFamilies({kFace, menuFont().family()});
        m_explorer = std::make_unique<QFont>(font);
    }
    return m_explorer.get();
}

void fontHelperImpl::mvSetQuorFont(QWidget *window)
{
    if (window)
        mvChangeToQuorFont(window);
}

void fontHelperImpl::mvChangeToQuorFont(QWidget *window)
{
    QFont *font = mpGetQuorFontDefault();
    if (!font)
        return;
    window->setFont(*font);
    // The direct children in window order; a child window (a nested dialog)
    // keeps its own font, as do the children further down that set one.
    for (QObject *child : window->children()) {
        // children() also lists layouts and other non-widgets; the cast gives null for them.
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow())
            widget->setFont(*font);
    }
}
