#pragma once
// The dialog templates of the users module (its resource instance): the
// group property dialog (4003), the add-membership dialog (4005), the user
// property dialog (4006), the add-users dialog (4011), the change-password
// dialog (4012), the new-user dialog (4014) and the general user page
// (4159). Each builds its controls with their ids.

class DlgResources;

namespace peoplex {
const DlgResources *peoplexResources();
}
