/*
 * Builds and sends the mail that tells people a task instance has ended. composeTaskMail turns the
 * task's users, groups and launcher into a list of distinct addresses and fills in the subject and
 * text. sendTaskMail turns that TaskMail into a message and hands it to the SMTP server through
 * libcurl. The two share no state, so the task runner can keep a composed mail and send the same
 * one again later. Sending blocks the calling thread until the transfer ends or times out.
 */
#include "outside/vaultkeeper/vktasknotify.h"

#include "outside/lazyload/curlapi.h"
#include "outside/querion/spmessage.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"

#include "platform/hresult_codes.h"
#include "platform/lst.h"
#include "platform/protect.h"

#include <QByteArray>
#include <QLocale>
#include <QSet>

#include <cstring>

namespace vk {

namespace {

// Empty addresses are dropped here, so callers may pass the result of a failed lookup unchecked.
// Addresses that differ only in case count as one, and the spelling added first is kept.
void addAddress(QStringList &to, QSet<QString> &seen, const QString &address)
{
    const QString a = address.trimmed();
    if (!a.isEmpty() && !seen.contains(a.toCaseFolded())) {
        seen.insert(a.toCaseFolded());
        to.append(a);
    }
}

// Header texts go out as encoded words when they are not plain ASCII, and
// never with a line break of their own.
QByteArray headerText(const QString &text)
{
    // A line break inside the text would start a new header line. Each CR and LF becomes a space
    // of its own, so "a\r\nb" turns into "a", two spaces and "b".
    QString flat = text;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    bool ascii = true;
    for (QChar c : flat)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        return flat.toLatin1();
    // The whole text becomes one encoded word, its plain characters included: "é" is C3 A9 in
    // UTF-8 and goes out as "=?UTF-8?B?w6k=?=".
    return "=?UTF-8?B?" + flat.toUtf8().toBase64() + "?=";
}

// An address that goes into the SMTP dialogue: no line breaks or angle
// brackets, which would change the commands.
bool safeAddress(const QString &address)
{
    return !address.isEmpty() && !address.contains(u'\r') && !address.contains(u'\n') && !address.contains(u'<')
        && !address.contains(u'>');
}

struct Upload
{
    QByteArray data;
    qsizetype offset = 0;
};

// libcurl calls this repeatedly for the next piece of the message. The offset never passes the
// data's size, so the subtraction cannot wrap; once all is read it returns 0, which libcurl takes
// as the end of the mail.
size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    const size_t room = size * count;
    const size_t left = size_t(u->data.size() - u->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, u->data.constData() + u->offset, n);
    u->offset += qsizetype(n);
    return n;
}

} // namespace

TaskMail composeTaskMail(SpMgr &mgr, const TaskInfo &task, const TaskInstanceEx &instance, bool success,
                         const QString &host, const QDateTime &at)
{
    TaskMail mail;
    const TaskNotification &n = success ? task.moSuccessNotification : task.moErrorNotification;
    const bool launcher =
        (task.mllFlags & (success ? TaskFlag_NotifyLauncherOnSuccess : TaskFlag_NotifyLauncherOnError)) != 0;
    // Without the user manager the mail stays without recipients, which sendTaskMail answers with
    // S_FALSE.
    SpUserMgr *users = mgr.mpoGetSp<SpUserMgr>();
    if (!users)
        return mail;
    // Every user with an e-mail address, by id and by login.
    QHash<long, QString> addressById;
    QHash<QString, QString> addressByLogin;
    Lst<SpUmUser *> all;
    users->mhGetUsers(all, true, 0, SpStr(), 0, 0);
    while (!all.IsEmpty()) {
        SpUmUser *u = all.RemoveHead();
        // Users without an address are entered too; addAddress drops the empty text later.
        addressById.insert(u->mlGetID(), QString(u->moGetEmail()));
        addressByLogin.insert(QString(u->moGetName()).toCaseFolded(), QString(u->moGetEmail()));
        // Gives up the list's reference, after the last use of the user.
        u->Release();
    }
    QSet<QString> seen;
    for (const TaskUser &u : n.moUsers)
        addAddress(mail.to, seen, addressById.value(u.mlUserID));
    for (const TaskGroup &g : n.moGroups) {
        Lst<SpUmUser *> members;
        users->mhGetGroupUsers(g.mlGroupID, members);
        while (!members.IsEmpty()) {
            SpUmUser *m = members.RemoveHead();
            // Only the member's id is used; the address comes from the map above, so a member
            // missing from that user list gets no mail.
            addAddress(mail.to, seen, addressById.value(m->mlGetID()));
            m->Release();
        }
    }
    // The instance records its launcher by login name, not by id, hence the second map with
    // case-folded keys.
    if (launcher)
        addAddress(mail.to, seen, addressByLogin.value(QString(instance.moStartedBy).toCaseFolded()));
    const QLocale locale = QLocale::system();
    // Takes the text by value, so the task's own templates keep their patterns for the next run.
    const auto fill = [&](QString text) {
        text.replace(QLatin1String("%hostcomputer%"), host, Qt::CaseInsensitive);
        text.replace(QLatin1String("%date%"), locale.toString(at.date(), QLocale::ShortFormat), Qt::CaseInsensitive);
        text.replace(QLatin1String("%time%"), locale.toString(at.time(), QLocale::ShortFormat), Qt::CaseInsensitive);
        text.replace(QLatin1String("%initiatedby%"), QString(instance.moStartedBy), Qt::CaseInsensitive);
        text.replace(QLatin1String("%executedas%"), QString(instance.moExecutedAs), Qt::CaseInsensitive);
        return text;
    };
    mail.subject = fill(n.moSubject);
    mail.text = fill(n.moText);
    return mail;
}

// Everything that can refuse the mail without the network is checked before the curl handle
// exists, so those early returns have nothing to free. The task runner tests the result with
// FAILED, so S_FALSE counts as nothing to report.
HRESULT sendTaskMail(const MailSettings &settings, const TaskMail &mail, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return E_FAIL;
    };
    if (!settings.mbEnabled || mail.to.isEmpty())
        return S_FALSE;
    const QString sender = settings.moSenderAddress;
    if (!safeAddress(sender))
        return fail(QStringLiteral("The message system has no valid sender address."));
    QByteArray password;
    if (settings.mbAuthenticate) {
        QString why;
        password = hs::unprotectSecret(QByteArray::fromBase64(QString(settings.moProtectedPassword).toLatin1()), &why);
        // An empty result counts as unreadable, so authentication with an empty password is
        // refused as well.
        if (password.isEmpty())
            return fail(QStringLiteral("The password of the mail account cannot be read here: %1").arg(why));
    }

    // The message: headers, a blank line, the text with CRLF line ends
    // (libcurl doubles leading dots on the wire itself).
    QByteArray body = QString(mail.text).toUtf8();
    // CRLF must be replaced first; the other way round, each CRLF would become two line ends.
    // "a\r\nb\rc" gives three lines.
    body.replace("\r\n", "\n").replace('\r', '\n');
    const QList<QByteArray> lines = body.split('\n');
    QByteArray message;
    const QString senderName = settings.moSenderName;
    message += "From: " + (senderName.isEmpty() ? QByteArray() : headerText(senderName) + ' ') + '<' + sender.toUtf8()
        + ">\r\n";
    message += "To: ";
    QList<QByteArray> rcpt;
    for (const QString &to : mail.to) {
        // One unusable recipient is skipped and the others still get the mail, whereas a bad
        // sender fails the whole mail.
        if (!safeAddress(to))
            continue;
        rcpt << '<' + to.toUtf8() + '>';
    }
    if (rcpt.isEmpty())
        return S_FALSE;
    message += rcpt.join(", ") + "\r\n";
    message += "Subject: " + headerText(mail.subject) + "\r\n";
    message +=
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    message += lines.join("\r\n") + "\r\n";

    // The mail goes out through the web client library, opened on first use.
    QString loadError;
    const hs::lazyload::CurlApi *api = hs::lazyload::curlApi(&loadError);
    if (!api)
        return fail(QStringLiteral("The mail library cannot be started: %1").arg(loadError));
    const hs::lazyload::CurlApi &lib = *api;
    CURL *curl = lib.curl_easy_init();
    if (!curl)
        return fail(QStringLiteral("The mail library cannot be started."));
    // Security 2 speaks TLS from the first byte (smtps); other values start with a plain
    // connection.
    const QByteArray url = (settings.mlSecurity == 2 ? QByteArrayLiteral("smtps://") : QByteArrayLiteral("smtp://"))
        + QString(settings.moSmtpServer).toUtf8() + ':' + QByteArray::number(qlonglong(settings.mlPort));
    const QByteArray from = '<' + sender.toUtf8() + '>';
    curl_slist *recipients = nullptr;
    for (const QByteArray &r : rcpt)
        recipients = lib.curl_slist_append(recipients, r.constData());
    // libcurl keeps only the pointers to this object and to the recipient list, so both must live
    // until the transfer is over.
    Upload upload {message, 0};
    lib.curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for its time-outs, as this runs on a vault's worker thread.
    lib.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    lib.curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    lib.curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    lib.curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    lib.curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    lib.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Limits the whole transfer to 60 seconds; the vault's worker runs no other instance while it
    // waits here.
    lib.curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Security 1 demands the upgrade to TLS: the transfer fails if the server does not offer it,
    // rather than going on in the clear.
    if (settings.mlSecurity == 1)
        lib.curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    const QByteArray user = QString(settings.moUser).toUtf8();
    if (settings.mbAuthenticate) {
        lib.curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        lib.curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode code = lib.curl_easy_perform(curl);
    // libcurl has copied the option strings, so this buffer can be overwritten now.
    password.fill('\0');
    lib.curl_slist_free_all(recipients);
    lib.curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        return fail(
            QStringLiteral("The mail could not be sent: %1").arg(QString::fromUtf8(lib.curl_easy_strerror(code))));
    return S_OK;
}

} // namespace vk
