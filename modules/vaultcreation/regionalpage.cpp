// The regional-settings page of the create-vault wizard: the vault's default
// language, from the installed language files with their flags, and its
// default date style.

#include "modules/vaultcreation/createvaultwizard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "shared/infra/langfile.h"
#include "shared/infra/settings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace hostwarden {

namespace {

// Overrides live in function-local statics, built on first use and shared by all pages of the
// process. An empty folder means that no override is set.
QString &languageFolderOverride()
{
    static QString folder;
    return folder;
}
QString &flagFolderOverride()
{
    static QString folder;
    return folder;
}
// Optional rather than a plain string, so that an override with an empty name can be told from no
// override at all.
std::optional<QString> &uiLanguageOverride()
{
    static std::optional<QString> name;
    return name;
}

QString withSlash(const QString &folder) { return hs::withTrailingSeparator(folder, QLatin1Char('/')); }

// The installation folder: the product's "Location", else the program's.
QString installFolder()
{
    // Backslashes in the stored path become "/" before withSlash, which works with "/" as its
    // separator.
    SettingsLight settings;
    const QString location = settings.moGetPath(0);
    return withSlash(location.isEmpty() ? hs::programFolder()
                                        : QString(location).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QString languageFolder()
{
    // An override is taken before the settings are read, and it gets its trailing slash here
    // because callers append file names directly.
    if (!languageFolderOverride().isEmpty())
        return withSlash(languageFolderOverride());
    SettingsLight settings;
    const QString folder = QString(settings.moGetPath(4)).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a shared location the folder is relative: the installation's own.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return installFolder() + QStringLiteral("LanFiles/");
    return withSlash(folder);
}

QString flagFolder() { return flagFolderOverride().isEmpty() ? installFolder() : withSlash(flagFolderOverride()); }

// The comparison ignores case, so "ZHS" and "zhs" get the same suffix. Other codes get an empty
// string, which lets callers append the result unconditionally.
QString chineseSuffix(const QString &code)
{
    if (code.compare(QLatin1String("zhs"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(" (Simplified Chinese)");
    if (code.compare(QLatin1String("zht"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(" (Traditional Chinese)");
    return QString();
}

// The flag as the list shows it: white, a black shadow, the flag at 25 x 15.
QPixmap flagImage(const QString &path)
{
    QImage flag;
    // A file that is missing or not a bitmap gives a null pixmap, which mvOnInitPage turns into an
    // entry without an icon.
    if (!flag.load(path, "BMP"))
        return QPixmap();
    // The flag covers columns 1 to 25 and rows 1 to 15, the black rectangle columns 2 to 26 and
    // rows 2 to 16. Since the flag is drawn last, only column 26 and row 16 of the black remain as
    // the shadow, with white at the left and top.
    QImage image(27, 17, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(2, 2), QPoint(26, 16)), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(1, 1, 25, 15), flag);
    // Painting has to be finished before the image is converted, as the painter is still active on
    // it until then.
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

void CVStepDateformat::svSetFolders(const QString &languageFolder, const QString &flagFolder)
{
    // Both values stay in force until the next call; passing empty strings brings back the folders
    // from the settings.
    languageFolderOverride() = languageFolder;
    flagFolderOverride() = flagFolder;
}

void CVStepDateformat::svSetUiLanguageName(const QString &name)
{
    // Null and empty differ here: a null string removes the override, an empty one becomes the
    // override.
    if (name.isNull())
        uiLanguageOverride().reset();
    else
        uiLanguageOverride() = name;
}

QList<CVStepDateformat::Lang> CVStepDateformat::soReadLanguages(const QString &folder)
{
    QList<Lang> langs;
    const QDir dir(folder);
    // Listing by file name gives a fixed starting order, which the stable sort below keeps for
    // languages with equal names.
    for (const QFileInfo &entry : dir.entryInfoList({QStringLiteral("Settings_*.lan")}, QDir::Files, QDir::Name)) {
        LanguageFileReader reader;
        QString name;
        // A language file that can't be opened, or has no usable LangName, is skipped without a
        // message, so one bad file doesn't empty the list.
        if (FAILED(reader.mhOpen(entry.absoluteFilePath()))
            || reader.mhGetString(0, QStringLiteral("LangName"), name) != S_OK || name.isEmpty())
            continue;
        const QString file = entry.fileName();
        // The code stands between the last underscore and the next dot. In "Settings_zhs.lan"
        // these are at 8 and 12, so three characters from position 9 give "zhs".
        const qsizetype underscore = file.lastIndexOf(QLatin1Char('_'));
        const qsizetype dot = file.indexOf(QLatin1Char('.'), underscore);
        if (underscore < 0 || dot < 0)
            continue;
        Lang lang;
        lang.code = file.mid(underscore + 1, dot - underscore - 1);
        lang.name = name + chineseSuffix(lang.code);
        langs << lang;
    }
    // Names are lowered first so that case doesn't affect the order, then compared by the rules of
    // the current locale.
    std::stable_sort(langs.begin(), langs.end(), [](const Lang &a, const Lang &b) {
        return QString::localeAwareCompare(a.name.toLower(), b.name.toLower()) < 0;
    });
    return langs;
}

CVStepDateformat::CVStepDateformat()
    : CreateVaultPage(pkInterior, QStringLiteral("CVStepDateformat"), hwText(44, "Select regional settings"),
                      hwText(45,
                             "Select the language and date format that you would like to use as default for this "
                             "vault."))
{
    // The constructor only builds the controls and gives them their ids; the two lists stay empty
    // until mvOnInitPage fills them. The layout belongs to the page and makes the page the parent
    // of the added widgets.
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(QStringLiteral("This step changes the default date presentation for this file vault."));
    text->setWordWrap(true);
    setControlId(text, idText);
    layout->addWidget(text);
    auto *languageLabel = new QLabel(QStringLiteral("Language:"));
    setControlId(languageLabel, 1014);
    layout->addWidget(languageLabel);
    m_languages = new QComboBox;
    // The same size as the picture made by flagImage, so the icons aren't scaled a second time.
    m_languages->setIconSize(QSize(27, 17));
    setControlId(m_languages, idLanguageCombo);
    layout->addWidget(m_languages);
    auto *dateLabel = new QLabel(QStringLiteral("Date format:"));
    setControlId(dateLabel, 1012);
    layout->addWidget(dateLabel);
    m_dates = new QComboBox;
    setControlId(m_dates, idDateCombo);
    layout->addWidget(m_dates);
    layout->addStretch();
}

void CVStepDateformat::mvOnInitPage()
{
    // The list has to be filled before the format kept in the wizard's logic can be selected in
    // it.
    m_dateCombo.mvFill(m_dates);
    m_dateCombo.mbSelectFormat(mroLogic().m_dateFormat);

    m_langs = soReadLanguages(languageFolder());
    const QString flags = flagFolder();
    // Cleared because the page can be initialised again. m_langs and the combo box are filled in
    // step, so one index serves both.
    m_languages->clear();
    for (Lang &lang : m_langs) {
        const QPixmap flag = flagImage(flags + lang.code + QStringLiteral(".BMP"));
        lang.image = flag.isNull() ? -1 : 0;
        // The language code travels as the item's data, and mbOnWizardNext reads it back from
        // there.
        m_languages->addItem(flag.isNull() ? QIcon() : QIcon(flag), lang.name, lang.code);
    }
    if (m_langs.isEmpty()) {
        // No usable language file: the user interface's language alone, so
        // that the wizard can go on.
        const QString code = mroLogic().m_setup.secondText;
        m_langs << Lang {code, code, -1};
        m_languages->addItem(code, code);
    }
    const QString ui = uiLanguageOverride().has_value()
        ? *uiLanguageOverride()
        : TSS_internal(0, QStringLiteral("LangName"), QStringLiteral("Settings"), QStringLiteral("English"));
    int selected = 0;
    // The listed names already carry the Chinese suffix, so it is added to the interface's name as
    // well before comparing; without it neither Chinese entry could match. If several entries
    // match, the last one is selected, and if none does, the first entry stays selected.
    for (int i = 0; i < m_langs.size(); ++i)
        if (m_langs[i].name == ui + chineseSuffix(m_langs[i].code))
            selected = i;
    m_languages->setCurrentIndex(selected);
}

bool CVStepDateformat::mbOnWizardNext()
{
    const QString pick = TSS_internal(164, QStringLiteral("TS"), QStringLiteral("Tessary"),
                                      QStringLiteral("Please select an item from the list."));
    // An index of -1 means that nothing is selected. Both lists are tested before anything is
    // stored, so a refused page leaves the wizard's logic unchanged.
    if (m_dates->currentIndex() < 0) {
        warn(pick, idDateCombo, MB_OK);
        return false;
    }
    if (m_languages->currentIndex() < 0) {
        warn(pick, idLanguageCombo, MB_OK);
        return false;
    }
    // The code is stored, not the displayed name. The same field supplies the single fallback
    // entry when mvOnInitPage finds no language file.
    mroLogic().m_setup.secondText = m_languages->currentData().toString();
    mroLogic().m_dateFormat = m_dateCombo.miGetSelectedFormat();
    return true;
}

} // namespace hostwarden
