/*
 * Builds and parses SOAP envelopes, frames data as DIME records and packs attachment payloads with
 * zlib. For an incoming answer, DimeReader takes pieces through feed, next hands out complete
 * records until it returns false, and finish closes the answer; a record's data then suits
 * parseEnvelope or unpackPayload. The reader's calls share one buffer and a read position, and
 * next has to run at least once before finish, because it alone decides whether the answer is DIME
 * or plain XML. Envelope errors carry the answer's text as a second text, which detailsOf reads
 * back.
 */
#include "webconnection/soap.h"

#include "webconnection/marshaller.h"
#include "webconnection/velmoraapi.h"
#include "webconnection/wireconst.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <zlib.h>

#include <cstring>

namespace hs::lathewire {

namespace {

QString invalidServerResponse() { return QStringLiteral("Invalid response from server."); }

// Rounds up to a multiple of 4: 5 gives 8, while 8 and 0 stay as they are. Values within 3 of the
// 32-bit maximum would wrap to 0, so a length from outside needs its limit checked first.
std::uint32_t padded(std::uint32_t n) { return (n + 3u) & ~3u; }

void putBe16(QByteArray *out, std::uint16_t v)
{
    out->append(char(v >> 8));
    out->append(char(v & 0xFF));
}

void putBe32(QByteArray *out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->append(char((v >> shift) & 0xFF));
}

// The zero bytes added here are not part of the length that the record header announces; a reader
// has to work them out with the same rounding.
void appendPadded(QByteArray *out, const QByteArray &field)
{
    out->append(field);
    out->append(QByteArray(qsizetype(padded(std::uint32_t(field.size())) - std::uint32_t(field.size())), '\0'));
}

// Reads an unsigned big-endian number of at most 4 bytes. The cast to an unsigned byte keeps
// values from 0x80 up from being sign-extended into the higher bits.
std::uint32_t be(const char *p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | std::uint8_t(p[i]);
    return v;
}

// An error object that also carries a second text.
class DetailedErrorInfo final : public ComObject<IErrorInfo, IErrorInfoEx>
{
public:
    // Wraps a finished error object, since plain IErrorInfo has no place for a second text. The
    // standard queries are passed on to the wrapped object, which is held for as long as this one
    // lives.
    DetailedErrorInfo(ComPtr<IErrorInfo> inner, QString details)
        : m_inner(std::move(inner))
        , m_details(std::move(details))
    {}
    HRESULT GetGUID(GUID *guid) override { return m_inner->GetGUID(guid); }
    HRESULT GetSource(BStr *source) override { return m_inner->GetSource(source); }
    HRESULT GetDescription(BStr *description) override { return m_inner->GetDescription(description); }
    HRESULT GetDetails(BStr *details) override
    {
        if (!details)
            return E_POINTER;
        *details = m_details.isNull() ? BStr() : BStr(m_details);
        return S_OK;
    }

private:
    ComPtr<IErrorInfo> m_inner;
    QString m_details;
};

// The namespace URI bound to an element's prefix, searched upwards.
QString namespaceOf(const QDomElement &element)
{
    const QString tag = element.tagName();
    const qsizetype colon = tag.indexOf(QLatin1Char(':'));
    const QString attr = colon >= 0 ? QStringLiteral("xmlns:") + tag.left(colon) : QStringLiteral("xmlns");
    for (QDomNode n = element; !n.isNull() && n.isElement(); n = n.parentNode()) {
        const QDomElement e = n.toElement();
        if (e.hasAttribute(attr))
            return e.attribute(attr);
    }
    return QString();
}

QString localNameOf(const QString &tag)
{
    const qsizetype colon = tag.indexOf(QLatin1Char(':'));
    return colon >= 0 ? tag.mid(colon + 1) : tag;
}

} // namespace

// ---------------------------------------------------------------------------
// Errors with a second text

void raiseWithDetails(HRESULT hr, const QString &text, const QString &details)
{
    // The description is set through the creating interface, then the same object is asked for its
    // reading interface, which the wrapper takes.
    ComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(create.put());
    create->SetDescription(text);
    auto inner = create.as<IErrorInfo>();
    auto info = makeComObject<IErrorInfo, DetailedErrorInfo>(inner, details);
    throw ComError(hr, info);
}

QString detailsOf(IErrorInfo *info)
{
    if (!info)
        return QString();
    ComPtr<IErrorInfoEx> ex;
    // An error object without the extended interface is a normal case and gives an empty text, so
    // callers may pass any error object, or null.
    if (FAILED(info->QueryInterface(IErrorInfoEx::iid, ex.putVoid())) || !ex)
        return QString();
    BStr details;
    ex->GetDetails(&details);
    return details.toString();
}

// ---------------------------------------------------------------------------
// DIME

void writeDimeRecord(const DimeRecord &record, QByteArray *out)
{
    // The upper five bits hold version 1, which is 0x08, and the chunk bit 0x01 stays clear. A
    // record that is both first and last therefore starts with 0x0E.
    out->append(char(0x08 | (record.mb ? 0x04 : 0) | (record.me ? 0x02 : 0)));
    out->append(char((record.typeT & 0x0F) << 4));
    // The options length is zero, so the id follows directly after the 12 header bytes. The
    // lengths come first, in the order options, id, type, data, and the fields follow in that same
    // order.
    putBe16(out, 0);
    putBe16(out, std::uint16_t(record.id.size()));
    putBe16(out, std::uint16_t(record.type.size()));
    putBe32(out, std::uint32_t(record.data.size()));
    appendPadded(out, record.id);
    appendPadded(out, record.type);
    appendPadded(out, record.data);
}

void DimeReader::feed(const char *bytes, qsizetype count)
{
    if (count <= 0)
        return;
    m_received = true;
    // The limit takes effect once next has judged the answer plain. DIME data is bounded per
    // record instead, by the length check in next.
    if (m_plain && m_buffer.size() + count > kMaxPlainAnswer)
        raise(E_INVALIDARG, QStringLiteral("Invalid SOAP data.\nThe answer is too long."));
    // Drop what was consumed before the buffer grows again.
    // The rest moves to the front of the same buffer, which keeps its
    // memory for the records that follow.
    if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos > (1 << 20))) {
        const qsizetype rest = m_buffer.size() - m_pos;
        // The two ranges can overlap, which memmove allows and memcpy does not. Waiting until all
        // is consumed, or more than 1 MiB, keeps small records from causing a move each time.
        if (rest > 0)
            std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(rest));
        m_buffer.resize(rest);
        m_pos = 0;
    }
    // The buffer grows by doubling: an answer arrives in many small pieces.
    const qsizetype have = m_buffer.size();
    // With capacity 1000, 900 bytes held and 200 arriving, 2000 is reserved rather than 1100, so
    // the number of reallocations stays small.
    if (m_buffer.capacity() - have < count)
        m_buffer.reserve(std::max(have + count, 2 * m_buffer.capacity()));
    m_buffer.resize(have + count);
    std::memcpy(m_buffer.data() + have, bytes, size_t(count));
}

bool DimeReader::next(DimeRecord *record)
{
    const qsizetype avail = m_buffer.size() - m_pos;
    if (!m_decided) {
        if (avail < 1)
            return false;
        // The first byte settles the format for the whole answer. An XML text starting with '<'
        // (0x3C) has 7 in its upper five bits and is plain; 0x0E has 1 there and is DIME. A set
        // chunk bit also counts as plain here, but is an error in a later check.
        const auto b0 = std::uint8_t(m_buffer[m_pos]);
        m_plain = (b0 >> 3) != 1 || (b0 & 0x01);
        m_decided = true;
    }
    // Plain text is handed out by finish alone, and bytes after the last DIME record are ignored.
    if (m_plain || m_done)
        return false;
    if (avail < 12)
        return false;
    const char *p = m_buffer.constData() + m_pos;
    const auto b0 = std::uint8_t(p[0]);
    const auto b1 = std::uint8_t(p[1]);
    if ((b0 >> 3) != 1 || (b0 & 0x01))
        raise(E_UNEXPECTED, QStringLiteral("Invalid DIME attachment received."));
    if (b1 & 0x0F)
        raise(E_INVALIDARG, QStringLiteral("Option type in DIME not supported"));
    const std::uint32_t optLen = be(p + 2, 2);
    const std::uint32_t idLen = be(p + 4, 2);
    const std::uint32_t typeLen = be(p + 6, 2);
    const std::uint32_t dataLen = be(p + 8, 4);
    // Checked before the length is padded or waited for: a huge length would wrap in the rounding,
    // or make the reader buffer without end for a record that never completes.
    if (dataLen > kMaxDimeData)
        raise(E_INVALIDARG, QStringLiteral("Invalid DIME attachment received."));
    // Options are skipped with their padding.
    const qint64 total = 12 + qint64(padded(optLen)) + padded(idLen) + padded(typeLen) + padded(dataLen);
    // Neither the record nor the read position has been touched yet, so the same call can be
    // repeated after the next feed.
    if (avail < total)
        return false;
    qsizetype at = 12 + qsizetype(padded(optLen));
    record->mb = b0 & 0x04;
    record->me = b0 & 0x02;
    record->typeT = std::uint8_t(b1 >> 4);
    record->id = QByteArray(p + at, idLen);
    at += qsizetype(padded(idLen));
    record->type = QByteArray(p + at, typeLen);
    at += qsizetype(padded(typeLen));
    // Into the record's own buffer, whose memory serves the next record.
    record->data.resize(qsizetype(dataLen));
    if (dataLen)
        std::memcpy(record->data.data(), p + at, dataLen);
    m_pos += qsizetype(total);
    if (record->me)
        m_done = true;
    return true;
}

bool DimeReader::finish(DimeRecord *record)
{
    // Dresses the plain text as a single first-and-last record with the envelope's id and type, so
    // a caller can treat both kinds of answer alike. Afterwards the reader is no longer plain:
    // isPlain and plainText report nothing, and another finish returns false.
    if (m_plain) {
        record->mb = record->me = true;
        record->typeT = 2;
        record->id = kEnvelopeRecordId;
        record->type = kSoapEnvelopeNs;
        record->data = m_buffer;
        m_buffer.clear();
        m_pos = 0;
        m_plain = false;
        m_done = true;
        return true;
    }
    // Reached for DIME, and also when nothing was received or next was never called; without a
    // record marked as last, the answer counts as cut off.
    if (!m_done)
        raise(E_UNEXPECTED, QStringLiteral("Invalid DIME attachment received."));
    return false;
}

// ---------------------------------------------------------------------------
// Envelope

QString guidText(const Guid &guid) { return guid.toPlainString().toLower(); }

QByteArray newAttachmentId() { return "uuid:" + guidText(Guid::create()).toLatin1(); }

QByteArray buildEnvelope(const QString &message, const QList<QPair<QString, QString>> &parameters,
                         CHeaderHandler *headers)
{
    // The text is ASCII in practice; it is sent as UTF-8, as its
    // declaration says.
    QByteArray text;
    QXmlStreamWriter w(&text);
    w.writeProcessingInstruction(QStringLiteral("xml"),
                                 QStringLiteral("version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\""));
    w.writeStartElement(QStringLiteral("SOAP-ENV:Envelope"));
    w.writeAttribute(QStringLiteral("xmlns:SOAPSDK1"), QLatin1String(kXsdNs));
    w.writeAttribute(QStringLiteral("xmlns:SOAPSDK2"), QLatin1String(kXsiNs));
    w.writeAttribute(QStringLiteral("xmlns:SOAPSDK3"), QLatin1String(kSoapEncodingNs));
    w.writeAttribute(QStringLiteral("xmlns:SOAP-ENV"), QLatin1String(kSoapEnvelopeNs));
    QString headerName, headerNs;
    bool mustUnderstand = true;
    // The handler is asked for the children only after it has agreed to a header. A null handler,
    // or one that declines, leaves the header element out entirely.
    const bool withHeader = headers && headers->mbGetHeaderName(&headerName, &headerNs, &mustUnderstand);
    if (withHeader) {
        QList<QPair<QString, QString>> children;
        headers->mvWriteHeaders(&children);
        w.writeStartElement(QStringLiteral("SOAP-ENV:Header"));
        w.writeStartElement(QStringLiteral("SOAPSDK4:") + headerName);
        w.writeAttribute(QStringLiteral("xmlns:SOAPSDK4"), headerNs);
        w.writeAttribute(QStringLiteral("SOAP-ENV:mustUnderstand"),
                         mustUnderstand ? QStringLiteral("1") : QStringLiteral("0"));
        // The writer escapes markup characters in the values, so texts are passed in raw. The
        // names go out as given and must already be valid element names.
        for (const auto &[name, value] : children)
            w.writeTextElement(name, value);
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("SOAP-ENV:Body"));
    w.writeAttribute(QStringLiteral("SOAP-ENV:encodingStyle"), QLatin1String(kSoapEncodingNs));
    // The header element takes SOAPSDK4 when present, which moves the message element on to
    // SOAPSDK5. The prefix is bound on the message element itself, just below.
    const QString prefix = withHeader ? QStringLiteral("SOAPSDK5") : QStringLiteral("SOAPSDK4");
    w.writeStartElement(prefix + QLatin1Char(':') + message);
    w.writeAttribute(QStringLiteral("xmlns:") + prefix, QLatin1String(kMessageNs));
    for (const auto &[name, value] : parameters)
        w.writeTextElement(name, value);
    // Closes the message, body and envelope elements, which are still open at this point.
    w.writeEndDocument();
    return text.trimmed();
}

SoapAnswer parseEnvelope(const QByteArray &data, CHeaderHandler *headers)
{
    // The bytes up to the first NUL, decoded as the XML declaration says.
    const qsizetype nul = data.indexOf('\0');
    const QByteArray bytes = nul >= 0 ? data.left(nul) : data;
    // This decoded copy serves only as the second text of errors; the parser gets the raw bytes
    // and so can follow the encoding they declare.
    const QString text = QString::fromUtf8(bytes);
    QDomDocument doc;
    QString reason;
    // With namespace processing off, tag names keep their prefixes. The comparisons below rely on
    // this and match the literal SOAP-ENV prefix, not the namespace it is bound to.
    if (!doc.setContent(bytes, false, &reason)) {
        QString description = QStringLiteral("Invalid SOAP data.");
        if (!reason.isEmpty())
            description += QLatin1Char('\n') + reason;
        raiseWithDetails(E_INVALIDARG, description, text);
    }
    const QDomElement envelope = doc.documentElement();
    if (envelope.tagName() != QLatin1String("SOAP-ENV:Envelope"))
        raiseWithDetails(E_INVALIDARG, invalidServerResponse(), text);
    const QDomElement header = envelope.firstChildElement(QStringLiteral("SOAP-ENV:Header"));
    if (headers && !header.isNull()) {
        const QDomNode first = header.firstChild();
        if (first.isElement()) {
            const QDomElement element = first.toElement();
            bool handled = false;
            headers->mvReadHeaders(element, localNameOf(element.tagName()), namespaceOf(element), &handled);
            // An unhandled header is tolerated unless it is marked as mandatory. Without a handler
            // the header is not looked at, whatever its mark.
            if (!handled && element.attribute(QStringLiteral("SOAP-ENV:mustUnderstand")) == QLatin1String("1"))
                raiseWithDetails(E_INVALIDARG, invalidServerResponse(), text);
        }
    }
    const QDomElement body = envelope.firstChildElement(QStringLiteral("SOAP-ENV:Body"));
    // The first element in the body is the message; a missing body and an empty one end in the
    // same error.
    const QDomElement message = body.isNull() ? QDomElement() : body.firstChildElement();
    if (message.isNull())
        raiseWithDetails(E_INVALIDARG, invalidServerResponse(), text);
    SoapAnswer answer;
    answer.name = localNameOf(message.tagName());
    // Order and duplicates are kept, and so is a prefix in a parameter's name, unlike in the
    // message name. Text of nested elements is joined into the value.
    for (QDomElement p = message.firstChildElement(); !p.isNull(); p = p.nextSiblingElement())
        answer.parameters.append({p.tagName(), p.text()});
    return answer;
}

QString SoapAnswer::parameter(const QString &name) const
{
    // The first match wins among duplicates. A parameter that is present but empty gives an empty
    // text, not an error.
    for (const auto &[key, value] : parameters) {
        if (key == name)
            return value;
    }
    raise(E_INVALIDARG, QStringLiteral("Tried to get non existing SOAP parameter."));
}

// ---------------------------------------------------------------------------
// Packing

QByteArray packPayload(const QByteArray &bytes, bool pack)
{
    QByteArray out;
    if (!pack) {
        out.reserve(bytes.size() + 1);
        out.append('\0');
        out.append(bytes);
        return out;
    }
    const uLong n = uLong(bytes.size());
    // zlib needs room for the worst case up front. The call then replaces this value with the size
    // really used, and the second resize cuts the buffer to it.
    uLongf packed = compressBound(n);
    out.resize(qsizetype(9 + packed));
    out[0] = '\1';
    const int rc = compress(reinterpret_cast<Bytef *>(out.data() + 9), &packed,
                            reinterpret_cast<const Bytef *>(bytes.constData()), n);
    if (rc != Z_OK)
        raise(rc == Z_MEM_ERROR ? E_OUTOFMEMORY : E_FAIL, QStringLiteral("Failed to pack the request."));
    out.resize(qsizetype(9 + packed));
    // These two sizes are little-endian, unlike the DIME lengths: 300 is stored as 2C 01 00 00.
    // The flag byte and both sizes make up the 9 bytes before the stream.
    for (int i = 0; i < 4; ++i) {
        out[1 + i] = char((std::uint32_t(n) >> (8 * i)) & 0xFF);
        out[5 + i] = char((std::uint32_t(packed) >> (8 * i)) & 0xFF);
    }
    return out;
}

QByteArray unpackPayload(const QByteArray &payload)
{
    const QString bad = QStringLiteral("An invalid packed reply was returned.");
    if (payload.isEmpty())
        return QByteArray();
    if (payload[0] == '\0')
        return payload.mid(1);
    if (payload[0] != '\1' || payload.size() < 9)
        raise(E_INVALIDARG, bad);
    std::uint32_t unpacked = 0, packed = 0;
    for (int i = 3; i >= 0; --i) {
        unpacked = (unpacked << 8) | std::uint8_t(payload[1 + i]);
        packed = (packed << 8) | std::uint8_t(payload[5 + i]);
    }
    // Both announced sizes are checked before use: the first bounds the allocation, the second
    // keeps zlib from reading past the payload. Bytes beyond the packed size are ignored.
    if (unpacked > kMaxUnpackedPayload || qint64(packed) > payload.size() - 9)
        raise(E_INVALIDARG, bad);
    QByteArray out(qsizetype(unpacked), Qt::Uninitialized);
    uLongf size = unpacked;
    const int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                              reinterpret_cast<const Bytef *>(payload.constData() + 9), packed);
    // The size goes in as the room available and comes back as the bytes written, so a stream that
    // unpacks to less than announced is refused as well.
    if (rc != Z_OK || size != unpacked)
        raise(E_INVALIDARG, bad);
    return out;
}

} // namespace hs::lathewire
