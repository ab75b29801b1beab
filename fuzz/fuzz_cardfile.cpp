// Card files (.crd) and the column-set blobs in their header. Property: any
// bytes either read as a card or are refused leaving the card as it was, and
// a file refused while merging into a vault writes nothing to it; a card
// that reads, written again, reads again and writes the same bytes.

#include "fuzz/fuzz_anyvault.h"
#include "fuzz/fuzz_support.h"

#include "cards/design/cardfile.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "modules/columns/columnsetex.h"
#include "outside/keelcraft/keelcraft.h"
#include "shared/infra/archive.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>

namespace {

fuzzcards::AnyVault g_vault;

// A vault that takes every merge and counts the writes.
class CountingVault : public fuzzcards::AnyVault
{
public:
    bool mbHasSystemRight(unsigned) override { return true; }
    bool mbHasSerialNumber(const QString &) override { return false; }
    HRESULT mhReadAddInPackage(hs::ArchiveReader &in, const QString &, bool install) override
    {
        QByteArray block;
        if (!in.readBlock(block))
            return E_FAIL;
        writes += install ? 1 : 0;
        return S_OK;
    }
    void mvAddSerialNumber(const QString &, std::int32_t, const QString &, std::int32_t) override { ++writes; }
    HRESULT mhCommitSerialNumbers() override
    {
        ++writes;
        return S_OK;
    }
    HRESULT mhAddCardList(const CardList &, std::int32_t &newId) override
    {
        newId = ++writes;
        return S_OK;
    }
    HRESULT mhStoreImage(const QString &, const QByteArray &) override
    {
        ++writes;
        return S_OK;
    }
    bool mbGetVariableId(const QString &, std::int32_t &id) override
    {
        id = 1;
        return true;
    }
    int writes = 0;
};

// A variable source that knows no variable and takes every one.
class CountingVariables : public CardVarSource
{
public:
    bool mbGetVariable(const QString &, std::int32_t, VarDefData &) override { return false; }
    bool mbUpdateVariable(VarDefData &) override
    {
        ++writes;
        return true;
    }
    int writes = 0;
};

QByteArray writeCard(CFormwrightDoc &doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CardFile file;
    file.mvSetVault(&g_vault);
    HS_FUZZ_CHECK(file.mbOpenDevice(&buffer, true, nullptr, nullptr));
    const bool written = gbWriteCardDocument(doc, file);
    HS_FUZZ_CHECK(file.miClose() == 0 && written);
    return bytes;
}

bool readCard(CFormwrightDoc &doc, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CardFile file;
    return file.mbOpenDevice(&buffer, false, nullptr, nullptr) && gbReadCardDocument(doc, file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QGuiApplication app(*argc, *argv);
    keelcraft::setSilent(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        // Merged into a vault: a refused file writes nothing.
        CountingVault vault;
        CountingVariables variables;
        CFormwrightDoc merged;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        CardFile file;
        file.mvSetVault(&vault);
        if (!(file.mbOpenDevice(&buffer, false, &variables, nullptr) && gbReadCardDocument(merged, file)))
            HS_FUZZ_CHECK(vault.writes == 0 && variables.writes == 0);
    }
    CFormwrightDoc doc;
    const hs::Rect marker(1, 2, 3, 4);
    CardCtrl *kept = doc.mpoCreateCtrl(kCtrlText, &marker);
    doc.mvRegisterCtrl(kept, true);
    doc.moCard().mvSetName(QStringLiteral("Before"));
    if (!readCard(doc, bytes)) {
        HS_FUZZ_CHECK(doc.moGetControls().size() == 1 && doc.moGetControls().front() == kept);
        HS_FUZZ_CHECK(doc.moCard().moGetName() == QLatin1String("Before"));
        return 0;
    }
    // Column sets of the header are not kept by the document: the second
    // file is the fixed point.
    const QByteArray once = writeCard(doc);
    CFormwrightDoc again;
    HS_FUZZ_CHECK(readCard(again, once));
    HS_FUZZ_CHECK(again.miCountControls() == doc.miCountControls());
    HS_FUZZ_CHECK(writeCard(again) == once);
    return 0;
}
