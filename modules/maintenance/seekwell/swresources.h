#pragma once
// The dialog templates of the indexing module: 1001 the indexing settings,
// 1002 the path of one archive folder.

class DlgResources;

namespace seekwell {

const DlgResources *seekwellResources();

} // namespace seekwell
