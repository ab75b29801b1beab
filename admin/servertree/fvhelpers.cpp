/*
 * Joins and splits string lists and turns host names into dotted IPv4 addresses. The two splitters
 * add to the list they are given without clearing it. gbResolveHostName wraps gbResolveHostAddress
 * for callers that need no error code.
 */
#include "admin/servertree/fvhelpers.h"

#include "platform/errno_map.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

// Each item gets a closing separator, so a and b joined with ; give "a;b;". gvSplitString reads
// that back as the same two items.
QString goJoinStrings(const QStringList &list, QChar separator)
{
    QString out;
    for (const QString &s : list) {
        out += s;
        out += separator;
    }
    return out;
}

// A closing separator adds no empty entry, but "a;;b" gives a, an empty one and b.
void gvSplitString(const QString &text, QChar separator, QStringList &list)
{
    if (text.isEmpty())
        return;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf(separator, start);
        if (end < 0) {
            list.append(text.mid(start));
            return;
        }
        list.append(text.mid(start, end - start));
        start = end + 1;
    }
}

void gvSplitAnswerList(const QString &answer, QStringList &list)
{
    // The answer with a closing backslash; while more than that backslash
    // remains, the part before the next backslash is one entry.
    const QString text = answer + QLatin1Char('\\');
    qsizetype start = 0;
    while (text.size() - start > 1) {
        const qsizetype end = text.indexOf(QLatin1Char('\\'), start);
        list.append(text.mid(start, end - start));
        start = end + 1;
    }
}

bool gbResolveHostAddress(const QByteArray &host, QString &address, int &error)
{
    error = 0;
    // Null input fails with error still 0, unlike a failed look-up.
    if (host.isNull())
        return false;
    in_addr parsed {};
    // A dotted address is taken as it is, without a look-up.
    if (::inet_pton(AF_INET, host.constData(), &parsed) == 1) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &parsed, text, sizeof text);
        address = QString::fromLatin1(text);
        return true;
    }
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        error = hs::wsaErrorFromGai(rc, errno);
        if (found)
            ::freeaddrinfo(found);
        return false;
    }
    const auto *in = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    // The address is in network order, so b[0] is the first number: bytes 10, 0, 0, 7 give
    // 10.0.0.7.
    const auto *b = reinterpret_cast<const unsigned char *>(&in->sin_addr);
    address = QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    ::freeaddrinfo(found);
    return true;
}

bool gbResolveHostName(const QString &host, QString &address)
{
    int error = 0;
    QString resolved;
    const bool ok = gbResolveHostAddress(host.toLocal8Bit(), resolved, error);
    // Clears address on failure, where gbResolveHostAddress leaves it untouched.
    address = ok ? resolved : QString();
    return ok;
}
