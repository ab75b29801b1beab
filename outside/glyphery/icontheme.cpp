#include "outside/glyphery/icontheme.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QStringList>

namespace glyphery {
namespace {

bool themeInstalled(const QString &theme)
{
    const QStringList paths = QIcon::themeSearchPaths();
    for (const QString &path : paths)
        if (QFileInfo(path + QLatin1Char('/') + theme + QStringLiteral("/index.theme")).isFile())
            return true;
    return false;
}

// The freedesktop icon folders ($XDG_DATA_HOME, $XDG_DATA_DIRS, ~/.icons):
// platforms without a desktop theme (offscreen, a bare X server) give Qt
// none of them.
void addFreedesktopSearchPaths()
{
    QStringList paths = QIcon::themeSearchPaths();
    QStringList data;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    data << home;
    const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    data << dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList wanted {QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString &dir : std::as_const(data))
        wanted << dir + QStringLiteral("/icons");
    bool changed = false;
    for (const QString &path : std::as_const(wanted)) {
        if (!paths.contains(path) && QFileInfo(path).isDir()) {
            paths << path;
            changed = true;
        }
    }
    if (changed)
        QIcon::setThemeSearchPaths(paths);
}

// Qt keeps the theme names for the whole process, while this library may be
// unloaded before it ends: the names it hands over must not point into the
// library's own constant data, as a string literal's text does.
QString ownedCopy(const QString &text) { return QString(text.constData(), text.size()); }

QString chooseTheme()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QString();
    addFreedesktopSearchPaths();
    const QString current = QIcon::themeName();
    const QString hicolor = QStringLiteral("hicolor");
    // Older Adwaita sets lack most full-colour action icons: a theme that
    // has them answers first where the desktop's own theme has none.
    const QStringList preferred = {QStringLiteral("breeze"), QStringLiteral("Tango"), QStringLiteral("Adwaita")};
    QString fallback;
    for (const QString &theme : preferred) {
        if (theme != current && themeInstalled(theme)) {
            fallback = theme;
            break;
        }
    }
    if (!current.isEmpty() && current != hicolor && themeInstalled(current)) {
        if (!fallback.isEmpty() && QIcon::fallbackThemeName().isEmpty())
            QIcon::setFallbackThemeName(ownedCopy(fallback));
        return current;
    }
    if (fallback.isEmpty())
        return QString();
    QIcon::setThemeName(ownedCopy(fallback));
    return fallback;
}

} // namespace

QString activeIconTheme()
{
    static const QString theme = chooseTheme();
    return theme;
}

} // namespace glyphery
