#pragma once
// A read-only profile (INI) file with the rules of the system's profile-string
// reader: section and key names compared without regard to case, the first
// matching section and key win, values trimmed of blanks and of one pair of
// surrounding quotes, a missing key reads as the caller's default, and a value
// is cut to the caller's buffer (buffer size minus one characters).

#include <QList>
#include <QPair>
#include <QString>

class ProfileFile
{
public:
    ProfileFile() = default;
    // Reads the whole file (UTF-16 with a byte-order mark, UTF-8 with one,
    // else the ANSI code page). A missing or unreadable file reads as empty.
    explicit ProfileFile(const QString &path);

    bool mbExists() const { return m_exists; }
    // The value, or `defaultText` when the section or key is missing.
    QString moGetString(const QString &section, const QString &key, const QString &defaultText, int bufferChars) const;
    // The leading decimal digits of the value as a number (0 when none).
    int miGetInt(const QString &section, const QString &key, int defaultValue) const;
    // Whether the section holds the key (an empty value counts).
    bool mbHasKey(const QString &section, const QString &key) const;

    // Parses text as the file's content (for readers and tests).
    void mvParse(const QString &text);

private:
    struct Section
    {
        QString name;
        QList<QPair<QString, QString>> entries;
    };
    const QString *find(const QString &section, const QString &key) const;

    QList<Section> m_sections;
    bool m_exists = false;
};
