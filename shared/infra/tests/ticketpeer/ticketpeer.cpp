// Looks a session ticket up from inside a separately linked library.
#include "platform/asticket.h"

#include <QByteArray>

extern "C" __attribute__((visibility("default"))) int hsTicketPeerFind(const char *server, unsigned port,
                                                                       const char *vault, char *out, int size)
{
    const QByteArray ticket = ASTickets::find(QString::fromUtf8(server), port, QString::fromUtf8(vault)).toUtf8();
    if (size <= ticket.size())
        return -1;
    qstrcpy(out, ticket.constData());
    return int(ticket.size());
}
