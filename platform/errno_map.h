#pragma once
// Windows Sockets error numbers, as the socket layer reports them, and the
// mapping from the POSIX errno values (and resolver errors) of this system.

namespace hs {

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSATYPE_NOT_FOUND = 10109;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// The Windows Sockets number for a POSIX errno value (EAGAIN/EWOULDBLOCK
// give WSAEWOULDBLOCK, EPIPE gives WSAESHUTDOWN as a send after shutdown
// does there, ETIMEDOUT WSAETIMEDOUT ...). 0 stays 0. A value without a
// counterpart is returned unchanged, so it still shows in logs.
int wsaErrorFromErrno(int err);

// The Windows Sockets number for a getaddrinfo() result (EAI_NONAME gives
// WSAHOST_NOT_FOUND, EAI_AGAIN WSATRY_AGAIN, EAI_NODATA WSANO_DATA ...);
// EAI_SYSTEM maps the errno value given.
int wsaErrorFromGai(int gaiError, int err);

// The symbolic name of a Windows Sockets number ("" when unknown).
const char *wsaErrorName(int wsaError);

// The POSIX errno value a Windows Sockets number stands for (0 when none),
// and this system's own text for it ("Address already in use"); empty when
// the number came from no system error. Messages for the user of this
// system take that text; the Windows Sockets number stays for the details.
int errnoFromWsaError(int wsaError);
const char *systemErrorText(int wsaError);

} // namespace hs
