/*
 * Builds a tree of configurations, sections and options from a profile file and resolves the file
 * names they carry to paths on disk. Reading runs top down: a configuration lists the keys of its
 * sections, a section those of its options, and each key is itself a section of the profile.
 * Display texts pass through the localizer, which depends on the string file name that
 * mvReadConfigurations stores first. The file lookup is kept in free functions that need no
 * reader, so it serves both option loading and a later request on a finished configuration.
 */
#include "modules/vaultcreation/vaultconfig.h"

#include "modules/vaultcreation/profilefile.h"

#include "outside/wordhall/wordhall.h"
#include "platform/text.h"
#include "shared/infra/settings.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kSetup = QStringLiteral("Setup");

bool isYes(const QString &v) { return hs::equalsNoCase(v, QStringLiteral("Yes")); }

// Entries whose names differ only in case compare as equal, and the stable sort leaves them in the
// order they were read.
template <typename T> void sortByName(QList<RefPtr<T>> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const RefPtr<T> &a, const RefPtr<T> &b) {
        return hs::compareNoCase(a->moName, b->moName) < 0;
    });
}

// The pieces of a comma-separated list, empty ones skipped, not trimmed.
QStringList pieces(const QString &list) { return list.split(QLatin1Char(','), Qt::SkipEmptyParts); }

bool isFile(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir();
}

} // namespace

VaultConfigFile::VaultConfigFile(const QString &path) : m_path(path), m_profile(new ProfileFile(path)) {}

VaultConfigFile::~VaultConfigFile() { delete m_profile; }

// A missing key gives an empty string, just like a key with an empty value. The numbered loops and
// the name checks below rely on this to detect the end or an absent entry.
QString VaultConfigFile::value(const QString &section, const QString &key) const
{
    return m_profile->moGetString(section, key, QString(), kValueBuffer);
}

QStringList VaultConfigFile::readFiles(const QString &section) const
{
    QStringList files;
    // Numbering starts at 1 and must have no gaps: with File1, File2 and File4 present, only the
    // first two are read.
    for (int m = 1;; ++m) {
        const QString f = value(section, QStringLiteral("File%1").arg(m));
        if (f.isEmpty())
            break;
        files.append(f);
    }
    return files;
}

QString VaultConfigFile::moLocalize(const QString &text) const
{
    if (text.size() < 2 || text.front() != QLatin1Char('$') || !text.at(1).isDigit())
        return text;
    qsizetype i = 1;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
        ++i;
    // For "$12,Default" the scan stops at i = 3, so id is 12, the comma is skipped and the
    // fallback is "Default". A number too large for uint clears ok, and the fallback is used.
    bool ok = false;
    const uint id = text.mid(1, i - 1).toUInt(&ok);
    if (i < text.size() && text.at(i) == QLatin1Char(','))
        ++i;
    const QString fallback = text.mid(i);
    if (m_stringFile.isEmpty() || !ok)
        return fallback;
    return TSS_internal(id, QStringLiteral("TS"), m_stringFile, fallback);
}

void VaultConfigFile::mvReadConfigurations(QList<RefPtr<Configuration>> &list)
{
    // Has to come before the first moLocalize call; while m_stringFile is empty, every "$" number
    // resolves to its fallback text.
    m_stringFile = value(kSetup, QStringLiteral("LanFile"));
    for (int n = 1;; ++n) {
        const QString key = QStringLiteral("Config%1").arg(n);
        const QString name = moLocalize(value(key, QStringLiteral("Name")));
        // The test is on the localized name, so "$12" without a fallback text also ends the list
        // when there is no string file.
        if (name.isEmpty())
            break;
        RefPtr<Configuration> c(new Configuration);
        c->moKey = key;
        c->moName = name;
        list.append(c);
        c->moDescription = moLocalize(value(key, QStringLiteral("Description")));
        c->mbDefault = isYes(value(key, QStringLiteral("Default")));
        c->moFiles = readFiles(key);
        for (const QString &s : pieces(value(key, QStringLiteral("Sections")))) {
            RefPtr<Section> section = moReadSection(s);
            if (section)
                c->moSections.append(section);
        }
        sortByName(c->moSections);
    }
    sortByName(list);
}

RefPtr<VaultConfigFile::Section> VaultConfigFile::moReadSection(const QString &key)
{
    const QString name = moLocalize(value(key, QStringLiteral("Name")));
    // A null result tells the caller to leave the entry out; unlike an unnamed configuration, it
    // does not stop the entries after it from being read.
    if (name.isEmpty())
        return RefPtr<Section>();
    RefPtr<Section> s(new Section);
    s->moKey = key;
    s->moName = name;
    s->miIcon = m_profile->miGetInt(key, QStringLiteral("Icon"), 0);
    for (const QString &o : pieces(value(key, QStringLiteral("Options")))) {
        RefPtr<Option> option = moReadOption(o);
        if (option)
            s->moOptions.append(option);
    }
    sortByName(s->moOptions);
    return s;
}

RefPtr<VaultConfigFile::Option> VaultConfigFile::moReadOption(const QString &key)
{
    const QString name = moLocalize(value(key, QStringLiteral("Name")));
    if (name.isEmpty())
        return RefPtr<Option>();
    RefPtr<Option> o(new Option);
    o->moKey = key;
    o->moName = name;
    o->moDescription = moLocalize(value(key, QStringLiteral("Description")));
    o->mbSelected = isYes(value(key, QStringLiteral("Default")));
    o->moFiles = readFiles(key);
    if (isYes(value(key, QStringLiteral("SkipOptionIfNoFiles")))) {
        QStringList found, missing;
        // An empty language is enough here, because a language variant only replaces a file
        // already found. One existing file keeps the option; an option that lists no files is
        // dropped too.
        gvFindSetupFiles(o->moFiles, QString(), found, missing);
        if (found.isEmpty())
            return RefPtr<Option>();
    }
    return o;
}

void VaultConfigFile::Configuration::mvGetSetupFiles(const QString &language, QStringList &found,
                                                     QStringList &missing) const
{
    // Selection is read at call time, so changes to mbSelected after loading count. A file named
    // by two selected options is returned twice.
    QStringList names = moFiles;
    for (const RefPtr<Section> &s : moSections)
        for (const RefPtr<Option> &o : s->moOptions)
            if (o->mbSelected)
                names += o->moFiles;
    gvFindSetupFiles(names, language, found, missing);
}

QStringList goGetSetupFolders()
{
    SettingsLight settings;
    return {settings.moGetPath(13), settings.moGetPath(11), settings.moGetPath(10)};
}

void gvFindSetupFiles(const QStringList &names, const QString &language, QStringList &found, QStringList &missing)
{
    gvFindSetupFiles(goGetSetupFolders(), names, language, found, missing);
}

void gvFindSetupFiles(const QStringList &folders, const QStringList &names, const QString &language, QStringList &found,
                      QStringList &missing)
{
    for (const QString &name : names) {
        QString winner;
        for (const QString &folder : folders) {
            // Without this skip, the candidate would be the bare name, looked up relative to the
            // current directory.
            if (folder.isEmpty())
                continue;
            const QString candidate = folder + name;
            if (isFile(candidate)) {
                winner = candidate;
                break;
            }
        }
        if (winner.isEmpty()) {
            missing.append(name);
            continue;
        }
        const QFileInfo fi(winner);
        const QString base = fi.completeBaseName();
        if (base.endsWith(QStringLiteral("_gb"), Qt::CaseInsensitive) && !language.isEmpty()) {
            const QString suffix = fi.suffix();
            // Only the two letters "gb" are cut, so "std_gb.crd" with language "de" becomes
            // "std_de.crd". The variant is sought only in the winner's own folder, and the winner
            // stays if it is absent.
            const QString local = fi.path() + QLatin1Char('/') + base.left(base.size() - 2) + language
                + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
            if (isFile(local))
                winner = local;
        }
        found.append(winner);
    }
}

QString goReadFlavour(const QString &installFolder)
{
    // The name is appended directly, so installFolder must end with a separator.
    const ProfileFile file(installFolder + QStringLiteral("flavour.ini"));
    return file.moGetString(QStringLiteral("flavour"), QStringLiteral("flavour"), QStringLiteral("mech"), 50);
}
