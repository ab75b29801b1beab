#pragma once
// Status codes as text for people: the message (from the message table,
// translated when a translation is available) and the symbolic name.

#include "platform/hresult.h"

#include <QString>
#include <QStringList>

#include <cstddef>

class ErrCode
{
public:
    explicit ErrCode(HRESULT code) : m_code(code) {}

    HRESULT code() const { return m_code; }

    // The message text; args are handed unchanged to every lookup of the
    // translated message service.
    QString moGetText(const QStringList *args = nullptr) const;
    // The text of an internet-transfer error (the low word is the error number).
    QString moGetWinINetText() const;
    // The symbolic name, or a generated one for codes without a name.
    QString moGetName() const;

    // Convenience for logs and error output: "0x%08X NAME: text".
    QString moGetReport() const;

private:
    HRESULT m_code;
};

namespace hs {

// How a message-table row builds its text.
enum class MessageKind {
    Text, // one lookup in "VonkInterface"/"ErrorCodes"
    DbOpen, // the database-open text of the code
    SqlServerVersion, // two lookups and the supported versions
    Untranslated, // the text as it stands
    UnsupportedOs, // the lookup, then the operating-system names
    LinkwiseText, // one lookup in "Linkwise"/"TS"
};

struct MessageRow
{
    HRESULT code;
    unsigned stringId;
    MessageKind kind;
    const char16_t *english; // null for DbOpen rows
};

// All rows of the message table, in code order.
const MessageRow *messageTable(std::size_t *count);
// The row of a code, or null.
const MessageRow *findMessageRow(HRESULT code);

// The operating system's own text for a status code, or a null string when
// the system has none. On this platform Windows error numbers (FACILITY_WIN32)
// with a clear errno counterpart give that errno's text, and a few standard
// COM codes give their usual text; every other code has none.
QString systemMessageText(HRESULT code);

} // namespace hs
