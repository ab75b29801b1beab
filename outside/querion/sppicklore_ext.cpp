// The values of "From SQL Database" card lists: the list's command run
// through ODBC at the source the list names, and the list's own stored rows,
// which such a list does not keep.

#include "outside/querion/odbcquery.h"
#include "outside/querion/sppicklore.h"

#include "platform/hresult_codes.h"

namespace {

// A server text holding "=" is taken as a ready connection string and only trimmed; any other,
// such as "Parts", becomes a DSN entry. An empty database, login or password adds no entry at all,
// rather than an entry with an empty value.
QString connectionString(const QString &server, const QString &database, const QString &login, const QString &password)
{
    using querion::odbcBraced;
    QString text = server.contains(QLatin1Char('=')) ? server.trimmed() : QStringLiteral("DSN=") + odbcBraced(server);
    // A ready string may come without its last ";", and the next entry would then run into its
    // last value.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(';')))
        text += QLatin1Char(';');
    if (!database.isEmpty())
        text += QStringLiteral("Database=") + odbcBraced(database) + QLatin1Char(';');
    if (!login.isEmpty())
        text += QStringLiteral("UID=") + odbcBraced(login) + QLatin1Char(';');
    if (!password.isEmpty())
        text += QStringLiteral("PWD=") + odbcBraced(password) + QLatin1Char(';');
    return text;
}

} // namespace

// Stores an empty row set for the list, whatever rows the caller's list holds. Other list types
// are refused, so that their own rows are not emptied this way.
HRESULT SpPicklore::mhSaveValues(CardList &list, long uid)
{
    if (list.mlType != 2)
        return mhFail(E_INVALIDARG, QStringLiteral("Only lists read from an SQL database keep no rows."));
    return mhSetRows(list.mlID, {}, uid);
}

HRESULT SpPicklore::mhGetExtValues(const SpStr &server, const SpStr &database, const SpStr &login,
                                   const SpStr &password, const SpStr &command, std::vector<CardListRow> &rows)
{
    mvClearError();
    // Emptied before the query, so that a failed one leaves the caller no rows of an earlier call.
    rows.clear();
    QStringList values;
    QString error;
    if (!querion::runOdbcQuery(
            connectionString(server.moGetText(), database.moGetText(), login.moGetText(), password.moGetText()),
            command.moGetText(), kExtTimeoutSeconds, kExtRowCap, values, error))
        return mhFail(E_FAIL, error);
    for (const QString &value : std::as_const(values)) {
        CardListRow row;
        row.moValue = value;
        rows.push_back(row);
    }
    return S_OK;
}
