#pragma once
// SOAP 1.1 messages with DIME attachments: the envelope this client writes
// (with the header its header handler supplies), the reader of answers, the
// DIME record writer and an incremental record reader, and the packing of
// attachment payloads with zlib.

#include "platform/com.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

class QDomElement;
class QXmlStreamWriter;

namespace hs::lathewire {

// Limits on what an answer may announce.
inline constexpr std::uint32_t kMaxDimeData = 128u << 20;
inline constexpr std::uint32_t kMaxUnpackedPayload = 256u << 20;
inline constexpr qsizetype kMaxPlainAnswer = 4 << 20;

// Supplies the SOAP header of every message and reads the answer's header.
class CHeaderHandler
{
public:
    virtual ~CHeaderHandler() = default;
    // Whether a header is written, and its element name, namespace and
    // must-understand flag.
    virtual bool mbGetHeaderName(QString *name, QString *ns, bool *mustUnderstand) = 0;
    // The header's child elements as (name, text) pairs, in order.
    virtual void mvWriteHeaders(QList<QPair<QString, QString>> *children) = 0;
    // Consumes the answer's header element; sets *handled when understood.
    virtual void mvReadHeaders(const QDomElement &header, const QString &localName, const QString &ns,
                               bool *handled) = 0;
};

// One DIME record.
struct DimeRecord
{
    bool mb = true;
    bool me = false;
    std::uint8_t typeT = 3;
    QByteArray id;
    QByteArray type;
    QByteArray data;
};

// Appends the record's bytes (big-endian lengths, fields padded to 4).
void writeDimeRecord(const DimeRecord &record, QByteArray *out);

// Reads DIME records from bytes that arrive in pieces. An answer whose first
// byte is not a DIME version 1 header is taken whole as one SOAP envelope
// record when the answer ends.
class DimeReader
{
public:
    // Adds bytes of the answer.
    void feed(const char *bytes, qsizetype count);
    // Takes the next complete record; false when more bytes are needed.
    // Throws for a malformed record.
    bool next(DimeRecord *record);
    // The answer ended: the whole plain answer as an envelope record, if it
    // was not DIME. Throws when a DIME record is incomplete.
    bool finish(DimeRecord *record);
    bool sawLastRecord() const { return m_done; }
    bool receivedAnything() const { return m_received; }
    // The plain (non-DIME) answer so far (for error reports).
    QByteArray plainText() const { return m_plain ? m_buffer : QByteArray(); }
    // Whether the answer is plain text rather than DIME records.
    bool isPlain() const { return m_plain; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_decided = false;
    bool m_plain = false;
    bool m_done = false;
    bool m_received = false;
};

// The answer's message: its local name and its parameters.
struct SoapAnswer
{
    QString name;
    QList<QPair<QString, QString>> parameters;
    // The text of a parameter; E_INVALIDARG "Tried to get non existing SOAP
    // parameter." when missing.
    QString parameter(const QString &name) const;
};

// The envelope of a message: the XML declaration, the envelope with its
// namespaces, the header (when the handler supplies one) and the body with
// the message element and its parameters.
QByteArray buildEnvelope(const QString &message, const QList<QPair<QString, QString>> &parameters,
                         CHeaderHandler *headers);

// Parses an envelope record's data; the header's first child goes to the
// handler. Throws E_INVALIDARG "Invalid SOAP data." or "Invalid response from
// server." with the answer as second text.
SoapAnswer parseEnvelope(const QByteArray &data, CHeaderHandler *headers);

// An attachment payload: the pack flag byte and the bytes, packed with zlib
// (1, uint32 unpacked size, uint32 packed size, stream) when asked.
QByteArray packPayload(const QByteArray &bytes, bool pack);
// The bytes of a payload by its first byte; throws for a malformed one.
QByteArray unpackPayload(const QByteArray &payload);

// "uuid:" and a new GUID in lower case without braces.
QByteArray newAttachmentId();
// A GUID as 36 lower-case characters without braces.
QString guidText(const Guid &guid);

// A ComError whose error object also answers IErrorInfoEx with `details`.
[[noreturn]] void raiseWithDetails(HRESULT hr, const QString &text, const QString &details);
// The second text of an error object (empty without one).
QString detailsOf(IErrorInfo *info);

} // namespace hs::lathewire
