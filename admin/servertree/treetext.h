#pragma once
// Texts of the server and vault tree: translated strings of the program's
// string file, section "TS", with the English text as default; and the
// message box every text goes through.

#include "platform/guid.h"
#include "platform/hresult.h"

#include <QString>

#include <cstdint>

class QWidget;

namespace hs::tree {

// The translated text of id in section "TS" of the program's string file.
QString tsText(std::uint32_t id, const QString &english);
// The translated text of id in a section of a string file.
QString text(std::uint32_t id, const QString &section, const QString &file, const QString &english);

// A message box through the prompter; the answer id.
int messageBox(const QString &text, std::uint32_t style, QWidget *owner = nullptr);
// A box with the text of an HRESULT, alone or after a fixed text and a line
// feed.
void showError(HRESULT hr, const QString &before = QString(), std::uint32_t style = 0x30);
// The same with the reason the failed call left in the thread's error
// information, when it left one, in place of the code's general text.
void showErrorWithReason(HRESULT hr, const QString &before, std::uint32_t style);

// Lower case with the first character in upper case: how servers are named.
QString normaliseServerName(const QString &name);

} // namespace hs::tree
