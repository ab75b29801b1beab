// The card editor's clipboard payload (FormwrightClipboardData). Property:
// any bytes either paste or are refused without reading past the block; what
// pastes, copied again, pastes again and copies to the same bytes (the first
// paste normalises commands and configurations, so the second copy is the
// fixed point).

#include "fuzz/fuzz_support.h"

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/clipboarddata.h"
#include "cards/model/varlib.h"
#include "outside/keelcraft/keelcraft.h"

#include <QByteArray>
#include <QGuiApplication>

#include <vector>

namespace {

struct Pasted
{
    std::vector<CardCtrl *> list;
    ~Pasted()
    {
        for (CardCtrl *c : list)
            delete c;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Controls measure their fonts; unknown variables are answered silently.
    static QGuiApplication app(*argc, *argv);
    keelcraft::setSilent(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CFormwrightDoc doc;
    Pasted first;
    FormwrightClipboardData paste(first.list, &doc, VarLib::instance());
    bool ok = false;
    try {
        ok = paste.mbPaste(bytes);
    } catch (ClipboardData::ClipboardDataException e) {
        HS_FUZZ_CHECK(e == ClipboardData::ReadOverrun);
        return 0;
    }
    if (!ok)
        return 0;
    const QByteArray copied = FormwrightClipboardData(first.list, &doc, VarLib::instance()).moCopy();
    HS_FUZZ_CHECK(!copied.isEmpty());
    Pasted second;
    FormwrightClipboardData again(second.list, &doc, VarLib::instance());
    HS_FUZZ_CHECK(again.mbPaste(copied));
    HS_FUZZ_CHECK(FormwrightClipboardData(second.list, &doc, VarLib::instance()).moCopy() == copied);
    return 0;
}
