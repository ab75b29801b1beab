/*
 * Translates error numbers between errno, getaddrinfo() results and Windows Sockets codes, and
 * supplies names and texts for them. The switch in wsaErrorFromErrno() serves both directions:
 * errnoFromWsaError() finds the way back by running candidates through it, so a case added there
 * also reaches the reverse lookup and systemErrorText(). The functions keep no state and never
 * read errno themselves; callers pass the value in.
 */
#include "platform/errno_map.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace hs {

int wsaErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ, since duplicate case labels do not compile; on
    // Linux they are the same number.
    case EWOULDBLOCK:
#endif
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
        return WSAECONNRESET;
    // Lack of memory shares the code for missing buffers, so the way back cannot tell the two
    // apart.
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return WSAETOOMANYREFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        // Windows Sockets numbers match no case on Linux, so an already converted value also comes
        // through unchanged.
        return err;
    }
}

int wsaErrorFromGai(int gaiError, int err)
{
    switch (gaiError) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
#ifdef EAI_NODATA
    // Not every C library or build mode declares this code and the next; without them such results
    // reach the default.
    case EAI_NODATA:
        return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
#endif
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE:
        return WSATYPE_NOT_FOUND;
    case EAI_MEMORY:
        return WSAENOBUFS;
    // err matters only here, and must be the errno saved right after getaddrinfo(), before another
    // call changes it.
    case EAI_SYSTEM:
        return wsaErrorFromErrno(err);
    default:
        // Unlike the errno mapping, an unlisted result does not pass through: resolver codes have
        // their own numbering and would be misread as another kind of error.
        return WSANO_RECOVERY;
    }
}

} // namespace hs

namespace hs {

// The result points to a string literal, so callers must not free it. A raw errno value that
// wsaErrorFromErrno() passed through gives "".
const char *wsaErrorName(int wsaError)
{
    struct Row
    {
        int code;
        const char *name;
    };
    static constexpr Row rows[] = {
        {WSAEINTR, "WSAEINTR"},
        {WSAEBADF, "WSAEBADF"},
        {WSAEACCES, "WSAEACCES"},
        {WSAEFAULT, "WSAEFAULT"},
        {WSAEINVAL, "WSAEINVAL"},
        {WSAEMFILE, "WSAEMFILE"},
        {WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
        {WSAEINPROGRESS, "WSAEINPROGRESS"},
        {WSAEALREADY, "WSAEALREADY"},
        {WSAENOTSOCK, "WSAENOTSOCK"},
        {WSAEDESTADDRREQ, "WSAEDESTADDRREQ"},
        {WSAEMSGSIZE, "WSAEMSGSIZE"},
        {WSAEPROTOTYPE, "WSAEPROTOTYPE"},
        {WSAENOPROTOOPT, "WSAENOPROTOOPT"},
        {WSAEPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
        {WSAESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
        {WSAEOPNOTSUPP, "WSAEOPNOTSUPP"},
        {WSAEPFNOSUPPORT, "WSAEPFNOSUPPORT"},
        {WSAEAFNOSUPPORT, "WSAEAFNOSUPPORT"},
        {WSAEADDRINUSE, "WSAEADDRINUSE"},
        {WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
        {WSAENETDOWN, "WSAENETDOWN"},
        {WSAENETUNREACH, "WSAENETUNREACH"},
        {WSAENETRESET, "WSAENETRESET"},
        {WSAECONNABORTED, "WSAECONNABORTED"},
        {WSAECONNRESET, "WSAECONNRESET"},
        {WSAENOBUFS, "WSAENOBUFS"},
        {WSAEISCONN, "WSAEISCONN"},
        {WSAENOTCONN, "WSAENOTCONN"},
        {WSAESHUTDOWN, "WSAESHUTDOWN"},
        {WSAETOOMANYREFS, "WSAETOOMANYREFS"},
        {WSAETIMEDOUT, "WSAETIMEDOUT"},
        {WSAECONNREFUSED, "WSAECONNREFUSED"},
        {WSAELOOP, "WSAELOOP"},
        {WSAENAMETOOLONG, "WSAENAMETOOLONG"},
        {WSAEHOSTDOWN, "WSAEHOSTDOWN"},
        {WSAEHOSTUNREACH, "WSAEHOSTUNREACH"},
        {WSATYPE_NOT_FOUND, "WSATYPE_NOT_FOUND"},
        {WSAHOST_NOT_FOUND, "WSAHOST_NOT_FOUND"},
        {WSATRY_AGAIN, "WSATRY_AGAIN"},
        {WSANO_RECOVERY, "WSANO_RECOVERY"},
        {WSANO_DATA, "WSANO_DATA"},
    };
    for (const Row &r : rows) {
        if (r.code == wsaError)
            return r.name;
    }
    return "";
}

} // namespace hs

namespace hs {

int errnoFromWsaError(int wsaError)
{
    if (wsaError == 0)
        return 0;
    // The mapping is many-to-one; the first errno value that maps to the
    // number is the system's usual name for it (EACCES before EPERM).
    static constexpr int kPreferred[] = {EACCES, EAGAIN, EMFILE, ESHUTDOWN};
    // Tried first because the scan below goes upward and could meet the less usual value: on Linux
    // EPERM is 1 and EACCES 13, so WSAEACCES would come back as EPERM.
    for (int err : kPreferred) {
        if (wsaErrorFromErrno(err) == wsaError)
            return err;
    }
    for (int err = 1; err < 256; ++err) {
        // The second test drops values the switch merely passes through: EIO (5) maps to 5, so an
        // input of 5 gives 0. WSAECONNREFUSED (10061) is met at 111 on Linux and gives
        // ECONNREFUSED.
        if (wsaErrorFromErrno(err) == wsaError && wsaErrorFromErrno(err) != err)
            return err;
    }
    // Resolver codes such as WSAHOST_NOT_FOUND (11001) end here, as no errno maps to them.
    return 0;
}

const char *systemErrorText(int wsaError)
{
    const int err = errnoFromWsaError(wsaError);
    if (err == 0)
        return "";
    // The thread-safe English text of the C library.
    const char *text = ::strerrordesc_np(err);
    // strerrordesc_np() returns null for a number it does not know; callers get "" instead.
    return text ? text : "";
}

} // namespace hs
