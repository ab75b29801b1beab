// Asks for a transfer ticket from inside a separately linked library.
#include "platform/asticket.h"

#include <QByteArray>

// Returns the id's length in UTF-8 bytes, or -1 when no ticket is issued or the buffer is too
// small.
extern "C" __attribute__((visibility("default"))) int hsTicketPeerFind(const char *server, unsigned port,
                                                                       const char *vault, char *out, int size)
{
    ASTickets::Ticket ticket;
    if (ASTickets::issue(QString::fromUtf8(server), port, QString::fromUtf8(vault), ticket) < 0)
        return -1;
    const QByteArray id = ticket.id.toUtf8();
    // Equal is too small as well: qstrcpy also writes a closing zero.
    if (size <= id.size())
        return -1;
    qstrcpy(out, id.constData());
    return int(id.size());
}
