// Seeding of the vault content that transition conditions on revision
// comments and object types read.

#include "outside/querion/db.h"
#include "outside/querion/provision.h"

#include "platform/hresult_codes.h"

namespace querion {

// Writes seed rows straight into the vault's tables: comments numbered per document version, and
// one object type per document. Both calls need a database. A repeated comment adds another row,
// while a repeated object type replaces the former one.
HRESULT VaultSeeder::addRevisionComment(long documentId, long version, const QString &comment)
{
    if (!m_db)
        return E_VONK_NOT_INITIALIZED;
    // MAX without GROUP BY yields one row even when nothing matches, so the first comment of a
    // version gets seq 1.
    return m_db->exec("INSERT INTO document_revisions (document_id, version, seq, comment)"
                      " SELECT CAST(? AS BIGINT), CAST(? AS BIGINT), COALESCE(MAX(seq), 0) + 1, CAST(? AS TEXT)"
                      " FROM document_revisions"
                      " WHERE document_id = ? AND version = ?",
                      {qint64(documentId), qint64(version), comment, qint64(documentId), qint64(version)});
}

HRESULT VaultSeeder::setObjectType(long documentId, long objectTypeId)
{
    if (!m_db)
        return E_VONK_NOT_INITIALIZED;
    // The conflict clause needs a unique key on document_id.
    return m_db->exec("INSERT INTO document_object_types (document_id, object_type_id) VALUES (?, ?)"
                      " ON CONFLICT (document_id) DO UPDATE SET object_type_id = excluded.object_type_id",
                      {qint64(documentId), qint64(objectTypeId)});
}

} // namespace querion
