#pragma once
// The object-file item types of the named modules of the program folder,
// kept by kind as the program's module manager keeps them: the table that
// its export files and its import use. Made, it is the export files'
// table; gone, the export files have none again. Only for tests, which are
// built with HS_BIN_DIR.
#include "admin/exportfile/exportfiledata.h"
#include "platform/dynlib.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/plugin.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace hs::test {

struct ProgramTypes
{
    explicit ProgramTypes(const QStringList &modules)
    {
        QList<ObjectFileItemType *> collected;
        for (const QString &name : modules) {
            auto library = std::make_unique<hs::DynLib>();
            EXPECT_TRUE(library->load(QStringLiteral(HS_BIN_DIR "/") + name + QStringLiteral(".so")))
                << library->errorString().toStdString();
            if (auto get = library->resolveAs<PFN_gvGetObjectFileTypes>(hs::exports::gvGetObjectFileTypes))
                get(collected);
            libraries.push_back(std::move(library));
        }
        for (ObjectFileItemType *type : std::as_const(collected)) {
            QList<ObjectFileItemTypeID> kinds;
            type->mvGetTypeIDs(kinds);
            for (ObjectFileItemTypeID kind : std::as_const(kinds)) {
                type->AddRef();
                if (ObjectFileItemType *earlier = table.value(kind))
                    earlier->Release();
                table.insert(kind, type);
            }
            type->Release();
        }
        exportfile::environment().types = &table;
        exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
    }
    ~ProgramTypes()
    {
        exportfile::environment() = exportfile::Environment();
        for (ObjectFileItemType *type : std::as_const(table))
            type->Release();
    }
    ProgramTypes(const ProgramTypes &) = delete;
    ProgramTypes &operator=(const ProgramTypes &) = delete;

    ObjectFileTypeTable table;
    std::vector<std::unique_ptr<hs::DynLib>> libraries;
};

} // namespace hs::test
