#pragma once
// One read-only query through ODBC (unixODBC): kept apart from the data
// layer's own headers, whose Windows-style type names the driver manager's
// headers declare differently.

#include <QString>
#include <QStringList>

#include <cstddef>

namespace querion {

// Connects with `connection` (an ODBC connection string), runs `sql` in a
// transaction that is rolled back (read-only where the driver allows) with
// a time-out of `timeoutSeconds`, and appends the first column of at most
// `rowCap` rows as text (NULL as empty). False with the driver's text in
// `error`.
bool runOdbcQuery(const QString &connection, const QString &sql, int timeoutSeconds, std::size_t rowCap,
                  QStringList &values, QString &error);

// A value of a connection string: braced when it holds ";", "=" or a
// brace (or blanks at its ends), so that they stay part of the value.
QString odbcBraced(const QString &value);

} // namespace querion
