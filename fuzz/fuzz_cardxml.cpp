// Card XML files (.crdx). Property: any bytes either read as a card or are
// refused leaving the card as it was; a card that reads, written as XML,
// reads again and writes the same bytes; and the binary card file agrees:
// the card carried through a .crd file writes the same XML.

#include "fuzz/fuzz_anyvault.h"
#include "fuzz/fuzz_support.h"

#include "cards/design/cardfile.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/cardxml.h"
#include "outside/keelcraft/keelcraft.h"
#include "shared/infra/archive.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>

namespace {

// Every list and image a card names exists, in both file kinds.
class AnyXmlSource : public CardXmlSource
{
public:
    HRESULT mhGetList(std::int32_t id, CardXmlList &list) override
    {
        list = CardXmlList();
        list.mlID = id;
        list.moName = QStringLiteral("List %1").arg(id);
        return S_OK;
    }
    HRESULT mhGetImage(const QString &, QByteArray &bytes) override
    {
        bytes = QByteArrayLiteral("image");
        return S_OK;
    }
};

AnyXmlSource g_source;
fuzzcards::AnyVault g_vault;

QByteArray writeXml(CFormwrightDoc &doc)
{
    QByteArray bytes;
    QString error;
    HS_FUZZ_CHECK(gbWriteCardXmlBytes(doc, bytes, &g_source, &error));
    return bytes;
}

// The card through a binary card file and back.
bool throughBinary(CFormwrightDoc &doc, CFormwrightDoc &out)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        CardFile file;
        file.mvSetVault(&g_vault);
        HS_FUZZ_CHECK(file.mbOpenDevice(&buffer, true, nullptr, nullptr));
        const bool written = gbWriteCardDocument(doc, file);
        if (file.miClose() != 0 || !written)
            return false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CardFile file;
    return file.mbOpenDevice(&buffer, false, nullptr, nullptr) && gbReadCardDocument(out, file);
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
    CFormwrightDoc doc;
    const hs::Rect marker(1, 2, 3, 4);
    CardCtrl *kept = doc.mpoCreateCtrl(kCtrlText, &marker);
    doc.mvRegisterCtrl(kept, true);
    doc.moCard().mvSetName(QStringLiteral("Before"));
    if (!gbReadCardXml(doc, bytes, nullptr, false)) {
        HS_FUZZ_CHECK(doc.moGetControls().size() == 1 && doc.moGetControls().front() == kept);
        HS_FUZZ_CHECK(doc.moCard().moGetName() == QLatin1String("Before"));
        return 0;
    }
    // Lists named by a file but missing from its lists section become list
    // 0: the first XML written is the fixed point.
    const QByteArray once = writeXml(doc);
    CFormwrightDoc again;
    HS_FUZZ_CHECK(gbReadCardXml(again, once, nullptr, false));
    HS_FUZZ_CHECK(again.miCountControls() == doc.miCountControls());
    HS_FUZZ_CHECK(writeXml(again) == once);
    CFormwrightDoc binary;
    if (throughBinary(again, binary))
        HS_FUZZ_CHECK(writeXml(binary) == once);
    return 0;
}
