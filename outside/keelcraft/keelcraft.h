#pragma once
// Keelcraft: the card editor's settings object and its simple message boxes.
//
// `goSettings()` is the process-wide `Settings` object. It reads the same
// registry settings as the administration program (through `SettingsLight`),
// so both agree on vaults, folders and language. The message boxes go through
// the prompter; in silent mode (`keelcraft::setSilent`) nothing is shown and
// every box gets the negative answer its buttons offer. The DPI helper is the
// control library's `CDPIHelper` (link `notepane_dpi`); it is not repeated
// here.

#include "platform/hresult.h"
#include "platform/text.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class Db;
class QWidget;
class StrWnd;

class Settings
{
public:
    Settings();
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    // The vaults registered on this computer (the user's vault list first,
    // then the machine's; a name listed in both appears once). True when at
    // least one list could be read.
    bool mbGetDbNames(QStringList &names);
    // S_OK when the connection's login still works (one cheap call of the
    // data layer), E_VONK_NOT_LOGGED_IN for a connection that is not open,
    // else the data layer's failure.
    HRESULT mhVerifyLogin(Db *db, int reserved, QWidget *window, void *, void *, void *, bool);
    // Translates a dialog's or page's controls; the window title set just
    // before names the section.
    bool mbInitStrWnd(StrWnd *strWnd, QWidget *window, void *, void *);
    // The vault's local view folder with its trailing separator, or empty.
    QString moGetShellRoot(const QString &dataSourceName);
    // Folders with their trailing separator: 2 the language-file folder,
    // 2000 the installation folder (where the history library lies), 2500
    // the program folder. Empty for other ids.
    QString moGetPath(int id);
    // The user's language code, e.g. "GB".
    QString moLanguage();
    // The user of the application's connection (mvSetApplicationDb); false
    // when there is none or it is not logged in.
    bool mbGetLoggedInUser(long &userId);
    // The connection the application logged in with (a reference is held;
    // null releases it).
    void mvSetApplicationDb(Db *db);

private:
    struct Impl;
    Impl *d;
};

// The process-wide settings object.
Settings &goSettings();

// A message box of the given MB_ type; the answer id.
int giMsg(const QString &text, std::uint32_t type);
// A Yes/No/Cancel question: IDYES, IDNO or IDCANCEL.
int giMsgYesNoCancel(const QString &text);
// An OK box with the formatted text; in the second form the format is the
// translated text of the string id (section "TS"), with `format` as default.
void gvMsgOkText(const QString &text);
template <typename... Args> void gvMsgOk(const QString &format, const Args &...args)
{
    gvMsgOkText(hs::format(format, args...));
}
QString goMsgText(std::uint32_t stringId, const QString &format);
template <typename... Args> void gvMsgOk(std::uint32_t stringId, const QString &format, const Args &...args)
{
    gvMsgOkText(hs::format(goMsgText(stringId, format), args...));
}

namespace keelcraft {

// The answer a box of this style gets in silent mode: IDOK for OK only,
// IDIGNORE for Abort/Retry/Ignore, IDNO for Yes/No, IDCANCEL for every
// other box.
int silentAnswer(std::uint32_t style);
// Silent mode: the process prompter answers unattended with silentAnswer.
// Leaving silent mode restores the mode the prompter had before.
void setSilent(bool silent);
bool isSilent();

} // namespace keelcraft
