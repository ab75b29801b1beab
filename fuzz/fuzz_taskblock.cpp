// The task data block of export items. Property: a block the reader refuses
// comes with an error text; a block it accepts, written again, reads back to
// a task that writes the same bytes (nothing of what was read is lost or
// changed on the way), and the run-as password never comes out of a block.

#include "fuzz/fuzz_support.h"

#include "modules/tasks/taskexport.h"
#include "outside/querion/sptasks.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Texts stay as they stand: no machine setting is read.
    choreling::setTranslationOverride(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray block(reinterpret_cast<const char *>(data), qsizetype(size));
    TaskInfo task;
    QString error;
    if (!choreling::readTaskBlock(block, task, &error)) {
        HS_FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    HS_FUZZ_CHECK(QString(task.moRunAsPassword).isEmpty());
    const QByteArray written = choreling::writeTaskBlock(task);
    TaskInfo back;
    error.clear();
    HS_FUZZ_CHECK(choreling::readTaskBlock(written, back, &error));
    HS_FUZZ_CHECK(choreling::writeTaskBlock(back) == written);
    HS_FUZZ_CHECK(QString(back.moName) == QString(task.moName));
    HS_FUZZ_CHECK(back.moTaskGUID == task.moTaskGUID);
    HS_FUZZ_CHECK(
        back.moHosts.GetCount() == task.moHosts.GetCount() && back.moSchedules.GetCount() == task.moSchedules.GetCount()
        && back.moMenuCmds.GetCount() == task.moMenuCmds.GetCount() && back.moVars.GetCount() == task.moVars.GetCount()
        && back.moSelection.GetCount() == task.moSelection.GetCount());
    return 0;
}
