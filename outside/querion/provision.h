#pragma once
// Set-up of the data layer's catalogue and vault databases (for the vault
// creation steps, the seed tool and tests). These act with the rights of the
// process: on SQLite whoever may write the data folder, on PostgreSQL the
// service role libpq connects as.

#include "platform/hresult.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace querion {

// Creates or replaces a login (the password is stored as a salted hash).
HRESULT provisionLogin(const QString &server, const QString &login, const QString &password, bool catalogueAdmin);

// Creates the vault database with the current schema (Admin user 2, root
// folder 1, items folder), registers the vault in the catalogue and makes
// ownerLogin its owner. E_VONK_NAME_ALREADY_EXISTS when it exists already.
HRESULT provisionVaultDatabase(const QString &server, const QString &vaultName, const QString &dbName,
                               const QString &ownerLogin);

// Vault content for demos and tests: values that files hold for a variable
// (one value per document id, numbered from `firstDocument`).
HRESULT provisionDocumentValues(const QString &server, const QString &dbName, long variableId,
                                const QStringList &values, long firstDocument = 1);

// Removes a vault database and its catalogue entries.
HRESULT dropVaultDatabase(const QString &server, const QString &dbName);

} // namespace querion

namespace querion {

class Db;

// Writes vault content that this system only reads (workflows, files, the
// definitions a workflow names) straight into a vault database, for the seed
// tool and tests. Every add takes the next id of its table's counter.
class VaultSeeder
{
public:
    VaultSeeder();
    ~VaultSeeder();
    VaultSeeder(const VaultSeeder &) = delete;
    VaultSeeder &operator=(const VaultSeeder &) = delete;

    HRESULT open(const QString &server, const QString &dbName);

    HRESULT addWorkflow(const QString &name, long flags, long &id, const QString &description = QString());
    HRESULT addState(long workflowId, const QString &name, long flags, long &id, const QString &comment = QString(),
                     long revNumberId = 0);
    HRESULT addTransition(long workflowId, const QString &name, long sourceId, long destinationId, long &id,
                          const QString &description = QString());
    // A condition of a transition: argument kind (7 = state of a referenced
    // document), argument text and comparison.
    HRESULT addTransitionCondition(long transitionId, long kind, const QString &argument, long comparison, long &id);
    HRESULT addWorkflowLink(long workflowId, long targetWorkflowId, long targetStateId, long &id);
    HRESULT addDocument(long folderId, const QString &name, long stateId, long &id);
    // A file type of the vault with its flags and drawing extensions.
    HRESULT addFileType(const QString &extension, long flags, const QString &drawings, long &id);
    // A document of a document type, in no workflow state.
    HRESULT addTypedDocument(long folderId, const QString &name, long docTypeId, long &id);
    HRESULT addVariable(const QString &name, long type, long &id);
    HRESULT addRevisionNumber(const QString &name, long &id);
    HRESULT addRevComponent(const QString &name, long &id);
    HRESULT addDocType(const QString &name, long &id);
    HRESULT addExportScript(const QString &name, long kind, long &id);
    HRESULT addTask(const QString &name, long long flags, long &id);
    HRESULT addRole(const QString &name, long &id);
    // A value of a variable in a document (as text), and a user's root
    // membership of a group.
    HRESULT addDocumentValue(long documentId, long variableId, const QString &value);
    HRESULT addMembership(long userId, long groupId);
    // A revision of a document's version with its comment (each call adds
    // the next, latest one), and the document's object type.
    HRESULT addRevisionComment(long documentId, long version, const QString &comment);
    HRESULT setObjectType(long documentId, long objectTypeId);
    HRESULT addFileTemplate(const QString &name, long &id);

private:
    HRESULT insert(const char *counter, const char *sql, QVariantList params, long &id);
    std::unique_ptr<Db> m_db;
};

} // namespace querion
