#pragma once
// StandardValues: the named lists of values that ship in the standard-values
// language file ("StdVal_" + language + ".Lan") beside the program's own
// strings. Every list is one section named by its number; string 0 of the
// section is the list's display name, every other string one value keyed by
// its number. The file is opened on first use; a file that cannot be read is
// reported once and then answers with empty results until mbInit runs again.
// No file at all is no error: an installation may ship none. The user is
// told once (remembered in the user's card-editor settings for that path),
// not at every run.

#include "shared/infra/strfile.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class StandardValues
{
public:
    using Value = QPair<int, QString>; // key, text
    // A position in the list enumeration: the next section, null after the
    // last one.
    using Position = StrFile::SectionPos;

    StandardValues();
    virtual ~StandardValues();
    StandardValues(const StandardValues &) = delete;
    StandardValues &operator=(const StandardValues &) = delete;

    // The instance of the program.
    static StandardValues &instance();

    // Forgets the file and takes the path of the current language's file.
    bool mbInit();
    // Forgets the file and the path; tests point the instance at a file.
    void mvClose();
    void mvSetPath(const QString &path) { m_path = path; }

    bool mbOpenFile();
    // The values of list `list` (never string 0); false and a message when
    // the section is missing.
    bool mbGetValues(int list, QList<Value> &values);
    // String 0 of section `list`; false and a message when it is missing.
    bool mbGetListName(int list, QString &name);
    // Null when the file cannot be opened or has no lists.
    Position mpoGetFirstListPosition();
    // The number of the list at `pos` (0 for a section whose name is no
    // number), advancing `pos` (null after the last list).
    int miGetNextListId(Position &pos);
    // The number of the first list named `name` (no regard to case); 0 when
    // none.
    int miFindList(const QString &name);
    // The text of value `value` of list `list`; false when the file cannot be
    // opened, the list is missing or has no value of that number.
    bool mbGetValueText(int list, int value, QString &text);
    // The number of the first value of list `list`, in enumeration order,
    // whose text equals `text` without regard to case (never string 0, the
    // list's name); 0 when the file cannot be opened, the list is missing or
    // nothing matches.
    int miFindValue(int list, const QString &text);

    // How often a load of the file was attempted (tests).
    int miOpenAttempts() const { return m_attempts; }
    // The path of the file this instance reads.
    QString moPath() const { return m_path; }

private:
    QString moText(int id, const QString &english) const;
    void mvShow(const QString &text) const;
    void mvTellMissing() const;

    std::unique_ptr<StrFile> m_file;
    QString m_openedFile;
    QString m_path;
    bool m_failed = false;
    int m_attempts = 0;
};
