#pragma once
// The web card configuration editor, as the program registers it. The
// editor embeds a web engine, which only the program links; without a
// registration the card editor offers no "Configure for web..." command.

#include <functional>

class CFormwrightDoc;
class QWidget;

using WebCardEditor = std::function<void(QWidget *parent, CFormwrightDoc &doc)>;
void gvSetWebCardEditor(WebCardEditor editor);
const WebCardEditor &goGetWebCardEditor();
