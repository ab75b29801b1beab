// The log viewer module "Journex": the program's own log under Local
// Settings, ".vlg" files, and the log node other parts wrap their sources in.

#include "modules/maintenance/journex/jxcommon.h"
#include "modules/maintenance/journex/logfilesrcimp.h"
#include "modules/maintenance/journex/lognode.h"
#include "modules/maintenance/journex/logrows.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

using journex::LogFileNode;

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT bool gbGetNodes(int kind, AdminNode *, QList<AdminNode *> &nodes)
{
    if (kind == 1) {
        auto *node = new LogFileNode(new LogFileSrcImp);
        node->mlAddRef();
        nodes.append(node);
    }
    return true;
}

HS_MODULE_EXPORT void gvGetRegExtensions(QList<RegExtInfo> &types)
{
    RegExtInfo info;
    info.extension = QStringLiteral(".vlg");
    info.progId = QStringLiteral("VelmoraLogFile");
    info.description = journex::tss(11, u"Velmora Log File");
    info.filterName = journex::tss(12, u"Log Files");
    info.iconIndex = 11000;
    info.flags = RegExtInfo::rfRegister | RegExtInfo::rfImport;
    types.append(info);
}

HS_MODULE_EXPORT bool gbOpenRegExtensionFile(const QString &path, AdminNode **node)
{
    auto *created = new LogFileNode(new LogFileSrcImp(path));
    created->mlAddRef();
    *node = created;
    return true;
}

HS_MODULE_EXPORT AdminNode *gpoCreateLogNode(LogFileSrc *source)
{
    auto *node = new LogFileNode(source ? source : new LogFileSrcImp);
    node->mlAddRef();
    return node;
}

// The text of every record of the program's own log, oldest first, in the
// full-log entry form.
HS_MODULE_EXPORT bool gbGetLogs(QString *text)
{
    RefPtr<LogFileSrcImp> source(new LogFileSrcImp);
    source->mhLoadAll(nullptr);
    journex::CodeBlockCache codes;
    QString out;
    LogFileSrc::Position pos = source->miGetFirstOfLast();
    while (pos) {
        const void *record = source->mpoGetNextRecord(pos);
        if (!record)
            break;
        out += journex::LogListRow::entryText(*static_cast<const LogRecord *>(record), codes);
    }
    if (text)
        *text = out;
    return true;
}
