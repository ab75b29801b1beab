#pragma once
// The mail configuration editor: an object that edits the message-system
// (SMTP) settings of one vault in a dialog of its own. It is created by
// class id through the class registry, which finds the library "Mailconfig"
// by the path registered for the class.
//
// Use: create the class, run it, ask for IMailConfigEditor; call Connect
// with the vault database's connection data, then Edit, which shows the
// dialog and returns when it is closed (saving when the user chose OK).

#include "platform/com.h"

#include <cstdint>

inline constexpr CLSID kClsidMailConfigEditor = Guid::literal("{8ADB2C82-FD1F-4CD5-A14D-7713C262A2C3}");

struct IMailConfigEditor : IUnknown
{
    static constexpr IID iid = Guid::literal("{330CCF64-BC1A-4BB6-92F2-F15B464ABA28}");

    // entry 3: the vault database (server, database, SQL login and password).
    virtual HRESULT Connect(const BStr &dbServer, const BStr &database, const BStr &sqlLogin,
                            const BStr &sqlPassword) = 0;
    // entry 4: the logged-in user (id), the vault GUID (lower case, dashes,
    // no braces), its archive server, port and server interface, the SQL
    // login name, three texts of the user's record (login, full name,
    // e-mail), the vault name and kind. Shows the dialog until it is closed;
    // S_OK after a save, S_FALSE when cancelled.
    virtual HRESULT Edit(std::int32_t userId, const BStr &vaultGuid, const BStr &archiveServer, std::int32_t port,
                         IUnknown *server, const BStr &sqlLogin, const BStr &userLogin, const BStr &userFullName,
                         const BStr &userEmail, const BStr &vaultName, std::int32_t vaultType) = 0;
};
