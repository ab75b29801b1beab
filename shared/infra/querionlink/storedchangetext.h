#pragma once
// The words of the question an editor asks before its save overwrites what
// another program saved of its object meanwhile, and of the notice that the
// object is gone: one wording for every editor. Header-only, so that the
// card designer (which does not link the administration base) words it
// alike.

#include "platform/systime.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace hs {

// "by ada on <date>", or "on <date>" when the vault names nobody; the date
// is an OLE date in UTC, shown in local time.
inline QString storedChangeWhoAndWhen(const QString &user, double date)
{
    const QString when = QLocale().toString(dateTimeFromOleDate(date, Qt::UTC).toLocalTime(), QLocale::ShortFormat);
    return user.isEmpty() ? QStringLiteral("on %1").arg(when) : QStringLiteral("by %1 on %2").arg(user, when);
}

// `what` names the object in the middle of a sentence ("the user \"ada\"").
inline QString storedChangeQuestion(const QString &what, const QString &user, double date)
{
    const QString head = what.isEmpty() ? what : what.left(1).toUpper() + what.mid(1);
    return QStringLiteral("%1 was saved by another program after this window opened it (last %2). Saving now "
                          "overwrites that work with what this window shows.\n\nSave and overwrite it?\n\nYes: save "
                          "this window's version over it.\nNo: save nothing; this window keeps its edits, so that you "
                          "can open it again and redo them there.")
        .arg(head, storedChangeWhoAndWhen(user, date));
}

inline QString storedChangeGoneText(const QString &what, const QString &user, double date)
{
    const QString head = what.isEmpty() ? what : what.left(1).toUpper() + what.mid(1);
    return QStringLiteral("%1 was deleted by another program after this window opened it (%2), so it is not "
                          "saved.\nThis window keeps its edits.")
        .arg(head, storedChangeWhoAndWhen(user, date));
}

} // namespace hs
