/*
 * Holds the one registered web card editor, an empty function until one is set.
 */
#include "cards/app/webcardhook.h"

namespace {
WebCardEditor &editor()
{
    static WebCardEditor e;
    return e;
}
} // namespace

void gvSetWebCardEditor(WebCardEditor e) { editor() = std::move(e); }

const WebCardEditor &goGetWebCardEditor() { return editor(); }
