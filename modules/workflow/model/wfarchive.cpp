/*
 * Puts one typed interface over a binary writer or reader, so that an object's storing and loading
 * code can share a frame. Just one of the two pointers is set, and that decides the direction. The
 * first failed read sets a flag that stays set, after which reads give 0 or empty values; a caller
 * can therefore read several fields in a row and ask mbOk() once.
 */
#include "modules/workflow/model/wfarchive.h"

#include "modules/workflow/model/wfobject.h"

#include "shared/adminbase/objectfile.h"
#include "shared/infra/archive.h"

#include "platform/guid.h"

namespace wf {

QString goGuidText(const Guid &guid) { return guid.toPlainString().toLower(); }

bool gbParseGuidText(const QString &text, Guid &guid)
{
    const std::optional<Guid> parsed = Guid::parse(text);
    if (!parsed)
        return false;
    guid = *parsed;
    return true;
}

} // namespace wf

WfArchive::WfArchive(hs::ArchiveWriter &writer, QList<ObjectFileDependency> *deps, bool vaultBound)
    : m_writer(&writer)
    , m_deps(deps)
    , m_withDeps(deps != nullptr)
    , m_vaultBound(vaultBound)
{}

WfArchive::WfArchive(hs::ArchiveReader &reader, int version, bool withDeps)
    : m_reader(&reader)
    , m_version(version)
    , m_withDeps(withDeps)
{}

void WfArchive::mvAddDependency(int kind, const QString &name)
{
    // Calls that do not apply are ignored, so objects can report names without testing for the
    // clipboard, a missing vault or an empty name themselves.
    if (m_writer && m_deps && m_vaultBound && !name.isEmpty())
        m_deps->append(ObjectFileDependency {kind, name});
}

bool WfArchive::mbNamesDependency(int kind, const QString &name) const
{
    if (!m_readDeps)
        return false;
    for (const ObjectFileDependency &d : *m_readDeps) {
        if (d.kind == kind && d.name == name)
            return true;
    }
    return false;
}

void WfArchive::mvWriteInt32(std::int32_t v) { m_writer->writeInt32(v); }

void WfArchive::mvWriteUInt64(std::uint64_t v) { m_writer->writeUInt64(v); }

void WfArchive::mvWriteByte(bool v) { m_writer->writeUInt8(v ? 1 : 0); }

void WfArchive::mvWriteText(const QString &text) { m_writer->writeString(text); }

std::int32_t WfArchive::miReadInt32()
{
    std::int32_t v = 0;
    // The flag is tested first, so nothing more is taken from the reader after a failure.
    if (m_failed || !m_reader->readInt32(v)) {
        m_failed = true;
        return 0;
    }
    return v;
}

std::uint32_t WfArchive::miReadUInt32() { return std::uint32_t(miReadInt32()); }

std::uint64_t WfArchive::miReadUInt64()
{
    std::uint64_t v = 0;
    if (m_failed || !m_reader->readUInt64(v)) {
        m_failed = true;
        return 0;
    }
    return v;
}

bool WfArchive::mbReadByte()
{
    std::uint8_t v = 0;
    if (m_failed || !m_reader->readUInt8(v)) {
        m_failed = true;
        return false;
    }
    return v != 0;
}

QString WfArchive::moReadText()
{
    QString text;
    if (m_failed || !m_reader->readString(text)) {
        m_failed = true;
        return QString();
    }
    return text;
}

int WfArchive::miReadCount()
{
    // A record takes at least 4 + 27 = 31 bytes. With 100 bytes left, 3 records (93) pass and 4
    // (124) fail. The product is made in qint64, where no 32-bit count can overflow it.
    const std::int32_t n = miReadInt32();
    if (m_failed)
        return 0;
    // Every inline record takes its type id and at least the common part.
    if (n < 0 || qint64(n) * (4 + wf::kMinRecordBytes) > m_reader->remaining()) {
        m_failed = true;
        return 0;
    }
    return n;
}

bool WfArchive::mbExpectType(int type)
{
    const std::int32_t got = miReadInt32();
    if (m_failed || got != type) {
        m_failed = true;
        return false;
    }
    return true;
}

bool WfArchive::mbOk() const
{
    if (m_failed)
        return false;
    return m_writer ? m_writer->ok() : m_reader->ok();
}

qint64 WfArchive::miRemaining() const { return m_reader ? m_reader->remaining() : 0; }

void WfArchive::mvKeepInline(WorkflowObject *object) { m_inline.emplace_back(object); }

std::vector<RefPtr<WorkflowObject>> WfArchive::moTakeInline()
{
    std::vector<RefPtr<WorkflowObject>> taken;
    // The swap leaves the list empty for the next object, so nothing is handed out twice.
    taken.swap(m_inline);
    return taken;
}
