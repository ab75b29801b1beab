// Writes the export files of the standard configurations:
//   standard-config-data FOLDER
// "StandardTasks.vxp" (the tasks every standard vault gets) and
// "PrintTask.vxp" (the optional printing task). Exit status 0 on success, 1
// with the reason on standard error.

#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"
#include "modules/tasks/taskexport.h"
#include "platform/toolargs.h"

#include "outside/querion/sptasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

// A task without add-in, groups or variables: it depends on no other object,
// so a new vault takes it as it stands.
TaskInfo task(const QString &name, long timeoutMinutes)
{
    TaskInfo t;
    t.moName = name;
    t.mlRetries = 1;
    t.mlTimeoutMinutes = timeoutMinutes;
    return t;
}

bool writeTasks(const QString &path, const QList<TaskInfo> &tasks, QString &error)
{
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    ObjectFileImp::TypeFolder *folder =
        file->mpoGetOrMakeFolder(choreling::kTaskItemKind, nullptr, QStringLiteral("Task"), QStringLiteral("Tasks"));
    for (const TaskInfo &t : tasks) {
        RefPtr<ObjectFileItem> item(new ObjectFileItem);
        item->m_kind = choreling::kTaskItemKind;
        item->m_name = t.moName;
        item->m_data = choreling::writeTaskBlock(t);
        folder->mvAppend(item.get());
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(VxpWriter::toBytes(*file, false)) < 0 || !out.commit()) {
        error = QStringLiteral("cannot write \"%1\"").arg(path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto status = hs::answerHelpOrVersion(
            argc, argv, "standard-config-data",
            "usage: standard-config-data FOLDER\n"
            "Writes the export files of the shipped standard configuration (run by the build).\n"))
        return *status;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    for (const QString &a : args.mid(1))
        if (a.startsWith(QLatin1String("--")))
            return hs::refuseUnknownOption("standard-config-data", a.toLocal8Bit().constData());
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: standard-config-data FOLDER\n");
        return 1;
    }
    const QDir folder(args.at(1));
    QString error;
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "standard-config-data: cannot make \"%s\"\n", qPrintable(folder.path()));
        return 1;
    }
    if (!writeTasks(folder.filePath(QStringLiteral("StandardTasks.vxp")),
                    {task(QStringLiteral("Convert to PDF"), 30), task(QStringLiteral("Update file references"), 60)},
                    error)
        || !writeTasks(folder.filePath(QStringLiteral("PrintTask.vxp")), {task(QStringLiteral("Print files"), 15)},
                       error)) {
        std::fprintf(stderr, "standard-config-data: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
