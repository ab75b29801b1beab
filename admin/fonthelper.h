#pragma once
// The product's uniform user-interface font for windows of the program: up
// to four fonts, all in the face "Segoe UI" derived from the system's menu
// font, created on first request and kept for the life of the window. A
// window that wants them derives from fontHelperImpl.

#include <memory>

class QFont;
class QWidget;

// Styles of fontHelperImpl::getQuorFont.
enum eZefFontStyle : int { eZefFontDefault = 0, eZefFontBold = 1, eZefFontTitle = 2, eZefFontExplorer = 3 };

class fontHelper
{
public:
    virtual void mvSetQuorFont(QWidget *window) = 0;

protected:
    ~fontHelper() = default;
};

class fontHelperImpl : public fontHelper
{
public:
    fontHelperImpl();
    // A helper belongs to one window: copies would share its fonts.
    fontHelperImpl(const fontHelperImpl &) = delete;
    fontHelperImpl &operator=(const fontHelperImpl &) = delete;

    // Sets the default font on the window and on its direct children;
    // nothing for a null window.
    void mvSetQuorFont(QWidget *window) override;
    // The font of a style (eZefFontStyle); null for any other value.
    virtual QFont *getQuorFont(int style);
    virtual ~fontHelperImpl();

    QFont *mpGetQuorFontDefault();
    QFont *mpGetQuorFontBold();
    QFont *mpGetQuorFontTitle();
    QFont *mpGetQuorFontExplorer();
    // Deletes the four fonts; the next request creates them again.
    void cleanup();

private:
    void mvChangeToQuorFont(QWidget *window);

    std::unique_ptr<QFont> m_default;
    std::unique_ptr<QFont> m_bold;
    std::unique_ptr<QFont> m_title;
    std::unique_ptr<QFont> m_explorer;
};
