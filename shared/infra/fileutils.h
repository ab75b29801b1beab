#pragma once
// Small file and text helpers: a file search that insists on the exact
// extension, a byte blob that moves between archives, files and the vault,
// a sorted string list and a tokenizer.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class ASFileHandler;

namespace hs {
class ArchiveReader;
class ArchiveWriter;
} // namespace hs

// Finds the files of one folder by a wildcard pattern. Names whose extension
// only begins with the wanted one ("x.lanx" for "*.lan") are left out, and
// folders are never returned.
class Directory
{
public:
    Directory() = default;
    explicit Directory(const QString &folder) : m_folder(folder) {}
    virtual ~Directory();

    void setFolder(const QString &folder) { m_folder = folder; }
    QString folder() const { return m_folder; }

    // Starts a search (closing a running one); false when no folder is set
    // or nothing matches.
    bool mbFindFirstFile(QString &fileName, const QString &pattern);
    // The next match; at the end the search is closed and false returned.
    bool mbFindNextFile(QString &fileName);
    // The wanted extension: the pattern from its last "." on, empty when the
    // pattern has none or that part holds "*" or "?".
    void mvSetExtension(const QString &pattern);
    QString wantedExtension() const { return m_extension; }
    // True when no extension is wanted or the name ends in it (any case).
    bool mbHasWantedExtension(const QString &name) const;

private:
    QString m_folder;
    QString m_extension;
    QStringList m_hits; // the running search's remaining names
    bool m_searching = false;
};

// A byte blob. In an archive it is a 32-bit byte count followed by the bytes.
class Db;

class CFileArchiver
{
public:
    CFileArchiver() = default;
    explicit CFileArchiver(const QByteArray &bytes) : m_bytes(bytes) {}
    virtual ~CFileArchiver();

    const QByteArray &bytes() const { return m_bytes; }
    void setBytes(const QByteArray &bytes) { m_bytes = bytes; }
    std::uint32_t size() const { return std::uint32_t(m_bytes.size()); }

    void store(hs::ArchiveWriter &archive) const;
    // False (blob unchanged) when the archive is cut or the count is above
    // the reader's cap.
    bool load(hs::ArchiveReader &archive);

    bool mbLoadFromFile(const QString &path);
    bool mbSaveToFile(const QString &path) const;

    // The vault system file named by the text after the last backslash of
    // `path`, through a file handler already set on the vault. Loading
    // downloads into a private temporary file (made by mkstemp in the temp
    // folder and always removed) and reads it whole.
    bool mbLoadFromVault(ASFileHandler &handler, const QString &path, std::int32_t fileType);
    bool mbSaveToVault(ASFileHandler &handler, const QString &path, std::int32_t fileType) const;
    // The same through a card-model vault connection: a file handler on the
    // connection's data-access manager, set on the connection's vault (its
    // data source name). False when the connection is not open. Defined in
    // hs_querionlink_db, which a caller of these two links.
    bool mbLoadFromVault(Db *db, const QString &path, std::int32_t fileType);
    bool mbSaveToVault(Db *db, const QString &path, std::int32_t fileType) const;

    // The vault file name of a path: the text after its last backslash.
    static QString vaultFileName(const QString &path);

private:
    QByteArray m_bytes;
};

// A list of texts with case-insensitive sorted inserts. Works on its own
// list or on the caller's.
class StrList
{
public:
    StrList() : m_list(&m_own) {}
    // Works on `list` (not owned; must outlive this object).
    explicit StrList(QStringList *list) : m_list(list) {}
    virtual ~StrList();
    StrList(const StrList &) = delete;
    StrList &operator=(const StrList &) = delete;

    QStringList &list() { return *m_list; }
    const QStringList &list() const { return *m_list; }

    // The index of `text` after index `after` (-1: from the start); -1 when absent.
    int miFind(const QString &text, bool noCase, int after = -1) const;
    // The index of `text`, appended when absent.
    int miFindOrAppend(const QString &text, bool noCase);
    // Inserts before the first text that sorts at or after it in the given
    // order (case-insensitive), or at the end. With `unique`, an equal text
    // already present is kept and its index returned.
    int miSortedInsert(const QString &text, bool ascending = true, bool unique = false);
    void mvSort(bool ascending = true);
    // The common prefix of all texts (taken from the first text).
    QString moCommonPrefix(bool noCase) const;
    // Cuts the first n characters of every text; texts not longer than n are
    // removed (remove) or emptied.
    void mvCutLeft(int n, bool remove);

private:
    QStringList m_own;
    QStringList *m_list;
};

// The tokens of a text separated by any character of a separator set; runs
// of separators count as one and empty tokens are never returned.
class StrTok
{
public:
    explicit StrTok(const QString &text) : m_text(text) {}
    virtual ~StrTok();
    // The next token, or a null string at the end.
    QString moNext(const QString &separators);
    QStringList moAll(const QString &separators);

private:
    QString m_text;
    qsizetype m_pos = 0;
};
