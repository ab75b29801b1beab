// wfdump: prints one workflow of a vault as the workflow editor loads it.
//
//   wfdump [--server TEXT] --login NAME [--password-stdin | --password-file FILE] [--resave | --copy-to NAME]
//          VAULT WORKFLOW
//
// VAULT is the vault's database name, WORKFLOW the workflow's name (any
// letter case). The SQL login's password comes from standard input or from a
// file readable only by its owner, never from the command line. One line per
// object: the workflow, then each state with its rights, each transition with
// its arrow nodes and rights, and the workflow links. --resave saves the
// workflow back as loaded (the editor's save) and prints it again, read from
// the vault. --copy-to writes the workflow into an export block, imports the
// block as a new workflow of that name (as an export file's import does) and
// prints the copy: the same objects under the new database ids the save gave
// them, except conditions on states of other workflows, which an export
// block does not carry.

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"
#include "platform/toolargs.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/passwordfile.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"

#include "shared/adminbase/objectfile.h"

#include "platform/hresult_codes.h"
#include "platform/hresult_names.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Parses the options, obtains a password and gives a VaultInfo two connected database managers,
// through which a WorkflowGraph is loaded and printed. A resave works on that loaded graph, while
// a copy passes through an export block into a second graph that is saved and printed in its
// place. The prompter is made unattended before the first connection, and the stored spelling of
// the workflow's name is looked up before the load. From the argument check onwards, failures
// leave through one helper that writes the code, its name and a text to standard error and gives
// exit status 1.
int fail(HRESULT hr, const QString &what)
{
    // A code the name table doesn't know prints as UNKNOWN, because a null pointer must not reach
    // the %s. E_INVALIDARG, for example, starts the line with 0x80070057.
    std::fprintf(stderr, "0x%08X %s: %s\n", unsigned(hr), (hs::hresultName(hr) ? hs::hresultName(hr) : "UNKNOWN"),
                 what.toUtf8().constData());
    return 1;
}

// Keeps a text recognisable as one value on its output line: spaces stay inside the quotes, and a
// quote within the text is escaped so it can't end the value early.
QString quoted(const QString &text)
{
    QString out = text;
    // Backslashes must be replaced first. Done later, this step would double the backslashes that
    // the other replacements add, and a line feed would come out with two backslashes before its
    // n.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The flag decides which of the two ids is printed; the other is ignored. A group with id 5 named
// Eng gives: group 5 "Eng".
QString agent(bool isGroup, int userId, int groupId, const QString &name)
{
    return (isGroup ? QStringLiteral("group %1").arg(groupId) : QStringLiteral("user %1").arg(userId))
        + QLatin1Char(' ') + quoted(name);
}

// Goes over the object list three times, for states, transitions and links, so the output is
// grouped by type whatever order the graph holds its objects in. Within a type, the graph's order
// is kept.
void dump(WorkflowGraph *g, QTextStream &out)
{
    out << "workflow " << g->miGetWorkflowId() << ' ' << quoted(g->moGetName()) << " initial "
        << g->miGetInitialStateId() << " condition-transition " << g->miGetWfCondTransitionId() << " guid "
        << g->moGetIdentifier().toPlainString().toLower() << '\n';
    if (g->mbIsReadOnly())
        out << "read-only " << quoted(g->moGetReadOnlyReason()) << '\n';
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
        if (o->meGetType() != WfType_State)
            continue;
        // The type test above is what makes this cast valid; the same pairing of test and cast is
        // used for transitions and links.
        auto *s = static_cast<WorkflowObjectState *>(o.get());
        const hs::Rect &r = s->mpoGetRect();
        out << "state " << s->miGetId() << ' ' << quoted(s->moGetName()) << " at " << r.left << ',' << r.top << ' '
            << r.width() << 'x' << r.height() << " flags " << s->miGetFlags() << '\n';
        for (WorkflowObjectStatusRight *right : s->moGetRights())
            out << "  right "
                << agent(right->mbIsGroup(), right->miGetUserId(), right->miGetGroupId(), right->moGetName())
                << " bits 0x" << QString::number(qulonglong(right->miGetBits()), 16) << '\n';
    }
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
        if (o->meGetType() != WfType_Transition)
            continue;
        auto *t = static_cast<WorkflowObjectTransition *>(o.get());
        out << "transition " << t->miGetId() << ' ' << quoted(t->moGetName()) << ' ' << t->miGetSourceStateId()
            << " -> " << t->miGetDestinationStateId() << " kind " << t->miGetKind() << " middle "
            << t->miGetMiddleNumber() << '\n';
        // The nodes are copied into a list that can be sorted by number, so an arrow's points
        // print in sequence however the transition stores them. The raw pointers hold no
        // reference, so the list is good just as long as the transition keeps its nodes.
        std::list<WorkflowObjectNode *> nodes;
        for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes())
            nodes.push_back(n.get());
        nodes.sort([](const WorkflowObjectNode *a, const WorkflowObjectNode *b) {
            return a->miGetNumber() < b->miGetNumber();
        });
        for (WorkflowObjectNode *n : nodes)
            out << "  node " << n->miGetId() << " #" << n->miGetNumber() << ' ' << n->miGetX() << ',' << n->miGetY()
                << '\n';
        for (WorkflowObjectTransRight *right : t->moGetRights())
            out << "  right "
                << agent(right->mbIsGroup(), right->miGetUserId(), right->miGetGroupId(), right->moGetName())
                << " bits 0x" << QString::number(right->miGetBits(), 16) << '\n';
        for (WorkflowObject *o : t->moGetDependentsOfType(WfType_TransCond)) {
            // The condition's fields are read from its converted TransCond form, while the id
            // comes from the object itself.
            const TransCond c = static_cast<WorkflowObjectTransCond *>(o)->moToTransCond();
            out << "  condition " << o->miGetId() << " kind " << c.ml3 << " argument " << c.mlKind << ' '
                << quoted(c.mo1) << " second " << quoted(c.mo2) << " value " << quoted(c.mo3) << " type " << c.ml8
                << " comparison " << c.ml9 << '\n';
        }
        for (WorkflowObject *o : t->moGetDependentsOfType(WfType_TransAct)) {
            auto *a = static_cast<WorkflowObjectTransAct *>(o);
            // The extensions become one quoted, comma-separated value, so an action without
            // extensions still prints the column, as an empty pair of quotes.
            QStringList extensions;
            for (const QString &e : a->moGetExtensions())
                extensions << e;
            out << "  action " << a->miGetId() << ' ' << a->miGetKind() << ' ' << quoted(a->moGetKindName()) << ' '
                << quoted(a->m_description) << " variable " << a->m_variableId << " value " << quoted(a->m_value)
                << " user " << a->m_userId << " group " << a->m_groupId << " script " << a->m_exportScriptId << " task "
                << a->m_taskId << " flags " << a->m_flags << " message " << quoted(a->moGetMessage()) << " extensions "
                << quoted(extensions.join(QLatin1Char(',')));
            // The approver columns appear when the action has approvers or overrides them, so
            // other actions have shorter lines. With approvers 4 and 7 and no override the line
            // ends in: approvers "4,7" override -1.
            if (a->m_override || !a->m_approverIds.empty()) {
                QStringList approvers;
                for (int id : a->m_approverIds)
                    approvers << QString::number(id);
                out << " approvers " << quoted(approvers.join(QLatin1Char(','))) << " override "
                    << (a->m_override ? a->m_overrideApproverId : -1);
            }
            out << '\n';
        }
        // The condition text is printed beside the single conditions above, and the line is left
        // out when the text is empty.
        const QString body = t->moGetConditionText();
        if (!body.isEmpty())
            out << "  condition-sql " << quoted(body) << '\n';
    }
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
        if (o->meGetType() != WfType_Link)
            continue;
        auto *l = static_cast<WorkflowObjectLink *>(o.get());
        out << "link " << l->miGetId() << " to " << quoted(l->moGetWorkflowName()) << ' ' << quoted(l->moGetStateName())
            << " state " << l->miGetStateId() << '\n';
    }
    // The stream has a buffer of its own. Emptying it here puts a finished dump on standard output
    // before a later step can fail and write to standard error.
    out.flush();
}

} // namespace

// Serves as the help text and, trimmed of its last line break, as the message of an argument
// failure.
const char kUsage[] = "usage: wfdump [--server TEXT] --login NAME [--password-stdin | --password-file FILE]\n"
                      "              [--resave | --copy-to NAME] VAULT WORKFLOW\n"
                      "Prints a workflow of a vault as the workflow editor loads it; --resave saves it\n"
                      "back, --copy-to saves it under a new name.\n";

int main(int argc, char **argv)
{
    // Help and version are answered from the raw arguments, before the Qt application exists and
    // before a login or password is asked for.
    if (const auto status = hs::answerHelpOrVersion(argc, argv, "wfdump", kUsage))
        return *status;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString server = QStringLiteral("localhost"), login, passwordFile;
    QStringList names;
    bool passwordStdin = false, resave = false;
    QString copyTo;
    // Takes arguments from the front, so options and names may be mixed freely and a repeated
    // option keeps its last value. A value option matches its branch when something follows it,
    // and takes that word as it stands. If it comes last, as in "wfdump V W --login", it falls
    // through to the final branch, which leaves three empty names so that the count check below
    // refuses the call.
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--server") && !args.isEmpty())
            server = args.takeFirst();
        else if (a == QLatin1String("--login") && !args.isEmpty())
            login = args.takeFirst();
        else if (a == QLatin1String("--password-file") && !args.isEmpty())
            passwordFile = args.takeFirst();
        else if (a == QLatin1String("--password-stdin"))
            passwordStdin = true;
        else if (a == QLatin1String("--resave"))
            resave = true;
        else if (a == QLatin1String("--copy-to") && !args.isEmpty())
            copyTo = args.takeFirst();
        else if (!a.startsWith(QLatin1String("--")))
            names << a;
        else if (a != QLatin1String("--server") && a != QLatin1String("--login")
                 && a != QLatin1String("--password-file") && a != QLatin1String("--copy-to"))
            return hs::refuseUnknownOption("wfdump", a.toLocal8Bit().constData());
        else
            names.clear(), names << QString() << QString() << QString();
    }
    // Both the names and the login are needed before anything else is tried; the server alone has
    // a default.
    if (names.size() != 2 || login.isEmpty())
        return fail(E_INVALIDARG, QString::fromLatin1(kUsage).trimmed());
    QString password;
    // Standard input wins when both password sources are given, and the file is then not read. One
    // line is taken, without its line feed.
    if (passwordStdin) {
        std::string line;
        std::getline(std::cin, line);
        password = QString::fromStdString(line);
    } else if (!passwordFile.isEmpty()) {
        QString error;
        if (!querion::readPasswordFile(passwordFile, password, error))
            return fail(E_INVALIDARG, error);
    }
    // Catches a missing source as well as an empty line or file content, before a connection is
    // attempted.
    if (password.isEmpty())
        return fail(E_INVALIDARG,
                    QStringLiteral("No password for the SQL login (use --password-stdin or "
                                   "--password-file)."));
    // Nothing is shown: a question of the save answers as unattended.
    alertpane::prompter().setUnattended();

    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = names[0];
    vault->m_databaseName = names[0];
    vault->m_databaseServer = server;
    vault->m_userId = 2;
    // Fills both manager slots of the vault with separate managers made from the same connection
    // details. The reference taken by AddRef is dropped by hand when the connection fails; on
    // success no Release follows and the pointer goes into slot i.
    for (int i = 0; i < 2; ++i) {
        auto *mgr = new SpMgr;
        mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = server;
        ci.moDatabase = names[0];
        ci.moLogin = login;
        ci.moPassword = password;
        ci.moVault = names[0];
        ci.moUser = QStringLiteral("Admin");
        const HRESULT hr = mgr->mhCreate(SpDbType_Database, ci);
        if (FAILED(hr)) {
            mgr->Release();
            // The error text is asked of Sp and not of the manager, which has been released by
            // now.
            return fail(hr, Sp::moGetLastError());
        }
        vault->mvSetSpMgr(i, mgr);
    }
    QTextStream out(stdout);
    // The workflow's name as the vault holds it (the load takes any case).
    QString name = names[1];
    {
        // This lookup may fail without ending the run: the typed name then goes to the load
        // unchanged, which reports any problem. If the vault holds Orders and the user types
        // orders, name becomes Orders. Where stored names differ just by case, the last one in the
        // list is taken.
        AutoLst<SpWorkflowInfo> workflows;
        if (SpWorkflow *sp = vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>();
            sp && SUCCEEDED(sp->mhGetWorkflows(workflows))) {
            // GetNext returns the entry at p and moves p on, which is why the loop has no step of
            // its own.
            for (LstPos p = workflows.GetHeadPosition(); p;) {
                const QString stored = workflows.GetNext(p)->moName;
                if (stored.compare(name, Qt::CaseInsensitive) == 0)
                    name = stored;
            }
        }
    }
    RefPtr<WorkflowGraph> graph(new WorkflowGraph(vault));
    HRESULT hr = graph->mhLoad(name, vault);
    // The load's E_INVALIDARG is reported as an unknown workflow, quoting the name as the user
    // typed it; other failures take the database layer's last error text.
    if (FAILED(hr))
        return fail(hr,
                    hr == E_INVALIDARG ? QStringLiteral("The vault has no workflow \"%1\".").arg(names[1])
                                       : Sp::moGetLastError());
    dump(graph, out);
    if (resave) {
        // Anything but S_OK counts as not saved. A success code such as S_FALSE is a refusal: it
        // is reported with the graph's own reason and turned into E_FAIL, so that the printed code
        // reads as a failure.
        hr = graph->mhSaveToDatabase(graph->moGetName(), vault, false, false);
        if (hr != S_OK) {
            // A refusal before the save wrote anything says why.
            const QString why = FAILED(hr) ? QStringLiteral("The workflow was not saved.") : graph->moGetSaveRefusal();
            // The reason is held in its own string by now, so clearing the graph doesn't affect
            // the message.
            graph->mvClear();
            return fail(FAILED(hr) ? hr : E_FAIL, why);
        }
        out << "-- saved\n";
        dump(graph, out);
    }
    if (!copyTo.isEmpty()) {
        // The copy is built from the exported bytes alone and not from the loaded graph, so what
        // the block doesn't carry is absent from the copy as well.
        QByteArray data;
        QList<ObjectFileDependency> deps;
        if (FAILED(hr = graph->mhExportData(data, deps)))
            return fail(hr, QStringLiteral("The workflow could not be written as an export block."));
        RefPtr<WorkflowGraph> copy(new WorkflowGraph(vault));
        // The second graph is filled from the block under the new name; the first stays loaded
        // beside it until the end.
        if (FAILED(hr = copy->mhImport(copyTo, data, vault)))
            return fail(hr, QStringLiteral("The export block could not be read."));
        copy->mvSetIdentifier(Guid::null()); // a workflow of its own, not the original again
        hr = copy->mhSaveToDatabase(copyTo, vault, true, true);
        // The same test as for the resave, except that a failed code takes its text from the
        // database layer. Both graphs are cleared before leaving.
        if (hr != S_OK) {
            const QString why = FAILED(hr) ? Sp::moGetLastError() : copy->moGetSaveRefusal();
            copy->mvClear();
            graph->mvClear();
            return fail(FAILED(hr) ? hr : E_FAIL, why);
        }
        // Runs after the save and before the dump, so the printed copy shows its links as this
        // call leaves them.
        copy->mhReconnectExternalLinks();
        out << "-- copied through an export block\n";
        dump(copy, out);
        copy->mvClear();
    }
    graph->mvClear();
    return 0;
}
