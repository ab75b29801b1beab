/*
 * Defines the destructors of the export classes and an equality test that ignores version,
 * dependencies and import results.
 */
#include "shared/adminbase/objectfile.h"

ObjectFileItem::~ObjectFileItem() = default;

bool ObjectFileItem::mbIsSame(const ObjectFileItem &other) const
{
    return m_name == other.m_name && m_kind == other.m_kind && m_data == other.m_data;
}

ExportFileDocument::~ExportFileDocument() = default;

ObjectFileItemType::~ObjectFileItemType() = default;

ObjectFile::~ObjectFile() = default;
