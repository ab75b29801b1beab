#pragma once
// Builds JSON text piece by piece: the caller drives the structure call by
// call and says for each member whether it is the last of its object or
// array, which decides the separating comma. Two small readers take back the
// simplest shape it writes: an array of flat objects.
//
// Every text written is a valid JSON string: double quotes and control
// characters in names and values are escaped. The forms that readers of the
// written text rely on stay as they are: a backslash in a plain string value
// or property is written as "&#92", a line break in a plain string property
// as backslash-n, and a carriage return in a JSON string property as
// backslash-r backslash-n.

#include <QMap>
#include <QString>

class CJsonStringUtils
{
public:
    CJsonStringUtils() = default;
    virtual ~CJsonStringUtils();

    const QString &text() const { return m_text; }
    void clear() { m_text.clear(); }

    void mvBeginObject();
    void mvBeginNamedObject(const QString &name);
    void mvEndObject(bool last);
    void mvCloseObject();
    void mvBeginArray(const QString &name);
    void mvEndArray(bool last);
    void mvAddStringValue(const QString &text, bool last);
    void mvAddIntValue(qint64 number, bool last);
    void mvAddStringProperty(const QString &name, const QString &text, bool last);
    void mvAddJsonStringProperty(const QString &name, const QString &text, bool last);
    void mvAddIntProperty(const QString &name, qint64 number, bool last);
    void mvAddBoolProperty(const QString &name, bool flag, bool last);
    void mvAddCrLf();

    // Index 0, 1, 2, ... -> (name -> value text) of an array of flat objects.
    static QMap<int, QMap<QString, QString>> moParseArray(const QString &text);
    // Name -> value text of one flat object; a repeated name keeps its last value.
    static QMap<QString, QString> moParseObject(const QString &text);

private:
    void addName(const QString &name);

    QString m_text;
};
