#pragma once
// The card-file vault of the card fuzz targets.

#include "cards/design/cardfile.h"
#include "modules/columns/columnsetex.h"
#include "shared/infra/archive.h"

#include <QByteArray>

namespace fuzzcards {

// A vault that has every image, serial number and card list a card names,
// so that whatever reads can be written again.
class AnyVault : public CardFileVault
{
public:
    HRESULT mhGetColumnSets(const std::vector<std::int32_t> &, std::vector<std::unique_ptr<ColumnSetEx>> &) override
    {
        return S_OK;
    }
    bool mbGetVariableForColumn(std::int32_t, VarDefData &) override { return false; }
    bool mbGetSerialNumber(const QString &, std::int32_t &type, QString &data, std::int32_t &counter) override
    {
        type = 1;
        data.clear();
        counter = 0;
        return true;
    }
    bool mbWriteCardList(std::int32_t id, hs::ArchiveWriter &out) override
    {
        out.writeString(QStringLiteral("List %1").arg(id));
        out.writeInt32(1);
        for (int i = 0; i < 5; ++i)
            out.writeString(QString());
        out.writeInt32(0);
        out.writeInt32(0);
        out.writeString(QString());
        out.writeInt32(0);
        return true;
    }
    bool mbGetImage(const QString &, QByteArray &bytes) override
    {
        bytes = QByteArrayLiteral("image");
        return true;
    }
};

} // namespace fuzzcards
