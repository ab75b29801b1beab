#pragma once
// Small helpers of the archive-server connection: the server's list and
// value encodings, and host-name resolution to an IPv4 address text.

#include <QString>
#include <QStringList>

// Every string of the list followed by the separator; empty for an empty list.
QString goJoinStrings(const QStringList &list, QChar separator);

// Appends the pieces between separators: a separator at the end adds
// nothing, two separators in a row add an empty piece, an empty text adds
// nothing.
void gvSplitString(const QString &text, QChar separator, QStringList &list);

// Appends the entries of a "\"-joined answer of the server (child keys and
// vault names): an empty answer adds nothing, two backslashes in a row add an
// empty entry.
void gvSplitAnswerList(const QString &answer, QStringList &list);

// Resolves a host name (or a dotted IPv4 address, which is taken as it
// stands without a look-up) to a dotted IPv4 address text. False with the
// Windows Sockets error number in `error` when the name cannot be resolved.
bool gbResolveHostAddress(const QByteArray &host, QString &address, int &error);

// The same for a wide name: `address` is emptied when resolution fails.
bool gbResolveHostName(const QString &host, QString &address);
