#pragma once
// The embedded browser of the tools. It shows local HTML and text pages
// itself (Qt's rich-text browser: no scripts, no network) and hands
// everything else to the desktop: folders open in the file manager and web
// addresses in the user's browser, through QDesktopServices.

#include <QUrl>
#include <QWidget>

#include <functional>

class QRect;
class QTextBrowser;

class CExplorer : public QWidget
{
public:
    // The class id by which callers name the embedded browser control.
    static constexpr char kControlClassId[] = "{8856F961-340A-11D0-A96B-00C04FD705A2}";
    // The largest page shown inside (bigger files go to the desktop).
    static constexpr qint64 kMaxPageBytes = 8 * 1024 * 1024;

    enum class Shown { Inside, Desktop, Refused };

    explicit CExplorer(QWidget *parent = nullptr);

    // Creates the control inside `parent` at `rect` with the control id;
    // false without a parent.
    bool Create(const QString &windowName, unsigned style, const QRect &rect, QWidget *parent, int controlId);

    // Shows `url`: a local HTML or text file inside, a local folder in the
    // desktop's file manager, an http(s) or mailto address through the
    // desktop. Other schemes are refused.
    Shown mvNavigate(const QUrl &url);
    QUrl moLocation() const { return m_location; }
    QTextBrowser *mpoBrowser() const { return m_browser; }

    // How the desktop opens what is not shown inside; tests replace it
    // (null restores QDesktopServices::openUrl).
    static void mvSetDesktopOpener(std::function<bool(const QUrl &)> opener);

private:
    QTextBrowser *m_browser = nullptr;
    QUrl m_location;
};
