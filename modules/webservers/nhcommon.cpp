#include "modules/webservers/nhcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/ui/wficonloader.h"

#include <QHash>
#include <QMutex>

namespace netharbor {

namespace {
const QString kModule = QStringLiteral("Netharbor");
} // namespace

QString text(std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, QStringLiteral("TS"), kModule, englishDefault);
}

QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, section, kModule, englishDefault);
}

int messageBox(const QString &message, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(message, style, QString(), owner);
}

void gvShowWebError(const QString &message, const QString &description, QWidget *owner)
{
    // The description goes below the text after a blank line; a text alone
    // is shown without trailing line breaks.
    QString shown = message;
    if (!description.isEmpty()) {
        if (!shown.isEmpty())
            shown += QStringLiteral("\n\n");
        shown +=
            TSS_internal(26, QStringLiteral("TS"), QStringLiteral("Hostwarden"), QStringLiteral("Error Description:"))
            + QLatin1Char(' ') + description;
    }
    messageBox(shown, MB_ICONWARNING, owner);
}

QIcon namedIcon(const QString &resourceName, int use)
{
    static QMutex lock;
    static QHash<QString, QIcon> icons;
    QMutexLocker guard(&lock);
    const QString key = resourceName + QLatin1Char('/') + QString::number(use);
    auto it = icons.constFind(key);
    if (it != icons.constEnd())
        return *it;
    const QIcon icon = ghLoadWfPngIconAsPerDPI(resourceName, use).icon();
    icons.insert(key, icon);
    return icon;
}

} // namespace netharbor
