#pragma once
// The vault a card file is written from and merged into: the logged-in
// vault's column sets, serial numbers, card lists and images, and the
// logged-in user's rights to add them.

#include "cards/design/cardfile.h"

#include <QString>

class Db;

class DbCardFileVault : public CardFileVault
{
public:
    // `db` (not owned) must be logged in for as long as the card file runs.
    DbCardFileVault(Db *db, const QString &vaultName);

    HRESULT mhGetColumnSets(const std::vector<std::int32_t> &ids,
                            std::vector<std::unique_ptr<ColumnSetEx>> &sets) override;
    bool mbGetVariableForColumn(std::int32_t id, VarDefData &def) override;
    bool mbGetSerialNumber(const QString &name, std::int32_t &type, QString &data, std::int32_t &counter) override;
    bool mbWriteCardList(std::int32_t id, hs::ArchiveWriter &out) override;
    bool mbGetImage(const QString &name, QByteArray &bytes) override;

    bool mbHasSystemRight(unsigned right) override;
    bool mbReloadSerialNumbers() override;
    bool mbHasSerialNumber(const QString &name) override;
    HRESULT mhWriteAddInPackage(const QString &classId, hs::ArchiveWriter &out) override;
    HRESULT mhReadAddInPackage(hs::ArchiveReader &in, const QString &classId, bool install) override;
    void mvAddSerialNumber(const QString &name, std::int32_t type, const QString &data, std::int32_t counter) override;
    HRESULT mhCommitSerialNumbers() override;
    HRESULT mhAddCardList(const CardList &list, std::int32_t &newId) override;
    HRESULT mhStoreImage(const QString &name, const QByteArray &bytes) override;

private:
    long userId() const;
    Db *m_db;
    QString m_vault;
};
