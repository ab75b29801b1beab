// Card files (.crd) and the column-set blobs in their header. Property: any
// bytes either read as a card or are refused leaving the card as it was, and
// a file refused while merging into a vault writes nothing to it; a card
// that reads, written again, reads again and writes the same bytes. Nothing
// a file brings holds a kind outside a whole list: every variable the vault
// is handed, and every control and default value of a card that reads, has
// a variable and control type the vault knows, and every card list it is
// handed is a plain text list, a query's list or an aliased list (a list of
// another data type is a plain text list). Serial numbers keep the type the
// file gives them.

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

#include <utility>
#include <vector>

namespace {

fuzzcards::AnyVault g_vault;

// The kinds the vault and both programs know.
bool knownVariableType(std::int32_t type, bool noneAllowed)
{
    return (type >= (noneAllowed ? 0 : 1) && type <= 5) || type >= 0x10000;
}

// Every control of the card (those on tab pages too) and every default value
// of the card has a known kind.
void checkKinds(CFormwrightDoc &doc)
{
    std::vector<const CardCtrl *> all(doc.moGetControls().begin(), doc.moGetControls().end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        HS_FUZZ_CHECK(all[i]->mlType >= kCtrlImage && all[i]->mlType <= kCtrlVarTree);
        HS_FUZZ_CHECK(knownVariableType(all[i]->mlVariableType, true));
        for (const CardCtrl *child : all[i]->moGetChildren())
            all.push_back(child);
    }
    for (const CardNfoEx::DefVal &d : doc.moInfo().moDefVals)
        HS_FUZZ_CHECK(knownVariableType(d.mlVariableType, false));
}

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
    HRESULT mhAddCardList(const CardList &list, std::int32_t &newId) override
    {
        HS_FUZZ_CHECK(list.dataType >= 1 && list.dataType <= 3);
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

// A variable source that knows the variables it was given (so that the
// card's default values resolve) and takes every one.
class CountingVariables : public CardVarSource
{
public:
    bool mbGetVariable(const QString &name, std::int32_t type, VarDefData &def) override
    {
        for (const auto &[known, knownType] : taken)
            if (known.compare(name, Qt::CaseInsensitive) == 0 && knownType == type) {
                def.moName = name;
                def.mlType = type;
                def.mlID = 1;
                return true;
            }
        return false;
    }
    bool mbUpdateVariable(VarDefData &def) override
    {
        HS_FUZZ_CHECK(knownVariableType(def.mlType, false));
        taken.emplace_back(def.moName.moGetText(), def.mlType);
        ++writes;
        return true;
    }
    std::vector<std::pair<QString, std::int32_t>> taken;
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
        else
            checkKinds(merged);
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
    checkKinds(doc);
    // Column sets of the header are not kept by the document: the second
    // file is the fixed point.
    const QByteArray once = writeCard(doc);
    CFormwrightDoc again;
    HS_FUZZ_CHECK(readCard(again, once));
    HS_FUZZ_CHECK(again.miCountControls() == doc.miCountControls());
    HS_FUZZ_CHECK(writeCard(again) == once);
    return 0;
}
