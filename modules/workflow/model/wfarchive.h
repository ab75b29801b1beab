#pragma once
// The archive frame of the workflow objects: one object block is a version,
// the records of the objects (each its type id and its fields) and an end
// mark. Export files and the clipboard carry the same records; an export
// file also collects the other vault objects the records depend on.
//
// Reading never trusts the bytes: counts of inline dependents are checked
// against the bytes left before anything is made, and the first short or
// bad read puts the frame in a failed state that the block reader reports
// as an invalid file.

#include "platform/refobj.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace hs {
class ArchiveReader;
class ArchiveWriter;
} // namespace hs
struct ObjectFileDependency;
struct Guid;
class WorkflowObject;

namespace wf {
// The version every writer writes, and the end mark of a block.
inline constexpr int kArchiveVersion = 17;
// The newest version a reader takes: files of version 18, written by an
// earlier build of this program, carry after a condition's comparison the
// workflow name, workflow identifier and state name of the state its
// argument names.
inline constexpr int kNewestReadVersion = 18;
inline constexpr int kEndMark = 0xFFFF;
// The fewest bytes one record can take after its type id: the rectangle,
// layer, id and an empty name.
inline constexpr int kMinRecordBytes = 16 + 4 + 4 + 3;

// What a block may hold: coordinates of rectangles and route nodes, layers
// and node numbers stay far inside the int range, so no sum or zoomed value
// made of them can overflow.
// A transition's label box is centred on its middle node when it is linked,
// so rectangle edges get a wider range than node points.
inline constexpr int kCoordinateLimit = 1000000;
inline constexpr int kRectEdgeLimit = 4 * kCoordinateLimit;
inline constexpr int kLayerLimit = 100000;
inline constexpr int kNodeNumberLimit = 100000;
inline bool gbIsCoordinate(int v) { return v >= -kCoordinateLimit && v <= kCoordinateLimit; }
inline bool gbIsNodeNumber(int v) { return v >= -kNodeNumberLimit && v <= kNodeNumberLimit; }
// Edges in range, width and height neither negative nor above the
// coordinate range.
inline bool gbIsRect(int left, int top, int right, int bottom)
{
    auto edge = [](int v) { return v >= -kRectEdgeLimit && v <= kRectEdgeLimit; };
    return edge(left) && edge(top) && edge(right) && edge(bottom) && right >= left && bottom >= top
        && right - left <= kCoordinateLimit && bottom - top <= kCoordinateLimit;
}

// The 36-character text of an identifier: lower case, no braces.
QString goGuidText(const Guid &guid);
// The identifier of such a text (braces and either case accepted); false,
// leaving the identifier unchanged, when the text is none.
bool gbParseGuidText(const QString &text, Guid &guid);
} // namespace wf

class WfArchive
{
public:
    // Storing; deps: the export file's dependency list, or null for the clipboard.
    WfArchive(hs::ArchiveWriter &writer, QList<ObjectFileDependency> *deps, bool vaultBound);
    // Loading records of a block of the version; withDeps: read from an export file.
    WfArchive(hs::ArchiveReader &reader, int version, bool withDeps);

    bool mbIsStoring() const { return m_writer != nullptr; }
    bool mbIsLoading() const { return m_reader != nullptr; }
    int miVersion() const { return m_version; }
    // An export file (a dependency list is given), not the clipboard.
    bool mbHasDependencies() const { return m_withDeps; }
    // Adds a dependency while an export file of a vault-bound graph is written.
    void mvAddDependency(int kind, const QString &name);
    // Loading: the dependency list of the export file's item the block
    // comes from (null when none is known), and whether it names a
    // dependency of the kind and name.
    void mvSetReadDependencies(const QList<ObjectFileDependency> *deps) { m_readDeps = deps; }
    bool mbNamesDependency(int kind, const QString &name) const;

    // Storing.
    void mvWriteInt32(std::int32_t v);
    void mvWriteUInt64(std::uint64_t v);
    void mvWriteByte(bool v);
    void mvWriteText(const QString &text);

    // Loading: each answers the value, or 0/empty once the frame has failed.
    std::int32_t miReadInt32();
    std::uint32_t miReadUInt32();
    std::uint64_t miReadUInt64();
    bool mbReadByte();
    QString moReadText();
    // A count of inline records: refused (and the frame failed) when it is
    // negative or more records than the bytes left could hold.
    int miReadCount();
    // The type id in front of an inline dependent must be the expected one.
    bool mbExpectType(int type);

    bool mbOk() const;
    void mvFail() { m_failed = true; }
    qint64 miRemaining() const;

    // Loading: an object read inline with its owner (a right of a state or
    // transition); the block reader lists it after the owner.
    void mvKeepInline(WorkflowObject *object);
    std::vector<RefPtr<WorkflowObject>> moTakeInline();
    // Loading a paste: an object of the type read with the id got a new
    // one; references to it follow once all objects are read.
    void mvNoteNewId(int type, int loadedId, int newId) { m_newIds[{type, loadedId}] = newId; }
    // The new id, or 0 when the paste held no such object.
    int miNewId(int type, int loadedId) const
    {
        const auto it = m_newIds.find({type, loadedId});
        return it == m_newIds.end() ? 0 : it->second;
    }

private:
    hs::ArchiveWriter *m_writer = nullptr;
    hs::ArchiveReader *m_reader = nullptr;
    QList<ObjectFileDependency> *m_deps = nullptr;
    const QList<ObjectFileDependency> *m_readDeps = nullptr;
    int m_version = wf::kArchiveVersion;
    bool m_withDeps = false;
    bool m_vaultBound = false;
    bool m_failed = false;
    std::vector<RefPtr<WorkflowObject>> m_inline;
    std::map<std::pair<int, int>, int> m_newIds;
};
