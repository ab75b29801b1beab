/*
 * Decodes one text of a log record in the encoding that the top bit of its byte-count field
 * selects.
 */
#include "shared/adminbase/logfilesrc.h"

#include "platform/text.h"

#include <QtEndian>

QString LogRecord::text(Text which) const
{
    const std::uint32_t field = textField(which);
    const std::uint32_t bytes = field & ~kWideFlag;
    const char *data = textData(which);
    if (!(field & kWideFlag))
        return hs::fromCp1252(data, qsizetype(bytes));
    // Halving drops an odd last byte: 7 bytes give 3 units.
    const qsizetype units = qsizetype(bytes / 2);
    if (units == 0)
        return QString();
    QString out(units, Qt::Uninitialized);
    qFromLittleEndian<quint16>(data, units, out.data());
    return out;
}
