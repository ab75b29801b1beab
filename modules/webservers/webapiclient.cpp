/*
 * Talks to the configuration endpoints of a web API server through libcurl and turns the answers
 * into values and HttpResult outcomes. The public calls build a path, header text and sometimes a
 * body, and end in moRequest, which fills an Exchange, has a worker thread run Exchange::perform
 * and then sorts what came back. perform must open the library before curlLib is used, since
 * curlLib dereferences the pointer it gets. Vault lists pass through a temporary file into
 * moReadVaults, while short answers come back as text through moGet. The two time-outs are
 * process-wide and apply to every client.
 */
#include "modules/webservers/webapiclient.h"

#include "modules/webservers/nhcommon.h"

#include "outside/lazyload/curlapi.h"

#include "shared/infra/jsonwriter.h"
#include "shared/ui/waitcursor.h"

#include "platform/text.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>

namespace netharbor {

namespace {

// Set by mvSetTimeouts and read on the worker thread, hence atomic. perform loads them once for
// each request, so a change reaches requests started later, not one already running.
std::atomic<int> g_connectMs {10000};
std::atomic<int> g_totalMs {60000};

// The largest answer kept (as the web connection keeps its plain answers),
// and how much of an error answer goes into the message.
constexpr qsizetype kMaxAnswer = 4 << 20;
constexpr qsizetype kMaxErrorText = 4 << 10;

// The web client library; opened by the first request, which every later
// call here follows.
const hs::lazyload::CurlApi &curlLib() { return *hs::lazyload::curlApi(); }

// The version line GET requests of plain-text answers carry.
const QString kVersionLine = QStringLiteral("Version: 34.2");

// The decimal digits a port text starts with, as the runtime's text-to-int
// conversion reads it (0 when there are none).
long portNumber(const QString &port)
{
    const QString t = port.trimmed();
    qsizetype i = 0;
    while (i < t.size() && t.at(i).isDigit())
        ++i;
    // Only the digits before the first other character count: " 8080/x" gives 8080, and a text
    // that starts with no digit leaves an empty string, which toLong turns into 0.
    return t.left(i).toLong();
}

// Header text is split into lines at LF and CR LF; empty lines are dropped.
curl_slist *headerList(const QString &text)
{
    // The caller owns the list and frees it after the transfer. "Content-Type: text\r\nVersion:
    // 34.2" gives two entries; blank text gives a null list.
    curl_slist *list = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // curl_slist_append copies the string, so the temporary UTF-8 bytes may go away when this
        // statement ends.
        list = curlLib().curl_slist_append(list, line.toUtf8().constData());
    }
    return list;
}

// One request as the worker thread performs it: the inputs, then what came
// back. Only the worker touches it until the request has ended.
struct Exchange
{
    QByteArray method;
    QByteArray url;
    QString headers;
    bool hasBody = false;
    QByteArray body;

    // Stays false both when the library cannot be opened and when no handle can be made. It has to
    // be tested before rc, which starts as CURLE_OK and would look like a success.
    bool initialised = false;
    int rc = CURLE_OK;
    long status = 0;
    QByteArray received;
    bool tooLarge = false; // a success answer beyond kMaxAnswer
    bool errorCut = false; // an error answer cut at kMaxErrorText
    char errorText[CURL_ERROR_SIZE] = {0};
    // Set only while perform runs, so that onWrite can ask the handle for the status of the answer
    // being received.
    void *curl = nullptr;
    QString loadError; // why the web client library could not be opened

    // Called by libcurl for each piece of the body. Returning a count other than the one offered
    // makes libcurl stop with a write error, which is how both limits end a transfer early; the
    // flags tell moRequest why.
    static size_t onWrite(char *data, size_t size, size_t count, void *user)
    {
        auto *x = static_cast<Exchange *>(user);
        const auto n = qsizetype(size * count);
        long status = 0;
        // The member status is filled only after the transfer, so the current status has to come
        // from the handle here. It decides which of the two limits applies.
        curlLib().curl_easy_getinfo(static_cast<CURL *>(x->curl), CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            // Only the start of an error text is shown: stop reading there.
            const qsizetype room = kMaxErrorText - x->received.size();
            // With 4000 of the 4096 bytes used, room is 96: a piece of 96 bytes still fits whole,
            // while one of 97 is cut to 96 and sets errorCut.
            if (n > room) {
                x->received.append(data, room);
                x->errorCut = true;
                return 0;
            }
            x->received.append(data, n);
            return size_t(n);
        }
        if (x->received.size() + n > kMaxAnswer) {
            x->tooLarge = true;
            return 0;
        }
        x->received.append(data, n);
        return size_t(n);
    }

    static int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // A non-zero result makes libcurl give up with CURLE_ABORTED_BY_CALLBACK, which moRequest
        // reports as a cancel rather than as a failure.
        return static_cast<const std::atomic<bool> *>(user)->load() ? 1 : 0;
    }

    void perform(const std::atomic<bool> &cancel)
    {
        if (!hs::lazyload::curlApi(&loadError))
            return;
        CURL *c = curlLib().curl_easy_init();
        if (!c)
            return;
        initialised = true;
        curl = c;
        curl_slist *list = headerList(headers);
        // An "Expect:" entry without a value removes the header libcurl may add by itself to
        // requests with a body, so the body is sent without waiting for an interim answer.
        if (hasBody)
            list = curlLib().curl_slist_append(list, "Expect:");
        curlLib().curl_easy_setopt(c, CURLOPT_URL, url.constData());
        // The transfer runs on a worker thread, where libcurl must not use signals for its
        // time-outs.
        curlLib().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curlLib().curl_easy_setopt(c, CURLOPT_USERAGENT, "Helmstead");
        curlLib().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed: a 302 comes back as a status other than 200 and ends as an
        // error with its text.
        curlLib().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curlLib().curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curlLib().curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curlLib().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectMs.load()));
        curlLib().curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(g_totalMs.load()));
        // Sets just the method word. Whether a body is sent is decided below: CURLOPT_POSTFIELDS
        // adds one, and a DELETE without a body keeps libcurl's body-less default.
        curlLib().curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        curlLib().curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
        curlLib().curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::onWrite);
        curlLib().curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        curlLib().curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
        curlLib().curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancel);
        // libcurl calls the progress function only when this option is 0; left at its default,
        // Cancel would have no effect.
        curlLib().curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curlLib().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
        if (method == "GET")
            curlLib().curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        if (hasBody) {
            // libcurl keeps this pointer instead of copying the bytes, so body must stay unchanged
            // until the transfer is over. The explicit size keeps libcurl from measuring the text
            // up to its first zero byte.
            curlLib().curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
            curlLib().curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        }
        rc = curlLib().curl_easy_perform(c);
        curlLib().curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // libcurl reads the header list during the transfer without copying it, so the list is
        // freed only now.
        curlLib().curl_slist_free_all(list);
        curlLib().curl_easy_cleanup(c);
        curl = nullptr;
    }
};

int toInt(const QString &text)
{
    // The leading number, as the runtime's text-to-int conversion reads it.
    const QString t = text.trimmed();
    // A single sign is stepped over before the digits: "-12abc" gives -12, while "abc" and a
    // number beyond the int range give 0.
    qsizetype i = (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) ? 1 : 0;
    while (i < t.size() && t.at(i).isDigit())
        ++i;
    return t.left(i).toInt();
}

HttpResult ok() { return {true, QString()}; }
HttpResult failure(const QString &message) { return {false, message}; }
HttpResult cancelled() { return {false, text(200, QStringLiteral("The request was cancelled.")), true}; }

} // namespace

void WebAPIClient::mvSetTimeouts(int connectMs, int totalMs)
{
    g_connectMs = connectMs;
    g_totalMs = totalMs;
}

QString WebAPIClient::moEncodeName(const QString &name)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : name.toUtf8()) {
        // Plain char may be signed; without the cast a byte such as 0xC3 would be negative and
        // could not serve as an index into hex. 0xC3 gives "%C3" (12 and 3), a blank gives "%20".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_' || b == '~') {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

QString WebAPIClient::moVaultJson(const VaultRegInfo &v)
{
    // A database server written with a doubled backslash before its
    // instance name means the same as one written with a single one.
    QString server = v.DatabaseServer;
    // The backslash kept here is still escaped by the JSON writer, so the collapsing has to come
    // before the text is handed over.
    server.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    CJsonStringUtils json;
    json.mvBeginObject();
    json.mvAddJsonStringProperty(QStringLiteral("Name"), v.Name, false);
    json.mvAddJsonStringProperty(QStringLiteral("DatabaseName"), v.DatabaseName, false);
    json.mvAddJsonStringProperty(QStringLiteral("ArchiveServer"), v.ArchiveServer, false);
    json.mvAddIntProperty(QStringLiteral("ArchiveServerPort"), qint64(v.ArchiveServerPort), false);
    json.mvAddJsonStringProperty(QStringLiteral("DatabaseServer"), server, false);
    json.mvAddIntProperty(QStringLiteral("CommandTimeOut"), v.CommandTimeOut, false);
    // The last argument is true for the final property alone; a property added after this one has
    // to take it over.
    json.mvAddIntProperty(QStringLiteral("IndexingUserId"), v.IndexingUserId, true);
    json.mvCloseObject();
    return json.text();
}

HttpResult WebAPIClient::moRequest(const char *method, const QString &path, const QString &headerText,
                                   const QByteArray *body, QByteArray *answer, QFile *sink) const
{
    // A client made by the default constructor has neither host nor port and stops here, before a
    // thread is started.
    if (m_host.isEmpty() || m_port.isEmpty())
        return failure(text(51, QStringLiteral("Could not open a connection to the specified server.")));
    WaitCursor wait;
    Exchange x;
    x.method = method;
    // All four texts go into one arg call, which replaces the markers in a single pass. Chained
    // calls could take the "%20" of an encoded vault name in the path for another marker. The path
    // carries no leading slash, as the pattern supplies it.
    x.url = QStringLiteral("%1://%2:%3/%4")
                .arg(m_secure ? QStringLiteral("https") : QStringLiteral("http"), m_host,
                     QString::number(portNumber(m_port)), path)
                .toUtf8();
    x.headers = headerText;
    if (body) {
        x.hasBody = true;
        x.body = *body;
    }
    // The lambda holds x by reference, which relies on this call returning only once the worker
    // has finished with it.
    gvRunOffUiThread([&x](const std::atomic<bool> &cancel) { x.perform(cancel); });
    if (!x.initialised) {
        QString message = text(51, QStringLiteral("Could not open a connection to the specified server."));
        if (!x.loadError.isEmpty())
            message += QLatin1Char('\n') + x.loadError;
        return failure(message);
    }
    if (x.rc == CURLE_ABORTED_BY_CALLBACK)
        return cancelled();
    // This must precede the test of rc: stopping an oversized answer also leaves a write error
    // there, and the user would get a general connection message instead.
    if (x.tooLarge)
        return failure(
            text(201, QStringLiteral("The answer of the server is larger than %1 MiB.")).arg(kMaxAnswer >> 20));
    // An error status whose text was cut short ended the transfer on purpose.
    if (x.rc != CURLE_OK && !(x.errorCut && x.status != 200)) {
        // libcurl may leave the error buffer empty; the general text for the code then stands in.
        const QString reason = x.errorText[0] ? QString::fromLocal8Bit(x.errorText)
                                              : QString::fromLatin1(curlLib().curl_easy_strerror(CURLcode(x.rc)));
        return failure(text(50, QStringLiteral("Could not connect to the specified endpoint.")) + QLatin1Char('\n')
                       + reason);
    }
    if (x.status != 200) {
        QString format = text(49, QStringLiteral("Request returned an error (%lu)\n%s"));
        QString shown = hs::fromCp1252(x.received);
        if (x.errorCut)
            shown += QStringLiteral("...");
        format.replace(QLatin1String("%lu"), QString::number(x.status));
        // The server's text goes in last, so a "%lu" that happens to occur in it is shown as it
        // is.
        format.replace(QLatin1String("%s"), shown);
        return failure(format);
    }
    if (sink) {
        // The sink is reached only on status 200, so it stays empty after any error. A short write
        // counts as a failure, since a truncated document could not be read back.
        if (sink->write(x.received) != x.received.size())
            return failure(QStringLiteral("Could not open XML file for writing"));
        sink->flush();
    } else if (answer) {
        *answer = x.received;
    }
    return ok();
}

// Adds the version line to the given headers and decodes the bytes as UTF-8. answer is left alone
// on failure.
HttpResult WebAPIClient::moGet(const QString &path, const QString &headerText, QString &answer) const
{
    QByteArray bytes;
    const HttpResult r =
        moRequest("GET", path, headerText + QStringLiteral("\r\n") + kVersionLine, nullptr, &bytes, nullptr);
    if (r.success)
        answer = QString::fromUtf8(bytes);
    return r;
}

HttpResult WebAPIClient::moGetVaultList(const QString &path, const QString &headerText,
                                        QList<VaultRegInfo> &vaults) const
{
    // The answer goes to a temporary file, removed on every path.
    QTemporaryFile file;
    file.setFileTemplate(QDir::tempPath() + QStringLiteral("/netharbor-XXXXXX.xml"));
    if (!file.open())
        return failure(text(48, QStringLiteral("Error creating XML file")));
    HttpResult r = moRequest("GET", path, headerText, nullptr, nullptr, &file);
    if (!r.success)
        return r;
    // Writing left the position at the end of the file; without going back, readAll would return
    // nothing.
    file.seek(0);
    return moReadVaultsFile(file, vaults);
}

HttpResult WebAPIClient::moReadVaultsFile(QFile &file, QList<VaultRegInfo> &vaults)
{
    return moReadVaults(file.readAll(), vaults);
}

HttpResult WebAPIClient::moReadVaults(const QByteArray &xml, QList<VaultRegInfo> &vaults)
{
    // Cleared before parsing, so a malformed document yields an empty list rather than stale
    // records.
    vaults.clear();
    QDomDocument doc;
    if (!doc.setContent(xml))
        return failure(QStringLiteral("Encountered an improper argument"));
    const QDomElement root = doc.documentElement();
    if (root.isNull())
        return failure(QStringLiteral("Encountered an improper argument"));
    // One pass for each kind fixes the order of the result: a VaultProperties2 element followed by
    // a VaultProperties element gives the second one first.
    for (const QString &kind : {QStringLiteral("VaultProperties"), QStringLiteral("VaultProperties2")}) {
        for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling()) {
            if (!n.isElement() || n.nodeName().compare(kind, Qt::CaseInsensitive) != 0)
                continue;
            VaultRegInfo v;
            for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling()) {
                if (!c.isElement())
                    continue;
                // Names are lower-cased once, so the literals compared below must be lower case. A
                // child that is absent leaves its field empty or 0.
                const QString name = c.nodeName().toLower();
                const QString value = c.toElement().text();
                if (name == QLatin1String("name"))
                    v.Name = value;
                else if (name == QLatin1String("databasename"))
                    v.DatabaseName = value;
                else if (name == QLatin1String("archiveserver"))
                    v.ArchiveServer = value;
                else if (name == QLatin1String("databaseserver"))
                    v.DatabaseServer = value;
                else if (name == QLatin1String("archiveserverport"))
                    v.ArchiveServerPort = std::uint32_t(toInt(value));
                else if (name == QLatin1String("commandtimeout"))
                    v.CommandTimeOut = toInt(value);
                else if (name == QLatin1String("indexinguserid"))
                    v.IndexingUserId = toInt(value);
            }
            vaults.append(v);
        }
    }
    return ok();
}

HttpResult WebAPIClient::moGetVaults(QList<VaultRegInfo> &vaults) const
{
    // moReadVaults clears the list it is given, so a local one is used and the caller keeps the
    // old list when the request fails.
    QList<VaultRegInfo> read;
    HttpResult r = moGetVaultList(QStringLiteral("api/configuration/vaults"),
                                  QStringLiteral("Content-Type: application/xml\nversion: 331"), read);
    if (r.success)
        vaults = read;
    return r;
}

HttpResult WebAPIClient::moGetVault(const QString &name, VaultRegInfo &vault) const
{
    QList<VaultRegInfo> read;
    HttpResult r = moGetVaultList(QStringLiteral("api/configuration/vaults?vaultname=") + moEncodeName(name),
                                  QStringLiteral("Content-Type: application/xml"), read);
    // An empty list still counts as success. Callers tell a missing vault by the record they
    // passed in being unchanged.
    if (r.success && !read.isEmpty())
        vault = read.first();
    return r;
}

HttpResult WebAPIClient::moAddVault(const VaultRegInfo &vault) const
{
    const QByteArray body = moVaultJson(vault).toUtf8();
    return moRequest("POST", QStringLiteral("api/configuration/vaults"),
                     QStringLiteral("Content-Type: application/json"), &body, nullptr, nullptr);
}

HttpResult WebAPIClient::moRemoveVault(const QString &name) const
{
    return moRequest("DELETE", QStringLiteral("api/configuration/vaults/") + moEncodeName(name),
                     QStringLiteral("Content-Type: application/json"), nullptr, nullptr, nullptr);
}

HttpResult WebAPIClient::moGetFileServerRoot(QString &path) const
{
    QString answer;
    HttpResult r =
        moGet(QStringLiteral("api/configuration/fileServerRoot"), QStringLiteral("Content-Type: text"), answer);
    if (r.success)
        path = moReadFileServerRoot(answer);
    return r;
}

QString WebAPIClient::moReadFileServerRoot(QString answer)
{
    // Turns "C:\\Data\\Root" with its quotes into C:\Data\Root. Replacement does not overlap, so
    // the four backslashes that start a quoted network path become two.
    answer.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    answer.remove(QLatin1Char('"'));
    return answer;
}

int WebAPIClient::miReadIndexingUser(QString answer) { return toInt(answer.remove(QLatin1Char('"'))); }

HttpResult WebAPIClient::moSetFileServerRoot(const QString &path) const
{
    QString doubled = path;
    // The reverse of moReadFileServerRoot: each backslash is doubled and the whole put in quotes,
    // which forms the JSON string the body consists of.
    doubled.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    const QByteArray body = (QLatin1Char('"') + doubled + QLatin1Char('"')).toUtf8();
    return moRequest("POST", QStringLiteral("api/configuration/fileserverroot"),
                     QStringLiteral("Content-Type: application/json"), &body, nullptr, nullptr);
}

HttpResult WebAPIClient::moGetIndexingUser(const QString &name, int &userId) const
{
    QString answer;
    HttpResult r = moGet(QStringLiteral("api/%1/configuration/indexinguser").arg(moEncodeName(name)),
                         QStringLiteral("Content-Type: text"), answer);
    if (r.success)
        userId = miReadIndexingUser(answer);
    return r;
}

HttpResult WebAPIClient::moSetIndexingUser(const QString &name, int userId) const
{
    // The body is the bare number, for example 7, which is a complete JSON value without quotes.
    const QByteArray body = QByteArray::number(userId);
    return moRequest("POST", QStringLiteral("api/%1/configuration/indexinguser").arg(moEncodeName(name)),
                     QStringLiteral("Content-Type: application/json"), &body, nullptr, nullptr);
}

} // namespace netharbor
