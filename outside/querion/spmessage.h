#pragma once
// The vault's message system (SpMessage): the mail (SMTP) settings that
// notifications go out with, and the history of their changes. One settings
// record per vault; every save adds a history entry.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

struct ChroniclexItem;

// The system right that lets a user change the message system.
inline constexpr unsigned kRightMessageSystem = 0x100000;
// The history kind of the message system's settings.
inline constexpr int kHistoryMailConfig = 44;

struct MailSettings
{
    bool mbEnabled = false;
    SpStr moSmtpServer;
    long mlPort = 25;
    long mlSecurity = 0; // 0 none, 1 STARTTLS, 2 TLS from the start
    SpStr moSenderAddress;
    SpStr moSenderName;
    bool mbAuthenticate = false;
    SpStr moUser;
    // The account's password as the editor protected it (never the clear
    // text): the data layer stores it unchanged.
    SpStr moProtectedPassword;
};

class SpMessage : public Sp
{
public:
    static constexpr long kSpid = SPID_SpMessage;
    using Sp::Sp;

    // The history of the mail settings, appended to a task-memory array the
    // caller frees with CoTaskMemFree.
    HRESULT mhGetMessageSystemHistory(ChroniclexItem *&items, long &count);
    // The stored settings; S_FALSE (and the defaults) when none are stored.
    HRESULT mhGetMailSettings(MailSettings &settings);
    // Stores the settings as user `uid` (right 0x100000) with a history
    // entry, in one transaction.
    HRESULT mhSetMailSettings(const MailSettings &settings, long uid);
};
