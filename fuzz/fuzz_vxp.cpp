// The export-file reader (VxpReader), in both forms: plain files and the
// drag form with item versions. The first input byte chooses the form; the
// rest is the file. Property: the reader either accepts the bytes or throws
// a file exception, never allocating more than the input can hold; what it
// accepts, written again and read back, gives the same objects, and written
// again gives the same bytes (item versions only in the drag form).

#include "fuzz/fuzz_support.h"

#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"
#include "shared/infra/memfile.h"

#include <QByteArray>

namespace {

// Every object of the file as text, in file order.
QByteArray describe(const ObjectFileImp &file, bool withVersions)
{
    QByteArray out;
    for (const auto &entry : file.folders()) {
        const ObjectFileImp::TypeFolder &folder = *entry.second;
        out += QByteArray::number(folder.m_kind) + ':' + folder.m_name.toUtf8() + '/' + folder.m_pluralName.toUtf8()
            + '\n';
        for (const RefPtr<ObjectFileItem> &item : folder.m_items) {
            out += item->m_name.toUtf8() + '|' + (withVersions ? QByteArray::number(item->m_version) : QByteArray())
                + '|' + item->m_data.toHex() + '\n';
            for (const ObjectFileDependency &d : item->m_dependencies)
                out += "  " + QByteArray::number(d.kind) + ' ' + d.name.toUtf8() + '\n';
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Names in translated form stay as stored, so a round trip keeps them.
    VxpFormat::setTranslationOverride(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool itemVersions = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    try {
        VxpReader::read(*file, bytes, ObjectFileTypeTable(), itemVersions);
    } catch (const hs::FileException &e) {
        HS_FUZZ_CHECK(e.cause() == hs::FileException::InvalidFile);
        return 0;
    }
    const QByteArray written = VxpWriter::toBytes(*file, itemVersions);
    RefPtr<ObjectFileImp> back(new ObjectFileImp);
    VxpReader::read(*back, written, ObjectFileTypeTable(), itemVersions);
    // A plain file of an older version comes back as version 5.
    HS_FUZZ_CHECK(describe(*back, itemVersions) == describe(*file, itemVersions));
    HS_FUZZ_CHECK(VxpWriter::toBytes(*back, itemVersions) == written);
    return 0;
}
