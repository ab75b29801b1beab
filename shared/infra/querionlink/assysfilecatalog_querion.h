#pragma once
// The vault database's system-file records for ASFileHandler, read and
// written through the data-access library's SpSysFile.
//
// The catalog holds one reference on the vault's data-access manager for its
// lifetime and uses the manager's SpSysFile area. Records travel as
// SysFileInfo: id, type, name (cut to 259 characters, like every name of the
// data layer), local path, and the byte count of the file (of the memory
// block, or of the local file when the record names one). A file of more than
// 2^31 - 1 bytes cannot be registered (E_VONK_BAD_LENGTH); a manager that does
// not offer SpSysFile gives E_NOINTERFACE.
//
// The marker text of mhGetFiles (ASFileHandler::markerText()) is a name
// prefix: the data layer leaves out the records whose names begin with it.

#include "shared/infra/asfilehandler.h"

class SpMgr;
class SpSysFile;

class ASSysFileCatalogQuerion : public ASSysFileCatalog
{
public:
    // Takes a reference on `manager` (released by the destructor).
    explicit ASSysFileCatalogQuerion(SpMgr *manager);
    ~ASSysFileCatalogQuerion() override;
    ASSysFileCatalogQuerion(const ASSysFileCatalogQuerion &) = delete;
    ASSysFileCatalogQuerion &operator=(const ASSysFileCatalogQuerion &) = delete;

    HRESULT mhGetFiles(std::int32_t type, QList<ASSysFileRecord> &files, bool flagA, bool flagB,
                       const QString &marker) override;
    HRESULT mhGetIDFromNameAndType(QList<ASSysFileRecord> &files) override;
    HRESULT mhAddFiles(QList<ASSysFileRecord> &files, bool registration) override;
    HRESULT mhRemoveFiles(const QList<std::int32_t> &ids) override;

private:
    SpMgr *m_manager; // one reference held
    SpSysFile *m_sysFile; // owned by the manager; null when not offered
};
