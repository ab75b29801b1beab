/*
 * Loads the recording module and gathers its item types into a table by kind, so that export code
 * can run against a vault whose contents and calls a test controls. The constructor resolves the
 * module's functions, resets the control block and fills the table; the destructor gives the types
 * back and resets the block again. The free functions build items and dependencies without
 * touching the module.
 */
#pragma once
// The recording fake module loaded for a test: its control block and a type
// table of its kinds (users 0, groups 1, workflows 3).
#include "admin/exportfile/objectfileimp.h"
#include "platform/dynlib.h"
#include "shared/adminbase/plugin.h"
#include "testsupport/recordingmodule.h"

#include <gtest/gtest.h>

class RecordingTypes
{
public:
    RecordingTypes()
    {
        EXPECT_TRUE(m_lib.load(QStringLiteral(HS_BIN_DIR "/RecordingModule.so"))) << m_lib.errorString().toStdString();
        auto control = m_lib.resolveAs<recording::PFN_gpRecordingControl>(recording::kControlExport);
        auto types = m_lib.resolveAs<PFN_gvGetObjectFileTypes>("gvGetObjectFileTypes");
        // Leaves ctl null and the table empty, so users must check ctl first.
        if (!control || !types)
            return;
        ctl = control();
        ctl->reset();
        QList<ObjectFileItemType *> list;
        types(list);
        for (ObjectFileItemType *type : std::as_const(list)) {
            QList<ObjectFileItemTypeID> kinds;
            type->mvGetTypeIDs(kinds);
            for (ObjectFileItemTypeID kind : std::as_const(kinds)) {
                // The table holds one reference per kind: a type serving two kinds gains two here,
                // then loses the one it arrived with.
                type->AddRef();
                table.insert(kind, type);
            }
            type->Release();
        }
    }
    ~RecordingTypes()
    {
        // Runs before m_lib is destroyed, while the module's code is still needed.
        for (ObjectFileItemType *type : std::as_const(table))
            type->Release();
        if (ctl)
            ctl->reset();
    }
    // A copy would release the same references twice.
    RecordingTypes(const RecordingTypes &) = delete;
    RecordingTypes &operator=(const RecordingTypes &) = delete;

    // The calls recorded so far that begin with `prefix`.
    QStringList calls(const QString &prefix) const
    {
        // Needs a non-null ctl; the result is a copy in recorded order.
        QStringList out;
        for (const QString &c : std::as_const(ctl->calls)) {
            if (c.startsWith(prefix))
                out << c;
        }
        return out;
    }

    recording::Control *ctl = nullptr;
    ObjectFileTypeTable table;

private:
    hs::DynLib m_lib;
};

inline RefPtr<ObjectFileItem> makeItem(ObjectFileItemTypeID kind, const QString &name, const QByteArray &data,
                                       const QList<ObjectFileDependency> &dependencies = {})
{
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kind;
    item->m_name = name;
    item->m_data = data;
    item->m_dependencies = dependencies;
    return item;
}

inline ObjectFileDependency dep(ObjectFileItemTypeID kind, const char *name)
{
    return ObjectFileDependency {kind, QString::fromLatin1(name)};
}
