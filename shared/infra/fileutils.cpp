/*
 * Small helpers for finding files, carrying a file's bytes, and working on string lists and
 * tokens. Directory takes one listing of a folder and hands out matching files from it, call by
 * call. CFileArchiver holds a whole file in m_bytes and moves it between a disk file, an archive
 * stream and the vault. StrList edits the list that m_list points to in place, and StrTok walks
 * through a text with a position that it keeps between calls.
 */
#include "shared/infra/fileutils.h"

#include "platform/paths.h"
#include "platform/text.h"
#include "shared/infra/archive.h"
#include "shared/infra/asfilehandler.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

// ---- Directory ----

Directory::~Directory() = default;

// Takes the text from the last dot on: "*.txt" gives ".txt". When there is no dot, or a wildcard
// follows it as in "*.t*", the extension stays empty and mbHasWantedExtension accepts every name.
void Directory::mvSetExtension(const QString &pattern)
{
    const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
    m_extension.clear();
    if (dot < 0)
        return;
    const QString ext = pattern.mid(dot);
    if (ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?')))
        return;
    m_extension = ext;
}

bool Directory::mbHasWantedExtension(const QString &name) const
{
    return m_extension.isEmpty() || name.endsWith(m_extension, Qt::CaseInsensitive);
}

bool Directory::mbFindFirstFile(QString &fileName, const QString &pattern)
{
    // Ends any earlier search first, so a return on an empty folder path leaves no old hits for
    // mbFindNextFile.
    m_hits.clear();
    m_searching = false;
    if (m_folder.isEmpty())
        return false;
    mvSetExtension(pattern);
    // Wildcards match without regard to case, as the system's search does.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    // The names are read once, so files added later are not found until a new search starts.
    // Folders are listed too and are dropped in mbFindNextFile.
    const QStringList names =
        QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (re.match(name).hasMatch())
            m_hits << name;
    }
    m_searching = true;
    return mbFindNextFile(fileName);
}

bool Directory::mbFindNextFile(QString &fileName)
{
    // Each call uses up hits from the front until one qualifies. fileName is left unchanged when
    // none does, and the search is then over.
    while (m_searching && !m_hits.isEmpty()) {
        const QString name = m_hits.takeFirst();
        if (QFileInfo(m_folder + QLatin1Char('/') + name).isDir())
            continue;
        if (!mbHasWantedExtension(name))
            continue;
        fileName = name;
        return true;
    }
    m_searching = false;
    return false;
}

// ---- CFileArchiver ----

CFileArchiver::~CFileArchiver() = default;

void CFileArchiver::store(hs::ArchiveWriter &archive) const { archive.writeBlock(m_bytes); }

bool CFileArchiver::load(hs::ArchiveReader &archive)
{
    // Read into a local array first, so a failed read leaves the bytes held before.
    QByteArray bytes;
    if (!archive.readBlock(bytes))
        return false;
    m_bytes = std::move(bytes);
    return true;
}

bool CFileArchiver::mbLoadFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Checked before reading, so a file that is too large is neither loaded nor put in place of
    // the current bytes.
    if (f.size() > 0x7FFFFFFF)
        return false; // the count is 32 bits
    m_bytes = f.readAll();
    return true;
}

bool CFileArchiver::mbSaveToFile(const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(m_bytes) == m_bytes.size();
}

// Without a backslash lastIndexOf gives -1, the start becomes 0 and the whole path is returned.
// For "a\b.txt" the index is 1 and the result "b.txt".
QString CFileArchiver::vaultFileName(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1); }

bool CFileArchiver::mbLoadFromVault(ASFileHandler &handler, const QString &path, std::int32_t fileType)
{
    std::int32_t id = 0;
    // An id of 0 counts as not found, even when the call itself succeeds.
    if (FAILED(handler.mhGetSysFileID(vaultFileName(path), fileType, id)) || id == 0)
        return false;
    hs::TempFile temp(QStringLiteral("Tarnwick Zef"));
    if (!temp.isValid())
        return false;
    QFile file;
    // The descriptor belongs to temp, so the QFile must not close it; otherwise it would be closed
    // twice.
    if (!file.open(temp.fd(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
        return false;
    // The handler's writing leaves the position behind the data, so it goes back to the start
    // before the read.
    if (FAILED(handler.mhGetFile(file, id, fileType)) || !file.seek(0))
        return false;
    m_bytes = file.readAll();
    return true; // the temporary file goes with `temp`
}

bool CFileArchiver::mbSaveToVault(ASFileHandler &handler, const QString &path, std::int32_t fileType) const
{
    std::int32_t id = 0;
    return SUCCEEDED(
        handler.mhAddFileFromBuffer(vaultFileName(path), fileType, true, m_bytes.constData(), m_bytes.size(), &id));
}

// ---- StrList ----

StrList::~StrList() = default;

int StrList::miFind(const QString &text, bool noCase, int after) const
{
    // The search starts behind the index given, so passing the last hit finds the next one. With
    // -1 or less it starts at the first entry.
    for (qsizetype i = std::max(0, after + 1); i < m_list->size(); ++i) {
        const QString &s = m_list->at(i);
        if (noCase ? hs::equalsNoCase(s, text) : s == text)
            return int(i);
    }
    return -1;
}

int StrList::miFindOrAppend(const QString &text, bool noCase)
{
    const int i = miFind(text, noCase);
    if (i >= 0)
        return i;
    m_list->append(text);
    return int(m_list->size() - 1);
}

int StrList::miSortedInsert(const QString &text, bool ascending, bool unique)
{
    // The check ignores case and scans the whole list, so "ABC" returns the index of an existing
    // "abc" and nothing is inserted.
    if (unique) {
        const int existing = miFind(text, true);
        if (existing >= 0)
            return existing;
    }
    // The list must already be sorted in the same direction. The text goes before the first entry
    // that is equal or comes later: inserting "b" into "a", "c" stops at index 1.
    qsizetype i = 0;
    for (; i < m_list->size(); ++i) {
        const int c = hs::compareNoCase(m_list->at(i), text);
        if (ascending ? c >= 0 : c <= 0)
            break;
    }
    m_list->insert(i, text);
    return int(i);
}

void StrList::mvSort(bool ascending)
{
    // Sorted into a separate list, because the source is being read while the result grows. Each
    // insertion scans from the front, so long lists take markedly longer.
    QStringList sorted;
    StrList into(&sorted);
    for (const QString &s : std::as_const(*m_list))
        into.miSortedInsert(s, ascending);
    *m_list = std::move(sorted);
}

QString StrList::moCommonPrefix(bool noCase) const
{
    if (m_list->isEmpty())
        return QString();
    const QString &first = m_list->first();
    // n can only shrink: for "abcd", "abxd" and "a" it goes from 4 to 2 to 1. The result is cut
    // from the first entry and so has its letter case.
    qsizetype n = first.size();
    for (const QString &s : std::as_const(*m_list)) {
        n = std::min(n, s.size());
        for (qsizetype i = 0; i < n; ++i) {
            const bool same =
                noCase ? hs::equalsNoCase(QString(first.at(i)), QString(s.at(i))) : first.at(i) == s.at(i);
            if (!same) {
                n = i;
                break;
            }
        }
    }
    return first.left(n);
}

void StrList::mvCutLeft(int n, bool remove)
{
    for (qsizetype i = 0; i < m_list->size();) {
        QString &s = (*m_list)[i];
        if (s.size() <= n) {
            if (remove) {
                // The next entry moves into this index, so i is not advanced. The reference s must
                // not be used after the removal.
                m_list->removeAt(i);
                continue;
            }
            s.clear();
        } else {
            s.remove(0, n);
        }
        ++i;
    }
}

// ---- StrTok ----

StrTok::~StrTok() = default;

QString StrTok::moNext(const QString &separators)
{
    // Separators in a row are skipped together, so no empty token is returned: "a,,b" gives "a"
    // and "b". A null string therefore clearly marks the end.
    while (m_pos < m_text.size() && separators.contains(m_text.at(m_pos)))
        ++m_pos;
    if (m_pos >= m_text.size())
        return QString();
    const qsizetype start = m_pos;
    while (m_pos < m_text.size() && !separators.contains(m_text.at(m_pos)))
        ++m_pos;
    return m_text.mid(start, m_pos - start);
}

QStringList StrTok::moAll(const QString &separators)
{
    QStringList out;
    // Starts at the current position, so tokens already taken by moNext are not repeated, and the
    // text is used up afterwards.
    for (QString t = moNext(separators); !t.isNull(); t = moNext(separators))
        out << t;
    return out;
}
