#pragma once
// The mail the archive server sends when a task instance has ended: to the
// users and groups the task names for its success or its failure and, when
// the task says so, to the user who started it, through the vault's
// message system (its SMTP settings).

#include "platform/hresult.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class SpMgr;
struct MailSettings;
struct TaskInfo;
struct TaskInstanceEx;

namespace vk {

struct TaskMail
{
    QStringList to; // e-mail addresses, each once
    QString subject;
    QString text;
};

// The notification of an ended instance with the patterns of its subject
// and text replaced (%hostcomputer%, %date%, %time%, %initiatedby%,
// %executedas%); no recipient when nobody with an e-mail address is to be
// told.
TaskMail composeTaskMail(SpMgr &mgr, const TaskInfo &task, const TaskInstanceEx &instance, bool success,
                         const QString &host, const QDateTime &at);

// Sends the mail with the settings; S_FALSE (nothing sent) when the message
// system is switched off or the mail has no recipient.
HRESULT sendTaskMail(const MailSettings &settings, const TaskMail &mail, QString *error);

} // namespace vk
