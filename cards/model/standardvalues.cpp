/*
 * Reads numbered lists of values from one string file that is opened on first use. The lookups
 * call mbOpenFile when there is no reader and then test m_file, not its return value. A missing
 * file leaves no reader, while a file that fails to load leaves an empty one; m_failed blocks
 * further attempts in the first case. mvClose resets this state, so a new path takes effect after
 * mvClose followed by mvSetPath, or after mbInit.
 */
#include "cards/model/standardvalues.h"

#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/wordhall.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"
#include "shared/infra/strfile.h"

#include <QFileInfo>

namespace {

const QString kTS = QStringLiteral("TS");

} // namespace

StandardValues::StandardValues() = default;
StandardValues::~StandardValues() = default;

StandardValues &StandardValues::instance()
{
    static StandardValues values;
    return values;
}

bool StandardValues::mbInit()
{
    // Closing comes first because mvClose also clears the path that the next line sets.
    mvClose();
    m_path = goGetStdValFilePath();
    return true;
}

void StandardValues::mvClose()
{
    m_file.reset();
    m_failed = false;
    m_path.clear();
}

// One path is remembered, the last one told. After path A and then path B were reported, going
// back to A reports it again.
void StandardValues::mvTellMissing() const
{
    Registry key;
    const bool settings = key.mbOpen(
        HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Card Editor\\Settings"), hs::kUserKeyAccess, true);
    const QString name = QStringLiteral("StdValMissingTold");
    QString told;
    if (settings && key.mbGetString(name, told) && told == m_path)
        return;
    giMsg(QStringLiteral("No standard-values file is installed (\"%1\"), so no lists of standard values are offered. "
                         "This message is not shown again.")
              .arg(m_path),
          MB_OK | MB_ICONINFORMATION);
    if (settings)
        key.mbSetString(name, m_path);
}

QString StandardValues::moText(int id, const QString &english) const
{
    // The messages are the card editor's own strings, whichever string file
    // is the default at the moment.
    gvPushDefaultFile(QStringLiteral("Formwright"));
    // The lookup has to stay between the push and the pop, so that the caller's default string
    // file is in place again afterwards.
    const QString text = TSS_internal(std::uint32_t(id), kTS, QString(), english);
    gvPopDefaultFile();
    return text;
}

void StandardValues::mvShow(const QString &text) const { giMsg(text, MB_OK); }

bool StandardValues::mbOpenFile()
{
    // This is also true for the empty reader left by a failed load, so true does not mean that the
    // file was read.
    if (m_file)
        return true;
    if (m_failed || m_path.isEmpty())
        return false;
    ++m_attempts;
    m_file = std::make_unique<StrFile>();
    // Kept apart from m_path, which mvSetPath can change while the reader stays; the messages
    // about sections name the file that was really opened.
    m_openedFile = m_path;
    if (!QFileInfo::exists(m_path)) {
        // An installation without the file offers no standard lists. That
        // is no error: it is said once to the user (and again only when the
        // file is looked for in another place), not at every run.
        m_failed = true;
        // With no reader the lookups end quietly with false, null or 0. An empty reader would make
        // mbGetValues show its message about a missing section instead.
        m_file.reset();
        mvTellMissing();
        return false;
    }
    StrSrcFile src;
    // Here 0 means success, despite the name of the call.
    if (src.mbLoad(*m_file, m_path) == 0)
        return true;
    mvShow(moText(71, QStringLiteral("Error reading the string file \"%s\".")).replace(QStringLiteral("%s"), m_path));
    m_failed = true;
    // The reader stays: later calls find an empty file.
    m_file = std::make_unique<StrFile>();
    return false;
}

bool StandardValues::mbGetValues(int list, QList<Value> &values)
{
    values.clear();
    if (!m_file)
        mbOpenFile();
    if (!m_file)
        return false;
    const QString name = QString::number(list);
    StrFile::SectionPos section = m_file->mpoFindSection(&name);
    if (!section) {
        QString text = moText(73, QStringLiteral("Section \"%s\" is missing in string file \"%s\""));
        // The section's placeholder must come first in the text. It is replaced by digits, so the
        // second search finds the placeholder for the file.
        text.replace(text.indexOf(QStringLiteral("%s")), 2, name);
        text.replace(text.indexOf(QStringLiteral("%s")), 2, m_openedFile);
        mvShow(text);
        return false;
    }
    StrFile::StringPos pos = m_file->mpoGetFirstString(section);
    while (pos) {
        int key = 0;
        const QString text = m_file->moGetNextString(section, pos, &key);
        // String 0 is the list's display name, not a value.
        if (key != 0)
            values.append(Value(key, text));
    }
    return true;
}

bool StandardValues::mbGetListName(int list, QString &name)
{
    if (!m_file)
        mbOpenFile();
    if (!m_file)
        return false;
    const QString section = QString::number(list);
    const QString text = m_file->moGetStringEx(0, section);
    // Only a null string counts as missing; an empty name that is not null is accepted.
    if (!text.isNull()) {
        name = text;
        return true;
    }
    QString message = moText(72, QStringLiteral("String 0 missing in section \"%s\" of string file \"%s\"."));
    message.replace(message.indexOf(QStringLiteral("%s")), 2, section);
    message.replace(message.indexOf(QStringLiteral("%s")), 2, m_openedFile);
    mvShow(message);
    return false;
}

StandardValues::Position StandardValues::mpoGetFirstListPosition()
{
    if (!m_file)
        mbOpenFile();
    // A null name asks for the first section, which starts the enumeration.
    return m_file ? m_file->mpoFindSection(nullptr) : nullptr;
}

int StandardValues::miGetNextListId(Position &pos)
{
    if (!m_file)
        mbOpenFile();
    if (!m_file || !pos) {
        pos = nullptr;
        return 0;
    }
    bool ok = false;
    const int id = m_file->moGetNextSectionName(pos).toInt(&ok);
    return ok ? id : 0;
}

// Each pass advances the position before it compares the name. A section without string 0 makes
// mbGetListName show its message, and the search then goes on with the next one.
int StandardValues::miFindList(const QString &name)
{
    Position pos = mpoGetFirstListPosition();
    while (pos) {
        const int id = miGetNextListId(pos);
        QString listName;
        if (mbGetListName(id, listName) && listName.compare(name, Qt::CaseInsensitive) == 0)
            return id;
    }
    return 0;
}

// Value 0 is not found even if the section has a string 0, because mbGetValues leaves that out. On
// false the caller's text is unchanged.
bool StandardValues::mbGetValueText(int list, int value, QString &text)
{
    QList<Value> values;
    if (!mbGetValues(list, values))
        return false;
    for (const Value &v : std::as_const(values))
        if (v.first == value) {
            text = v.second;
            return true;
        }
    return false;
}

int StandardValues::miFindValue(int list, const QString &text)
{
    if (!m_file)
        mbOpenFile();
    return m_file ? hs::stdFindValue(*m_file, list, text) : 0;
}
