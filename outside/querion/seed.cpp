/*
 * Fills an existing vault database with rows directly through SQL. After open() has set the
 * connection, each add method that returns an id pairs a named counter with an INSERT whose first
 * placeholder is the id, and hands both to insert(), which draws the id and writes the row in one
 * transaction. Document values and memberships carry no id of their own and are written with a
 * single statement. Without a successful open(), the add methods return E_VONK_NOT_INITIALIZED.
 * Ids returned by one call feed later ones, so a workflow comes before its states, and states
 * before the transitions between them.
 */
#include "outside/querion/provision.h"

#include "outside/querion/db.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/guid.h"
#include "platform/hresult_codes.h"

namespace querion {

VaultSeeder::VaultSeeder() = default;
VaultSeeder::~VaultSeeder() = default;

// Both arguments are checked before m_db is touched, so E_INVALIDARG leaves an earlier connection
// as it was. The false differs from the true that writeVaultSetupData passes for its brand-new
// database.
HRESULT VaultSeeder::open(const QString &server, const QString &dbName)
{
    Location loc;
    if (!parseServer(server, loc) || !isValidDatabaseName(dbName))
        return E_INVALIDARG;
    return openDatabase(loc, dbName, false, m_db);
}

// The statement's first placeholder must be the id, and params holds the values for the remaining
// ones in order. params is taken by value because the id is added to it here.
HRESULT VaultSeeder::insert(const char *counter, const char *sql, QVariantList params, long &id)
{
    if (!m_db)
        return E_VONK_NOT_INITIALIZED;
    // nextId has to run inside the caller's transaction, so the counter step and the INSERT that
    // uses the id share one.
    return inTransaction(*m_db, [&]() -> HRESULT {
        qint64 next = 0;
        HRESULT hr = nextId(*m_db, counter, next);
        if (FAILED(hr))
            return hr;
        // With next = 7, {name, key} becomes {7, name, key}, matching "(id, name, name_key) VALUES
        // (?, ?, ?)".
        params.prepend(next);
        hr = m_db->exec(sql, params);
        // Assigned only after the INSERT succeeded; a failing counter or statement leaves the
        // caller's value alone.
        if (SUCCEEDED(hr))
            id = long(next);
        return hr;
    });
}

HRESULT VaultSeeder::addWorkflow(const QString &name, long flags, long &id, const QString &description)
{
    // Each call stores a newly created GUID, which addWorkflowLink later copies from this row. The
    // two literal 1s fill wf_cond_transition_id and initial_state_id whatever ids the workflow's
    // own states get. Integers are cast to qint64 here and below because QVariant has no
    // constructor for long.
    return insert("workflows",
                  "INSERT INTO workflows (id, name, name_key, description, guid, wf_cond_transition_id,"
                  " initial_state_id, flags) VALUES (?, ?, ?, ?, ?, 1, 1, ?)",
                  {name, nameKey(name), description, Guid::create().toString(), qint64(flags)}, id);
}

HRESULT VaultSeeder::addState(long workflowId, const QString &name, long flags, long &id, const QString &comment,
                              long revNumberId)
{
    // Six values plus the id fill seven placeholders; icon, position, size, ignore_previous and
    // rev_variable_id are fixed in the statement. Every state therefore starts at position 0, 0
    // with size 210 by 55.
    return insert("states",
                  "INSERT INTO states (id, workflow_id, name, name_key, icon_name, left_pos, top_pos, width, height,"
                  " comment, rev_number_id, ignore_previous, rev_variable_id, flags)"
                  " VALUES (?, ?, ?, ?, 'IDI_DEFAULT_STATUS_ICON', 0, 0, 210, 55, ?, ?, 0, 0, ?)",
                  {qint64(workflowId), name, nameKey(name), comment, qint64(revNumberId), qint64(flags)}, id);
}

HRESULT VaultSeeder::addTransition(long workflowId, const QString &name, long sourceId, long destinationId, long &id,
                                   const QString &description)
{
    // The source and destination are state ids, stored without a lookup here. The condition starts
    // out as empty text, and hide_sibling is the one switch among the fixed columns that is set to
    // 1.
    return insert("transitions",
                  "INSERT INTO transitions (id, workflow_id, name, source_id, destination_id, width, height,"
                  " description, kind, middle_number, condition_sql, authentication, hide_sibling,"
                  " latest_overwrite) VALUES (?, ?, ?, ?, ?, 200, 50, ?, 0, 0, '', 0, 1, 0)",
                  {qint64(workflowId), name, qint64(sourceId), qint64(destinationId), description}, id);
}

HRESULT VaultSeeder::addTransitionCondition(long transitionId, long kind, const QString &argument, long comparison,
                                            long &id)
{
    // Only kind, argument and comparison vary between conditions; the other columns get 0 or empty
    // text. The transition must exist first, since its id is what ties the condition to it.
    return insert("transition_conditions",
                  "INSERT INTO transition_conditions (id, transition_id, cond_key, third, kind, text1, text2,"
                  " argument, eighth, comparison) VALUES (?, ?, 0, 0, ?, '', '', ?, 0, ?)",
                  {qint64(transitionId), qint64(kind), argument, qint64(comparison)}, id);
}

HRESULT VaultSeeder::addWorkflowLink(long workflowId, long targetWorkflowId, long targetStateId, long &id)
{
    // The target's names and GUID are copied by subselects when the link is inserted, so the
    // target workflow and state must be added first: a subselect without a match yields NULL.
    // Placeholders are positional, which is why the target workflow id is bound three times and
    // the target state id twice, in the order the statement uses them.
    return insert("workflow_links",
                  "INSERT INTO workflow_links (id, workflow_id, target_workflow_id, target_state_id, workflow_name,"
                  " state_name, x, y, width, target_guid)"
                  " VALUES (?, ?, ?, ?,"
                  " (SELECT name FROM workflows WHERE id = ?), (SELECT name FROM states WHERE id = ?), 0, 0, 210,"
                  " (SELECT guid FROM workflows WHERE id = ?))",
                  {qint64(workflowId), qint64(targetWorkflowId), qint64(targetStateId), qint64(targetWorkflowId),
                   qint64(targetStateId), qint64(targetWorkflowId)},
                  id);
}

HRESULT VaultSeeder::addDocument(long folderId, const QString &name, long stateId, long &id)
{
    // The document gets category 1, version 1 and size 0; only a row is written, no file content.
    return insert("documents",
                  "INSERT INTO documents (id, folder_id, name, category_id, state_id, latest_version, size)"
                  " VALUES (?, ?, ?, 1, ?, 1, 0)",
                  {qint64(folderId), name, qint64(stateId)}, id);
}

HRESULT VaultSeeder::addFileType(const QString &extension, long flags, const QString &drawings, long &id)
{
    // Checked here as well as in insert(), because the counter statement below uses m_db before
    // insert() is reached.
    if (!m_db)
        return E_VONK_NOT_INITIALIZED;
    // The counter is made with a vault's first file types; a seeded vault may
    // have none yet.
    if (HRESULT hr = m_db->exec("INSERT INTO counters (name, next_id) VALUES ('file_types', 1)"
                                " ON CONFLICT (name) DO NOTHING");
        FAILED(hr))
        return hr;
    // By now the counter row exists. ON CONFLICT DO NOTHING kept a counter that had already
    // advanced; setting it back to 1 would hand out used ids again.
    return insert("file_types",
                  "INSERT INTO file_types (id, extension, extension_key, flags, drawings) VALUES (?, ?, ?, ?, ?)",
                  {extension, nameKey(extension), qint64(flags), drawings}, id);
}

HRESULT VaultSeeder::addTypedDocument(long folderId, const QString &name, long docTypeId, long &id)
{
    // Draws from the same counter as addDocument, so ids stay distinct across both. The document
    // type goes into category_id, and the state is 0 instead of a caller's choice.
    return insert("documents",
                  "INSERT INTO documents (id, folder_id, name, category_id, state_id, latest_version, size)"
                  " VALUES (?, ?, ?, ?, 0, 1, 0)",
                  {qint64(folderId), name, qint64(docTypeId)}, id);
}

HRESULT VaultSeeder::addDocumentValue(long documentId, long variableId, const QString &value)
{
    if (!m_db)
        return E_VONK_NOT_INITIALIZED;
    // The row is identified by document and variable, so no counter is involved. The value is
    // stored as text whatever the variable's type, and the statement has no conflict clause, so it
    // never replaces an earlier value.
    return m_db->exec("INSERT INTO document_values (document_id, variable_id, value_text) VALUES (?, ?, ?)",
                      {qint64(documentId), qint64(variableId), value});
}

HRESULT VaultSeeder::addMembership(long userId, long groupId)
{
    if (!m_db)
        return E_VONK_NOT_INITIALIZED;
    // Folder 1 is the vault's root folder, so a membership added here is always recorded against
    // the root, with kind 0.
    return m_db->exec("INSERT INTO memberships (user_id, group_id, folder_id, kind) VALUES (?, ?, 1, 0)",
                      {qint64(userId), qint64(groupId)});
}

HRESULT VaultSeeder::addVariable(const QString &name, long type, long &id)
{
    // name_key is derived from the name with nameKey() here, as in the other tables that have this
    // column; a row written by other means must fill it the same way.
    return insert("variables", "INSERT INTO variables (id, name, name_key, type) VALUES (?, ?, ?, ?)",
                  {name, nameKey(name), qint64(type)}, id);
}

HRESULT VaultSeeder::addRevisionNumber(const QString &name, long &id)
{
    // The returned id can be passed to addState as its revNumberId.
    return insert("rev_numbers", "INSERT INTO rev_numbers (id, name, name_key) VALUES (?, ?, ?)", {name, nameKey(name)},
                  id);
}

HRESULT VaultSeeder::addRevComponent(const QString &name, long &id)
{
    return insert("rev_components", "INSERT INTO rev_components (id, name, name_key) VALUES (?, ?, ?)",
                  {name, nameKey(name)}, id);
}

HRESULT VaultSeeder::addDocType(const QString &name, long &id)
{
    return insert("doc_types", "INSERT INTO doc_types (id, name, name_key) VALUES (?, ?, ?)", {name, nameKey(name)},
                  id);
}

HRESULT VaultSeeder::addExportScript(const QString &name, long kind, long &id)
{
    // Unlike most named tables here, export_scripts is written without a name_key.
    return insert("export_scripts", "INSERT INTO export_scripts (id, name, kind) VALUES (?, ?, ?)",
                  {name, qint64(kind)}, id);
}

HRESULT VaultSeeder::addTask(const QString &name, long long flags, long &id)
{
    // The flags come in as long long because long has only 32 bits on Windows, and they are bound
    // at full width.
    return insert("tasks", "INSERT INTO tasks (id, name, name_key, flags) VALUES (?, ?, ?, ?)",
                  {name, nameKey(name), qint64(flags)}, id);
}

HRESULT VaultSeeder::addRole(const QString &name, long &id)
{
    return insert("roles", "INSERT INTO roles (id, name, name_key) VALUES (?, ?, ?)", {name, nameKey(name)}, id);
}

HRESULT VaultSeeder::addFileTemplate(const QString &name, long &id)
{
    if (!m_db)
        return E_VONK_NOT_INITIALIZED;
    // Same steps as in addFileType: the connection is checked first, then the counter is created
    // if absent, since nextId needs it inside insert().
    if (HRESULT hr = m_db->exec("INSERT INTO counters (name, next_id) VALUES ('file_templates', 1)"
                                " ON CONFLICT (name) DO NOTHING");
        FAILED(hr))
        return hr;
    return insert("file_templates", "INSERT INTO file_templates (id, name, name_key) VALUES (?, ?, ?)",
                  {name, nameKey(name)}, id);
}

} // namespace querion
