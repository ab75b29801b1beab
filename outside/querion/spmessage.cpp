/*
 * Stores the mail settings of a vault as the single row with id 1 and keeps a history of their
 * changes. Reading and writing work on the same nine columns, so the select list, the value list
 * and both write statements must stay in step. A save passes the right check, then the range
 * check, and then writes the row and its history entry together.
 */
#include "outside/querion/spmessage.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {

// The history text: what a reader needs to see what changed, never the
// password.
QString summary(const MailSettings &s)
{
    // The four texts go in with one arg call, which fills them in a single pass, so a "%2" inside
    // a server name is not replaced. An enabled setup reads "enabled; SMTP server relay:25; sender
    // ops".
    QString text = QStringLiteral("%1; SMTP server %2:%3; sender %4")
                       .arg(s.mbEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                            s.moSmtpServer.moGetText(), QString::number(s.mlPort), s.moSenderAddress.moGetText());
    if (s.mbAuthenticate)
        text += QStringLiteral("; login %1").arg(s.moUser.moGetText());
    return text;
}

} // namespace

HRESULT SpMessage::mhGetMessageSystemHistory(ChroniclexItem *&items, long &count)
{
    QN_ENTER(d);
    items = nullptr;
    count = 0;
    HRESULT hr = appendHistory(*d->db, kHistoryMailConfig, 0, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpMessage::mhGetMailSettings(MailSettings &settings)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT enabled, smtp_server, port, security, sender_address, sender_name,"
                             " authenticate, user_name, password_blob FROM mail_settings WHERE id = 1",
                             {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Reset only after the query succeeded: a failed read leaves the caller's settings alone,
    // while a missing row gives the defaults, such as port 25.
    settings = MailSettings();
    if (rows.isEmpty())
        return S_FALSE;
    const Row &r = rows.first();
    settings.mbEnabled = r[0].toLongLong() != 0;
    settings.moSmtpServer = r[1].toString();
    settings.mlPort = long(r[2].toLongLong());
    settings.mlSecurity = long(r[3].toLongLong());
    settings.moSenderAddress = r[4].toString();
    settings.moSenderName = r[5].toString();
    settings.mbAuthenticate = r[6].toLongLong() != 0;
    settings.moUser = r[7].toString();
    settings.moProtectedPassword = r[8].toString();
    return S_OK;
}

HRESULT SpMessage::mhSetMailSettings(const MailSettings &s, long uid)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightMessageSystem);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change the message system."));
    if (s.mlPort < 1 || s.mlPort > 65535 || s.mlSecurity < 0 || s.mlSecurity > 2)
        return mhFail(E_INVALIDARG, QStringLiteral("The mail settings are not valid."));
    Db &db = *d->db;
    hr = inTransaction(db, [&]() -> HRESULT {
        HRESULT h = S_OK;
        // The error is tested apart from the count, or a failed query would pass for a missing row
        // and lead to the INSERT.
        const bool exists = db.scalar("SELECT COUNT(*) FROM mail_settings WHERE id = 1", {}, &h).toLongLong() > 0;
        if (FAILED(h))
            return h;
        // One list serves both statements: the id is a literal in each, and the INSERT names it
        // last so the nine placeholders keep the UPDATE's order.
        const QVariantList values = {
            qint64(s.mbEnabled),      s.moSmtpServer.moGetText(),    qint64(s.mlPort),
            qint64(s.mlSecurity),     s.moSenderAddress.moGetText(), s.moSenderName.moGetText(),
            qint64(s.mbAuthenticate), s.moUser.moGetText(),          s.moProtectedPassword.moGetText()};
        if (exists)
            h = db.exec("UPDATE mail_settings SET enabled = ?, smtp_server = ?, port = ?, security = ?,"
                        " sender_address = ?, sender_name = ?, authenticate = ?, user_name = ?,"
                        " password_blob = ? WHERE id = 1",
                        values);
        else
            h = db.exec("INSERT INTO mail_settings (enabled, smtp_server, port, security, sender_address,"
                        " sender_name, authenticate, user_name, password_blob, id)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
                        values);
        if (FAILED(h))
            return h;
        // Its result is the transaction's result, so a history entry that can't be written fails
        // the save too.
        return d->addHistory(kHistoryMailConfig, 1, QStringLiteral("Message System"),
                             exists ? kChangeChanged : kChangeCreated, uid, summary(s));
    });
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}
