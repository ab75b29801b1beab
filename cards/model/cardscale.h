#pragma once
// Card coordinates and font heights are stored at 96 dpi; the card editor
// shows them at the screen's scale. Without a user interface (batch runs,
// the web card) nothing is scaled.

#include "cards/model/carddoc.h"
#include "controls/dpihelper.h"

inline bool cardGuiMode() { return gAppState().guiMode; }
inline int scaleX(int v) { return cardGuiMode() ? CDPIHelper::get()->scaleX(v) : v; }
inline int scaleY(int v) { return cardGuiMode() ? CDPIHelper::get()->scaleY(v) : v; }
inline int unscaleX(int v) { return cardGuiMode() ? CDPIHelper::get()->unscaleX(v) : v; }
inline int unscaleY(int v) { return cardGuiMode() ? CDPIHelper::get()->unscaleY(v) : v; }
inline int scaleFont(int v) { return cardGuiMode() ? CDPIHelper::get()->scaleFontHeight(v) : v; }
inline int unscaleFont(int v) { return cardGuiMode() ? CDPIHelper::get()->unscaleFontHeight(v) : v; }
