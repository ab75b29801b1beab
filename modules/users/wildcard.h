#pragma once
// The filter of the assigned-folder lists: plain text, "*" or "%" for any
// sequence (every part must occur, in any order), "?" for one character, a
// range such as [a-c] and an excluded range such as [!a-c] or [^a-c]. Case
// is ignored.

#include <QList>
#include <QString>
#include <QStringList>

class VListCtrl;

namespace peoplex {

// Which rows (each given by the texts of its searched columns) the filter
// keeps shown.
QList<bool> goWildcardShown(const QList<QStringList> &rows, const QString &filter);

// Applies the filter to the list's rows over the given columns and updates
// the list (an empty filter also clears the selection); a null filter does
// nothing.
void gvWildcardFilter(VListCtrl &list, const QString *filter, const QList<unsigned> &columns);

} // namespace peoplex
