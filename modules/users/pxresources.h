#pragma once
// The dialog templates of the users module (its resource instance): the
// user property dialog (4006), the change-password dialog (4012) and the
// general user page (4159). Each builds its controls with their ids.

class DlgResources;

namespace peoplex {
const DlgResources *peoplexResources();
}
