#pragma once
// Folders of the running program and the user, temporary files removed by a
// scope guard, and the one helper that owns the trailing-separator rule.
// Local file paths use "/"; vault and registry paths keep "\".

#include <QString>

#include <functional>
#include <utility>

namespace hs {

// The folder of the running executable, without a trailing separator.
QString programFolder();

// The per-user data folder base ($XDG_DATA_HOME, else ~/.local/share).
QString userDataFolder();
// The per-user configuration folder base ($XDG_CONFIG_HOME, else ~/.config).
QString userConfigFolder();
// The temp folder ($TMPDIR, else /tmp), without a trailing separator.
QString tempFolder();

// `path` ending with exactly one `sep` ("/" or "\"): trailing separators of
// either kind are replaced by one `sep`. An empty path stays empty.
QString withTrailingSeparator(const QString &path, QChar sep);
// `path` without trailing "/" or "\". A path made only of separators keeps
// one (the root stays the root).
QString withoutTrailingSeparator(const QString &path);

// Runs a function when the scope ends unless dismissed.
class ScopeGuard
{
public:
    explicit ScopeGuard(std::function<void()> fn) : m_fn(std::move(fn)) {}
    ~ScopeGuard()
    {
        if (m_fn)
            m_fn();
    }
    ScopeGuard(const ScopeGuard &) = delete;
    ScopeGuard &operator=(const ScopeGuard &) = delete;
    void dismiss() { m_fn = nullptr; }

private:
    std::function<void()> m_fn;
};

// A new file in the temp folder made by mkstemp (mode 0600), removed when
// the object goes out of scope unless released.
class TempFile
{
public:
    // `prefix` starts the file name; `suffix` ends it (e.g. ".tmp").
    explicit TempFile(const QString &prefix = QStringLiteral("hs"), const QString &suffix = QString(),
                      const QString &folder = QString());
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The open descriptor (owned by the object, closed by close() or the destructor).
    int fd() const { return m_fd; }
    void close();
    // Keeps the file on disk; returns its path.
    QString release();
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

} // namespace hs
