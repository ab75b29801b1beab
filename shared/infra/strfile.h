#pragma once
// Language string files (".Lan"): numbered strings grouped in named
// sections, with references between strings. Files are UTF-16LE with a byte
// order mark or 8-bit text (Windows-1252); both give the same strings.
//
// Grammar: a section sign followed by a bracketed name opens a section; a
// number followed by a bracketed text defines a string; a number followed by
// a parenthesised number (optionally a bracketed section and a bracketed
// key) makes the string refer to another one. Braces enclose comments.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdio>
#include <optional>

// Result codes of loading a string file.
enum StrFileResult : int {
    kStrFileOk = 0,
    kStrFileCannotOpen = 1,
    kStrFileReadError = 2,
    kStrFileSyntaxError = 3,
    kStrFileDuplicateNumber = 4,
    kStrFileEofInComment = 5,
    kStrFileEofInToken = 6,
};

// Answers keyed references: the text for (number, section, key).
class StrFileResolver
{
public:
    virtual ~StrFileResolver();
    virtual QString resolve(int number, const QString &section, const QString &key) = 0;
};

class StrSrc;

class StrFile
{
public:
    struct Reference
    {
        int target = 0;
        QString section;
        QString key;
    };

    class Section
    {
    public:
        explicit Section(const QString &name) : m_name(name) {}
        virtual ~Section();
        QString name() const { return m_name; }
        QMap<int, QString> strings;
        QMap<int, Reference> references;

    private:
        QString m_name;
    };

    // A position in the enumeration: a section, or a string of a section.
    using SectionPos = const Section *;
    using StringPos = std::optional<int>;

    // An empty file; the product display name comes from the registry.
    StrFile();
    // An empty file with the given product display name (empty: none).
    explicit StrFile(const QString &productDisplayName);
    virtual ~StrFile();
    StrFile(const StrFile &) = delete;
    StrFile &operator=(const StrFile &) = delete;

    QString productDisplayName() const { return m_productName; }

    // The text of string `number` of `section`, following references; a null
    // string when there is none, the chain comes back on itself, or a keyed
    // reference finds no resolver.
    QString moGetStringEx(int number, const QString &section, StrFileResolver *resolver = nullptr) const;

    // The parse position of the last load: line (from 1) and the number of
    // the entry being parsed (-1 before the first entry).
    void mvGetErrorPosition(int *line, int *number) const;

    // Enumeration in the maps' order (sections by name, strings by number).
    SectionPos mpoFindSection(const QString *name) const;
    QString moGetNextSectionName(SectionPos &pos) const;
    int miGetStringCount(SectionPos pos) const;
    StringPos mpoGetFirstString(SectionPos section) const;
    QString moGetNextString(SectionPos section, StringPos &pos, int *number) const;
    QString moGetStringAt(SectionPos section, int index, int *number) const;

    // Parses a character source into this file (used by the sources).
    int parse(StrSrc &src);

private:
    Section *sectionNamed(const QString &name);

    QMap<QString, Section *> m_sections;
    QString m_productName;
    int m_entry = -1;
    int m_line = 1;
    Section *m_current = nullptr;
};

// A source of 16-bit characters; 0xFFFF marks the end of input.
class StrSrc
{
public:
    static constexpr char16_t kEnd = 0xFFFF;
    virtual ~StrSrc();
    virtual char16_t read() = 0;
    virtual bool noReadError() const = 0;
    virtual char16_t peek() = 0;
};

// A string file on disk.
class StrSrcFile : public StrSrc
{
public:
    StrSrcFile() = default;
    ~StrSrcFile() override;
    // Opens the path, detects the encoding and parses it into the file.
    int mbLoad(StrFile &file, const QString &path);

    char16_t read() override;
    bool noReadError() const override;
    char16_t peek() override { return m_next; }

private:
    char16_t fetch();

    std::FILE *m_file = nullptr;
    bool m_wide = false;
    char16_t m_next = kEnd;
};

// A string file held as bytes (a resource of a module): every byte is one
// character (0 to 255) and carriage returns are skipped wherever they stand.
class StrSrcRes : public StrSrc
{
public:
    StrSrcRes() = default;
    // Parses the bytes into the file.
    int mbLoad(StrFile &file, const QByteArray &bytes);
    // Parses the resource ":/<type>/<id>" of the program's resources; 1 when
    // there is no such resource.
    int mbLoad(StrFile &file, int resourceId, const QString &resourceType);

    char16_t read() override;
    bool noReadError() const override { return true; }
    char16_t peek() override;

private:
    void skipCr();

    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

// The standard-values file of the current language.
QString goGetStdValFilePath();

namespace hs {

// The standard-values lookups over a loaded standard-values file. String 0 of
// a list section is the list's name and never a value.
// The text of value `value` of list `list`; false when the list is missing or
// has no such value.
bool stdValueText(const StrFile &file, int list, int value, QString *text);
// The number of the first value (in enumeration order) whose text equals
// `text` without regard to case; 0 when none.
int stdFindValue(const StrFile &file, int list, const QString &text);

} // namespace hs
