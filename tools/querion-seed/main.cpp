// querion-seed: creates a vault database from a JSON description.
//
//   querion-seed [--server TEXT] [--password-stdin | --password-file FILE] [--replace] description.json
//
// The description names the vault, its database, the SQL login (and its
// password, or the password comes from standard input or a file readable only
// by its owner), users, groups and memberships, system rights, folders,
// folder rights, directory settings, variables (with the values files hold
// for them), serial-number generators, item settings ("itemSettings":
// {"generator", "itemIdVariable"}), card lists with their rows ("cardLists":
// [{"name", "type", "rows": ["text" or ["text", "alias"]]}]), cards with their
// controls (a control may name its "cardList"), cold-storage schemas
// ("coldStorage": [{"name", "archiveServer", "method", "media", "target",
// "schedule", "keep", "neverMoveRevisions", "folders": ["\\A\\"]}]), and the
// revision components and numbers ("revisions": {"components": [{"name",
// "format" or "values": [...], "endOfList", "initial"}], "numbers": [{"name",
// "format" with components as "{Name}"}]}), and the
// content this system only reads: revision numbers by name, document types (a name,
// or {"name", "description", "conditions": [{"kind", "name", "comparison",
// "value", "configuration"}], "documents": [names of documents of the type]}),
// file types ("fileTypes": [{"extension", "flags", "drawings"}]), export
// scripts, tasks, roles, file templates ("fileTemplates": [names]), and
// workflows with their states, transitions and
// files in their states ("workflows": [{"name", "states": [{"name", "files":
// [...]}], "transitions": [{"name", "from", "to"}]}]). A workflow may also
// give its "initial" state, state positions ("x", "y"), the route of a
// transition ("nodes": [[x, y], ...] from the source box to the destination
// box, "middle": the number of the node at the label's centre) and rights of
// users and groups on states and transitions ("rights": [{"user" | "group",
// "bits"}]); those are written through the data layer's workflow save.
// Column sets ("columnSets": [{"name", "kind", "columns": [{"header",
// "width", and "variable" (a variable's name) or "code" (a built-in or
// dialog column)}]}]) are stored through the data layer too. The vault's
// indexing settings ("indexing": {"indexed", "windowsSearch",
// "archiveRoots": "path;path"}) and its mail settings ("mail": {"enabled",
// "server", "port", "security", "senderAddress", "senderName",
// "authenticate", "user"}, never a password: --mail-password-file gives the
// account's password, stored protected with this account's key so the
// archive server of the same account reads it) are stored the same way, and so
// is the archive servers' file-access log ("getLog": [{"server" (this
// computer's name when left out), "time" (ISO
// date and time), "document", "documentId", "path", "version", "user",
// "machine", "ip", "clientType", "failed"}]), which switches get logging on.
// Users' own passwords belong to the archive server's login store: the data
// layer never stores them, so a "password" of a user is refused here.

#include "outside/querion/passwordfile.h"
#include "outside/querion/provision.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spfrostvault.h"
#include "outside/querion/spitems.h"
#include "outside/querion/spmessage.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spvariables.h"
#include "outside/querion/spworkflow.h"
#include "platform/protect.h"
#include "platform/toolargs.h"

#include "platform/hresult_codes.h"
#include "platform/hresult_names.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// 16777216 bytes; a description of exactly that size is still accepted. The limit is used twice in
// main(), against the size of the file and as the cap of the read, so a file that grows between
// the two steps cannot bring in more than this.
constexpr qint64 kMaxDescriptionBytes = 16 * 1024 * 1024;

// Returns the exit status 1, so main() can report and leave in one statement: "return fail(hr,
// text)". The result code is printed as eight hexadecimal digits, then its name, then the text as
// UTF-8.
int fail(HRESULT hr, const QString &what)
{
    // hresultName() can give null for a code it has no name for, and a null argument for %s is
    // undefined, hence the replacement text.
    std::fprintf(stderr, "0x%08X %s: %s\n", unsigned(hr), (hs::hresultName(hr) ? hs::hresultName(hr) : "UNKNOWN"),
                 what.toUtf8().constData());
    return 1;
}

// A whole number of a field whose values lie in [min, max]. A JSON number
// outside that range (or with a fraction) is refused before it is converted:
// 1e300 has no integer value and must not be seeded as one.
bool number(const QJsonValue &v, qint64 min, qint64 max, qint64 &out)
{
    // Two spellings are accepted: a JSON number, handled here, and a string, handled below, which
    // can also carry hexadecimal digits. Both end in the same range check on the integer.
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The range test is written as a negation so that a value that compares false with
        // everything is refused too. It must come before the conversion, because converting a
        // double outside the range of qint64 is undefined. A fraction such as 2.5 differs from its
        // truncated value and is refused.
        if (!(d >= double(min) && d <= double(max)) || d != std::trunc(d))
            return false;
        out = qint64(d);
        // The bounds are checked again as integers because double(max) can round up. With max
        // 2^62-1 the double bound is 2^62, so a JSON value of 2^62 passes the first test; as an
        // integer it is one above max and is refused here.
        return out >= min && out <= max;
    }
    bool ok = false;
    // A missing field, null, a boolean, an array or an object gives an empty string here, which
    // does not parse, so the result is false. "0x1F" gives 31 and "31" gives 31 as well. `out` is
    // written even when the result is false; callers must look at the result before they use it.
    const QString s = v.toString();
    out = s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? s.mid(2).toLongLong(&ok, 16) : s.toLongLong(&ok);
    return ok && out >= min && out <= max;
}

// Reads the "rights" array of a group or user. With a null list it just checks, which
// checkNumbers() does before anything is created; main() calls it again later with a list to fill.
// An entry without "rights" is valid and adds nothing. On false the list may already hold the
// values before the bad one.
bool rightsOf(const QJsonObject &o, Lst<unsigned> *rights)
{
    for (const QJsonValue &v : o.value(QStringLiteral("rights")).toArray()) {
        qint64 n = 0;
        if (!number(v, 0, 0xFFFFFFFFLL, n))
            return false;
        if (rights)
            rights->AddTail(unsigned(n));
    }
    return true;
}

// Folder right masks are sets of right bits (bits 0 to 35 in use); the
// bound keeps every accepted double exactly convertible.
constexpr qint64 kMaxMask = (qint64(1) << 62) - 1;

// Checks every number of the description before anything is created, so a
// bad value leaves no half-made database behind.
bool checkNumbers(const QJsonObject &d, QString &error)
{
    // Groups are identified by "name" and users by "login". The message takes "name" if the entry
    // has one and falls back to "login", so the same code can name the offending entry of either
    // list.
    for (const char *list : {"groups", "users"}) {
        for (const QJsonValue &v : d.value(QLatin1String(list)).toArray()) {
            const QJsonObject o = v.toObject();
            if (!rightsOf(o, nullptr)) {
                const QString name =
                    o.value(QStringLiteral("name")).toString(o.value(QStringLiteral("login")).toString());
                error = QStringLiteral("The rights of \"%1\" in \"%2\" must be whole numbers from 0 to 4294967295.")
                            .arg(name, QLatin1String(list));
                return false;
            }
        }
    }
    // The mask is required: without it number() sees an undefined value, which is no number, and
    // the description is refused. Whether the folder and the group exist cannot be known yet;
    // main() finds that out when it stores the right.
    for (const QJsonValue &v : d.value(QStringLiteral("folderRights")).toArray()) {
        qint64 mask = 0;
        if (!number(v.toObject().value(QStringLiteral("mask")), 0, kMaxMask, mask)) {
            error = QStringLiteral("The mask of the folder right of \"%1\" on \"%2\" must be a whole number from 0 "
                                   "to 2^62-1.")
                        .arg(v.toObject().value(QStringLiteral("group")).toString(),
                             v.toObject().value(QStringLiteral("folder")).toString());
            return false;
        }
    }
    return true;
}

// Control flags of a stored card: preview, shown in the web card, default
// for all configurations; "flags" in the description adds bits.
constexpr std::uint32_t kFlagPreviewBit = 0x400;
// The three bits together are 0x900400. For a type listed in kNoPreviewTypes writeControl() takes
// 0x400 out again, which leaves 0x900000 plus whatever "flags" added.
constexpr std::uint32_t kDefaultCtrlFlags = kFlagPreviewBit | 0x800000 | 0x100000;
// The names must be spelled exactly as in kCtrlTypes, since both lists are searched with the same
// "type" text of the control.
const QStringList kNoPreviewTypes = {QStringLiteral("icon"), QStringLiteral("text"), QStringLiteral("frame"),
                                     QStringLiteral("button"), QStringLiteral("tab")};
// The special value of a list control that takes its values from a card list.
constexpr std::int32_t kSpecialValueCardList = 104;
// The position in this list is the type number that gets stored, so entries must not be reordered
// or removed: "icon" is 1, "edit" is 4, "tab" is 11 and "vartree" is 16. The empty first entry
// keeps 0 free, so a control without a type gets 0 and is refused together with unknown names.
const QStringList kCtrlTypes = {QString(),
                                QStringLiteral("icon"),
                                QStringLiteral("text"),
                                QStringLiteral("frame"),
                                QStringLiteral("edit"),
                                QStringLiteral("button"),
                                QStringLiteral("radio"),
                                QStringLiteral("combo_simple"),
                                QStringLiteral("combo_dropdown"),
                                QStringLiteral("combo_droplist"),
                                QStringLiteral("listbox"),
                                QStringLiteral("tab"),
                                QStringLiteral("viewer"),
                                QStringLiteral("checkbox"),
                                QStringLiteral("date"),
                                QStringLiteral("propsearch"),
                                QStringLiteral("vartree")};

// Writes one control and its children as the card editor does: record
// numbers from one counter (control, font, variable, ...), children after
// their parent.
bool writeControl(ICardNfoLayoutCreator &creator, SpFormwrightorInfo &info, const QJsonObject &o, std::int32_t parent,
                  std::int32_t &counter, const QMap<QString, long> &variableTypes, const QMap<QString, long> &cardLists,
                  QString &error)
{
    CardLayoutCtrl c;
    // indexOf() gives -1 for an unknown name and 0 for a missing or empty one; the test for <= 0
    // catches both. The comparison is case-sensitive, so "Edit" is not "edit".
    c.mlType = std::int32_t(kCtrlTypes.indexOf(o.value(QStringLiteral("type")).toString()));
    if (c.mlType <= 0) {
        error = QStringLiteral("Unknown control type \"%1\".").arg(o.value(QStringLiteral("type")).toString());
        return false;
    }
    // The counter is shared by reference through the whole recursion, so no two records of a card
    // get the same number. Starting at 2, a control bound to a variable takes 2 for itself, 3 for
    // its font and 4 for its variable record; its first child then gets 5. A control without a
    // variable uses two numbers.
    c.mlID = counter++;
    // Geometry is read leniently: a value that is missing or not a whole number falls back to 0
    // for the position, 100 by 20 for the size and -1 for the page.
    c.mlX = o.value(QStringLiteral("x")).toInt();
    c.mlY = o.value(QStringLiteral("y")).toInt();
    c.mlWidth = o.value(QStringLiteral("width")).toInt(100);
    c.mlHeight = o.value(QStringLiteral("height")).toInt(20);
    c.mlParent = parent;
    c.mlPage = o.value(QStringLiteral("page")).toInt(-1);
    c.moText = o.value(QStringLiteral("text")).toString();
    c.moCommand = o.value(QStringLiteral("command")).toString();
    c.moTooltipTitle = o.value(QStringLiteral("tooltip")).toString();
    // "flags" is combined by OR, so a description can switch further bits on but cannot clear one
    // of the defaults.
    c.mulFlags = kDefaultCtrlFlags | std::uint32_t(o.value(QStringLiteral("flags")).toInt());
    // Images, texts, frames, buttons and tab controls never show in the
    // preview: the card editor clears their flag, so the seed does too.
    if (kNoPreviewTypes.contains(o.value(QStringLiteral("type")).toString()))
        c.mulFlags &= ~kFlagPreviewBit;
    RefPtr<SpFormwrightorCtrl> record(new SpFormwrightorCtrl);
    // The record in `info` carries the same number as the control given to the creator. Both are
    // handed to mhSaveCardLayout() together, so the two numbers must stay equal.
    record->mlRecordNumber = c.mlID;
    info.moCtrls.AddTail(record);
    LOGFONTW font;
    font.lfHeight = -11;
    font.lfWeight = 400;
    font.lfCharSet = 1;
    const char16_t face[] = u"MS Shell Dlg 2";
    // std::end(face) lies behind the terminating zero, so the zero is copied too and the name in
    // the font record is terminated. The text has 14 characters and needs 15 places; a longer name
    // has to fit the fixed array of LOGFONTW.
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    // Each control gets a font record of its own, even though all of them hold the same font. The
    // number must be taken before mvAddFont() is called with it.
    c.mlFont = counter++;
    creator.mvAddFont(c.mlFont, 0, &font);
    const QString variable = o.value(QStringLiteral("variable")).toString();
    if (!variable.isEmpty()) {
        // The map is keyed by lower-case names, which makes the lookup independent of case. It is
        // asked with contains() first because value() would return 0 for an unknown name, and that
        // could not be told from a variable whose type is 0.
        if (!variableTypes.contains(variable.toLower())) {
            error = QStringLiteral("Unknown variable \"%1\".").arg(variable);
            return false;
        }
        // The number comes from the card's counter and is not the id of the variable in the vault;
        // the link to the vault's variable is the name and type passed below. Two controls on the
        // same variable therefore add two records with different numbers.
        c.mlVariable = counter++;
        creator.mvAddVariable({c.mlVariable, std::int32_t(variableTypes.value(variable.toLower())), variable});
    }
    const QString cardList = o.value(QStringLiteral("cardList")).toString();
    if (!cardList.isEmpty()) {
        // main() stores the card lists of the description before it reaches the cards and passes
        // their ids in this map, keyed in lower case. A control can name just those lists; another
        // name stops the seeding.
        if (!cardLists.contains(cardList.toLower())) {
            error = QStringLiteral("Unknown card list \"%1\".").arg(cardList);
            return false;
        }
        c.mlCardList = std::int32_t(cardLists.value(cardList.toLower()));
        // The control takes its values from the card list, as the card
        // editor stores such a control; the list id alone is dropped on the
        // editor's first save.
        c.mlSpecialValue = kSpecialValueCardList;
    }
    creator.mvMapControlNumber(c.mlID, c.mlID);
    // Added before its children, so that a child's parent number refers to a control the creator
    // already has.
    creator.mvAddControl(c);
    // Children are written depth first and get this control's number as their parent; controls at
    // the top level get 0 from main(). When one fails, the error travels up unchanged and main()
    // leaves before the card is saved, so the half-filled creator is simply dropped.
    for (const QJsonValue &child : o.value(QStringLiteral("children")).toArray()) {
        if (!writeControl(creator, info, child.toObject(), c.mlID, counter, variableTypes, cardLists, error))
            return false;
    }
    return true;
}

// Writes the layout of a seeded workflow (positions, routes, rights and the
// initial state) through the data layer's workflow save: the workflow's
// records are read, completed from the description and saved as one set.
HRESULT layOutWorkflow(SpWorkflow *wf, long id, const QJsonObject &o, const QMap<QString, long> &userIds,
                       const QMap<QString, long> &groupIds, QString &error)
{
    // These are the workflow's stored records as the database holds them now, which is why main()
    // calls this function after the seeder has added the states and transitions. Nothing is
    // written until the save at the end, so each error return before it leaves the workflow as the
    // seeder made it.
    AutoLst<SpWfObject> records;
    HRESULT hr = wf->mhGetWorkflowGUIInfo(id, records);
    if (FAILED(hr))
        return hr;
    // The workflow itself is passed to the save in this structure and not as a record of the list.
    // Name and description come from the JSON again; the initial state and the conditional
    // transition id are taken over from the stored record below, so that the save hands them back
    // unchanged.
    SpWorkflowInfo info;
    info.mlID = id;
    info.moName = o.value(QStringLiteral("name")).toString();
    info.moDescription = o.value(QStringLiteral("description")).toString();
    QMap<QString, SpWfStateInfo *> states;
    QMap<QString, SpWfTransitionInfo *> transitions;
    for (LstPos p = records.GetHeadPosition(); p;) {
        SpWfObject *r = records.GetNext(p);
        // The type number decides which class the record is cast to: 1 is the workflow, 2 a state,
        // 3 a transition. Records of other types are not touched here but still go into the list
        // to save.
        if (r->mlType == 1) {
            info.mlWfCondTransitionID = static_cast<SpWfWorkflowRecord *>(r)->mlWfCondTransitionID;
            info.mlInitialStateID = static_cast<SpWfWorkflowRecord *>(r)->mlInitialStateID;
        } else if (r->mlType == 2) {
            // Names are lowered so that the description matches regardless of case. The map keeps
            // one entry for a name: of two states called "Draft" and "draft" the later record is
            // the one that gets positions and rights. The same goes for transitions below.
            states.insert(QString(static_cast<SpWfStateInfo *>(r)->moName).toLower(), static_cast<SpWfStateInfo *>(r));
        } else if (r->mlType == 3) {
            transitions.insert(QString(static_cast<SpWfTransitionInfo *>(r)->moName).toLower(),
                               static_cast<SpWfTransitionInfo *>(r));
        }
    }
    // This list holds plain pointers to the records read above. Changes made to a state or
    // transition further down are therefore part of the save without adding it a second time; new
    // rights and nodes are appended.
    Lst<SpWfObject *> save;
    for (LstPos p = records.GetHeadPosition(); p;) {
        SpWfObject *r = records.GetNext(p);
        if (r->mlType != 1)
            save.AddTail(r);
    }
    // Every right and node created below is put into this list directly after it is made, before
    // the first check that can return. `save` refers to the same objects, so they have to live
    // until the save is over.
    AutoLst<SpWfObject> added;
    // Rights of one user or group: false with an error for an unknown name.
    auto agent = [&](const QJsonObject &r, long &user, long &group) {
        user = group = 0;
        // "user" wins when an entry has both keys. Exactly one of the two ids can be set; the
        // other stays 0.
        if (r.contains(QStringLiteral("user"))) {
            const QString name = r.value(QStringLiteral("user")).toString().toLower();
            // Admin can be named without being listed under "users", with the fixed id 2. Any
            // other user must come from the description, since userIds is filled from the users
            // saved there; value() gives 0 for a name that is not in it, which the test below
            // refuses.
            user = name == QLatin1String("admin") ? 2 : userIds.value(name, 0);
        } else {
            group = groupIds.value(r.value(QStringLiteral("group")).toString().toLower(), 0);
        }
        if (user == 0 && group == 0) {
            error = QStringLiteral("A right names an unknown user or group.");
            return false;
        }
        return true;
    };
    for (const QJsonValue &sv : o.value(QStringLiteral("states")).toArray()) {
        const QJsonObject so = sv.toObject();
        SpWfStateInfo *s = states.value(so.value(QStringLiteral("name")).toString().toLower());
        if (!s)
            continue;
        qint64 x = 0, y = 0;
        // A state without "x" is placed at 0, 0, and a "y" alone is ignored. With "x" present "y"
        // is required, because number() fails on the missing value. Accepted coordinates are whole
        // numbers from 0 to 100000.
        if (so.contains(QStringLiteral("x"))
            && (!number(so.value(QStringLiteral("x")), 0, 100000, x)
                || !number(so.value(QStringLiteral("y")), 0, 100000, y))) {
            error = QStringLiteral("The position of state \"%1\" must be whole numbers.").arg(QString(s->moName));
            return E_INVALIDARG;
        }
        s->mlLeft = long(x);
        s->mlTop = long(y);
        // The description has no size for a state, so every box gets the same 210 by 55.
        // Transition boxes below get 200 by 50.
        s->mlWidth = 210;
        s->mlHeight = 55;
        for (const QJsonValue &rv : so.value(QStringLiteral("rights")).toArray()) {
            qint64 bits = 0;
            // `added` gets the object first, because both checks below can leave the function. The
            // agent is resolved before the bits are read, and the mask may use 36 bits, from 0 to
            // 68719476735.
            auto *r = new SpWfStatusRight;
            added.AddTail(r);
            if (!agent(rv.toObject(), r->mlUserID, r->mlGroupID)
                || !number(rv.toObject().value(QStringLiteral("bits")), 0, 0xFFFFFFFFFLL, bits)) {
                // agent() sets its own text when the name is unknown. An empty error here means
                // the name was found and the number was the bad part.
                if (error.isEmpty())
                    error = QStringLiteral("State right bits must be whole numbers.");
                return E_INVALIDARG;
            }
            r->mlStateID = s->mlID;
            r->mllRights = std::uint64_t(bits);
            save.AddTail(r);
        }
    }
    // Counts down over the whole workflow, not per transition, so the nodes get -1, -2, -3 and so
    // on and no two routes share a node id. The order along a route is held by mlNumber, not by
    // this id.
    long nodeId = 0;
    for (const QJsonValue &tv : o.value(QStringLiteral("transitions")).toArray()) {
        const QJsonObject to = tv.toObject();
        SpWfTransitionInfo *t = transitions.value(to.value(QStringLiteral("name")).toString().toLower());
        if (!t)
            continue;
        t->mlWidth = 200;
        t->mlHeight = 50;
        const QJsonArray nodes = to.value(QStringLiteral("nodes")).toArray();
        qint64 middle = 0;
        // A route needs a "middle" that counts from 1. With three nodes the values 1 to 3 are
        // accepted, while 0, 4 or a missing one is refused. Without nodes "middle" is not read at
        // all and 0 is stored.
        if (!nodes.isEmpty() && !number(to.value(QStringLiteral("middle")), 1, nodes.size(), middle)) {
            error = QStringLiteral("The route of transition \"%1\" needs its middle node.").arg(QString(t->moName));
            return E_INVALIDARG;
        }
        t->mlMiddleNumber = long(middle);
        for (int i = 0; i < nodes.size(); ++i) {
            const QJsonArray point = nodes[i].toArray();
            qint64 x = 0, y = 0;
            // An entry that is no array becomes an empty array and fails the size test, which has
            // to come first so that both elements exist when they are read. Coordinates have the
            // same limits as those of states.
            if (point.size() != 2 || !number(point[0], 0, 100000, x) || !number(point[1], 0, 100000, y)) {
                error = QStringLiteral("A node of transition \"%1\" is not [x, y].").arg(QString(t->moName));
                return E_INVALIDARG;
            }
            auto *n = new SpWfNodeInfo;
            added.AddTail(n);
            n->mlID = --nodeId;
            n->mlTransitionID = t->mlID;
            // Counted from 1, the same way as "middle", so the two can be compared directly.
            n->mlNumber = i + 1;
            n->mlX = long(x);
            n->mlY = long(y);
            save.AddTail(n);
        }
        for (const QJsonValue &rv : to.value(QStringLiteral("rights")).toArray()) {
            qint64 bits = 0;
            auto *r = new SpWfTransitionRight;
            added.AddTail(r);
            // The same pattern as for states, but a transition knows three right bits, so 7 is the
            // highest mask, and the owner is the transition.
            if (!agent(rv.toObject(), r->mlUserID, r->mlGroupID)
                || !number(rv.toObject().value(QStringLiteral("bits")), 0, 7, bits)) {
                if (error.isEmpty())
                    error = QStringLiteral("Transition right bits must be 0 to 7.");
                return E_INVALIDARG;
            }
            r->mlOwnerID = t->mlID;
            r->mlRights = std::uint32_t(bits);
            save.AddTail(r);
        }
    }
    // Without "initial" the state id read from the stored workflow record stays in place. The name
    // must be one of the workflow's stored states, compared without regard to case.
    if (o.contains(QStringLiteral("initial"))) {
        SpWfStateInfo *s = states.value(o.value(QStringLiteral("initial")).toString().toLower());
        if (!s) {
            error = QStringLiteral("The initial state is not a state of the workflow.");
            return E_INVALIDARG;
        }
        info.mlInitialStateID = s->mlID;
    }
    Lst<SpWfObject *> unused;
    SpWorkflow::NotDeletedMap notDeleted;
    // Begin and end form a pair: once the begin has succeeded, the end must be called whether or
    // not the save worked, so no return may be put between them.
    if (FAILED(hr = wf->mhBeginSaveWorkflow()))
        return hr;
    hr = wf->mhSaveWorkflow(info, save, unused, 2, notDeleted, false);
    // The end is told whether the save failed. If both report an error, the one of the save is
    // returned, as it is the cause; an error of the end alone still makes the layout fail.
    const HRESULT end = wf->mhEndSaveWorkflow(FAILED(hr));
    return FAILED(hr) ? hr : end;
}

} // namespace

const char kUsage[] = "usage: querion-seed [--server TEXT] [--password-stdin | --password-file FILE] [--replace]\n"
                      "                    [--archive-server NAME [--archive-port PORT] [--archive-folder FOLDER]]\n"
                      "                    description.json\n"
                      "Makes a vault database from a JSON description (vault, database, login, users, objects).\n"
                      "  --server TEXT         the database server (empty: the embedded database)\n"
                      "  --password-stdin      read the SQL login's password from standard input\n"
                      "  --password-file FILE  read it from a file only its owner can read\n"
                      "  --replace             make the database again when it exists\n"
                      "  --archive-server NAME the archive server that \"localhost\" in the description stands for\n"
                      "  --archive-port PORT   with it: the vault's archive server is recorded in the vault as a\n"
                      "                        new vault records it (name, port, FOLDER as its root folder)\n"
                      "  --mail-password-file FILE  the password of the message system's mail account, from a\n"
                      "                        file only its owner can read; stored protected for this account\n";

int main(int argc, char **argv)
{
    // Handled before anything else, so asking for help or the version needs no description and
    // touches no database. A value means the question was answered, and it is the exit status.
    if (const auto status = hs::answerHelpOrVersion(argc, argv, "querion-seed", kUsage))
        return *status;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString server, passwordFile, descriptionPath, archiveServer, archiveFolder, mailPasswordFile;
    // 0 means that no port was given; the option itself refuses 0, so the two cannot be confused.
    // Without a port --archive-server just replaces "localhost" in the cold-storage schemas, and
    // no server is recorded in the vault.
    long archivePort = 0;
    bool passwordStdin = false, replace = false;
    // Each round takes one argument and, for an option with a value, the one after it. An option
    // that needs a value but stands last misses its own branch, is exempted from the
    // unknown-option branch by name and ends in the usage text. A new option with a value has to
    // be added in both places. A second description path gives the usage text as well.
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--server") && !args.isEmpty())
            server = args.takeFirst();
        else if (a == QLatin1String("--password-file") && !args.isEmpty())
            passwordFile = args.takeFirst();
        else if (a == QLatin1String("--mail-password-file") && !args.isEmpty())
            mailPasswordFile = args.takeFirst();
        else if (a == QLatin1String("--password-stdin"))
            passwordStdin = true;
        else if (a == QLatin1String("--replace"))
            replace = true;
        else if (a == QLatin1String("--archive-server") && !args.isEmpty())
            archiveServer = args.takeFirst();
        else if (a == QLatin1String("--archive-port") && !args.isEmpty()) {
            // toLong() reports text that is no number through ok; the range 1 to 65535 is checked
            // on top of it.
            bool ok = false;
            archivePort = args.takeFirst().toLong(&ok);
            if (!ok || archivePort <= 0 || archivePort > 65535)
                return fail(E_INVALIDARG, QStringLiteral("The archive port is not a port number."));
        } else if (a == QLatin1String("--archive-folder") && !args.isEmpty())
            archiveFolder = args.takeFirst();
        else if (!a.startsWith(QLatin1String("--")) && descriptionPath.isEmpty())
            descriptionPath = a;
        else if (a.startsWith(QLatin1String("--")) && a != QLatin1String("--server")
                 && a != QLatin1String("--password-file") && a != QLatin1String("--archive-server")
                 && a != QLatin1String("--archive-port") && a != QLatin1String("--archive-folder")
                 && a != QLatin1String("--mail-password-file"))
            return hs::refuseUnknownOption("querion-seed", a.toLocal8Bit().constData());
        else
            return fail(E_INVALIDARG, QString::fromLatin1(kUsage).trimmed());
    }
    if (descriptionPath.isEmpty())
        return fail(E_INVALIDARG, QStringLiteral("No description file given."));

    QFile file(descriptionPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(E_INVALIDARG, QStringLiteral("Cannot read \"%1\".").arg(descriptionPath));
    if (file.size() > kMaxDescriptionBytes)
        return fail(E_INVALIDARG, QStringLiteral("The description is too large."));
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxDescriptionBytes), &perr);
    // Text that does not parse gives a null document, which is no object either, so one test
    // covers broken JSON and a valid document whose top level is something else.
    if (!doc.isObject())
        return fail(E_INVALIDARG, QStringLiteral("The description is not a JSON object: %1").arg(perr.errorString()));
    QJsonObject d = doc.object();
    // The objects that name an archive server by "localhost" name the one
    // given, so the vault shows this computer's server by one name.
    if (!archiveServer.isEmpty()) {
        // Qt's JSON classes are values: `schemas` and `o` are copies. A changed schema must be put
        // back into the array and the array back into `d`, or the cold-storage step further down
        // would still read "localhost". The comparison is exact, so "LOCALHOST" is left as it is.
        QJsonArray schemas = d.value(QStringLiteral("coldStorage")).toArray();
        for (qsizetype i = 0; i < schemas.size(); ++i) {
            QJsonObject o = schemas.at(i).toObject();
            if (o.value(QStringLiteral("archiveServer")).toString() == QLatin1String("localhost")) {
                o.insert(QStringLiteral("archiveServer"), archiveServer);
                schemas.replace(i, o);
            }
        }
        d.insert(QStringLiteral("coldStorage"), schemas);
    }
    // The command line takes precedence over the description. If both are silent the text stays
    // empty, which selects the embedded database.
    if (server.isEmpty())
        server = d.value(QStringLiteral("server")).toString();
    const QString vault = d.value(QStringLiteral("vault")).toString();
    // "database" may be left out and is then the vault's name: {"vault": "Demo"} gives the
    // database "Demo". An explicit empty string is not replaced and is refused below.
    const QString database = d.value(QStringLiteral("database")).toString(vault);
    const QString login = d.value(QStringLiteral("login")).toString();
    if (vault.isEmpty() || database.isEmpty() || login.isEmpty())
        return fail(E_INVALIDARG, QStringLiteral("\"vault\", \"database\" and \"login\" are required."));
    QString numberError;
    // Runs ahead of every step that changes the server, including the drop for --replace.
    if (!checkNumbers(d, numberError))
        return fail(E_INVALIDARG, numberError);

    // Three sources in rising precedence: the description, then the file, then standard input.
    // When --password-stdin is given the file is not read at all, and an empty first line is
    // refused below even if the description has a password.
    QString password = d.value(QStringLiteral("password")).toString();
    if (passwordStdin) {
        std::string line;
        std::getline(std::cin, line);
        password = QString::fromStdString(line);
    } else if (!passwordFile.isEmpty()) {
        QString error;
        if (!querion::readPasswordFile(passwordFile, password, error))
            return fail(E_INVALIDARG, error);
    }
    QString mailPassword;
    // Read here although it is used near the end, so that an unreadable file stops the program
    // before a login or database is made.
    if (!mailPasswordFile.isEmpty()) {
        QString error;
        if (!querion::readPasswordFile(mailPasswordFile, mailPassword, error))
            return fail(E_INVALIDARG, error);
    }
    if (password.isEmpty())
        return fail(E_INVALIDARG,
                    QStringLiteral("No password for the SQL login (use --password-stdin or "
                                   "--password-file)."));
    const QJsonArray usersJson = d.value(QStringLiteral("users")).toArray();
    // One such entry refuses the whole description while nothing has been created yet; the message
    // names the login of the entry.
    for (const QJsonValue &v : usersJson)
        if (v.toObject().contains(QStringLiteral("password")))
            return fail(E_INVALIDARG,
                        QStringLiteral("User passwords belong to the archive server's login store; "
                                       "remove \"password\" from user \"%1\".")
                            .arg(v.toObject().value(QStringLiteral("login")).toString()));

    // The login comes before the database, because provisionVaultDatabase() takes its name. From
    // here on the server is changed: a later failure ends the program and leaves what was made
    // until then, and --replace is the way to start over.
    HRESULT hr = querion::provisionLogin(server, login, password, false);
    if (FAILED(hr))
        return fail(hr, QStringLiteral("Cannot create the SQL login."));
    // Placed after the checks of the description, options and passwords above, so input refused
    // there does not cost an existing database. Everything stored in the old database is gone
    // after this.
    if (replace)
        querion::dropVaultDatabase(server, database);
    hr = querion::provisionVaultDatabase(server, vault, database, login);
    if (FAILED(hr))
        return fail(hr, QStringLiteral("Cannot create the database \"%1\".").arg(database));

    // The manager is reference counted. main() takes one reference and gives it back through the
    // guard below, whichever of the many returns is used.
    auto *mgr = new SpMgr;
    mgr->AddRef();
    // Locals are destroyed in reverse order, so everything declared after the guard, such as the
    // kept users and groups and the seeder, is gone before the manager is released. Moving the
    // guard further down would change that.
    struct Release
    {
        SpMgr *m;
        ~Release() { m->Release(); }
    } release {mgr};
    // Two identities are in play: the SQL login with its password, which was provisioned above,
    // and the vault user "Admin" in whose name the data is stored.
    SpConnectInfo ci;
    ci.moServer = server;
    ci.moDatabase = database;
    ci.moLogin = login;
    ci.moPassword = password;
    ci.moVault = vault;
    ci.moUser = QStringLiteral("Admin");
    if (FAILED(hr = mgr->mhCreate(SpDbType_Database, ci)))
        return fail(hr, Sp::moGetLastError());
    // The vault's archive server, as a vault made by the program records
    // the server it was made on.
    if (!archiveServer.isEmpty() && archivePort != 0
        && FAILED(hr = mgr->mpoGetSp<SpArchive>()->mhAddServer(archiveServer, archivePort, archiveFolder, vault)))
        return fail(hr, Sp::moGetLastError());
    auto *users = mgr->mpoGetSp<SpUserMgr>();
    auto *project = mgr->mpoGetSp<SpProject>();

    // Folders, parents first.
    for (const QJsonValue &v : d.value(QStringLiteral("folders")).toArray()) {
        // 1 is the root folder. Each part of the path is looked up or created below `parent`,
        // which then moves down, so missing levels in between are created as well. Empty parts are
        // skipped: "\A\B\" gives A and B.
        long parent = 1;
        for (const QString &part : v.toString().split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            long id = 0;
            SpStr path;
            // Builds the path of the child without its first backslash: with the parent at "\A\"
            // and the part "B" this looks up "A\B".
            if (SUCCEEDED(project->mhGetProjectPath(parent, path)))
                project->mhGetProjectIDFromPath(id, QString(QString(path).mid(1) + part));
            // The id, not the result of the lookup, tells whether the folder exists: 0 means it
            // has to be added. This makes repeated prefixes harmless: "\A\B" followed by "\A\C"
            // creates A once.
            if (id == 0 && FAILED(hr = project->mhAddFolder(2, parent, part, id)))
                return fail(hr, Sp::moGetLastError());
            parent = id;
        }
    }

    // Groups, then users with their memberships.
    Lst<SpUmUserGroup *> groups;
    // `groups` holds plain pointers, and this list holds the references that keep the objects
    // alive. They are needed long after the save, for the ids of workflow rights and the count in
    // the last message.
    QList<RefPtr<SpUmUserGroup>> keepGroups;
    for (const QJsonValue &v : d.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject o = v.toObject();
        Lst<unsigned> rights;
        // The values were checked before the database was made; this second pass collects them.
        if (!rightsOf(o, &rights))
            return fail(E_INVALIDARG,
                        QStringLiteral("Bad rights of group \"%1\".").arg(o.value(QStringLiteral("name")).toString()));
        RefPtr<SpUmUserGroup> g(new SpUmUserGroup(0, o.value(QStringLiteral("name")).toString(), rights,
                                                  o.value(QStringLiteral("description")).toString(),
                                                  o.value(QStringLiteral("autoAdd")).toBool()));
        keepGroups.append(g);
        groups.AddTail(g.get());
    }
    // Groups must be stored before the users, because a membership is resolved by asking the vault
    // for the id of the group's name.
    if (FAILED(hr = users->mhSaveGroups(2, groups)))
        return fail(hr, Sp::moGetLastError());

    Lst<SpUmUser *> save;
    QList<RefPtr<SpUmUser>> keepUsers;
    for (const QJsonValue &v : usersJson) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QStringLiteral("login")).toString();
        Lst<unsigned> rights;
        if (!rightsOf(o, &rights))
            return fail(E_INVALIDARG, QStringLiteral("Bad rights of user \"%1\".").arg(name));
        RefPtr<SpUmUser> u;
        // A fresh vault already has its Admin, so an entry with this login, in any case, changes
        // the stored user instead of adding a second one. All other entries become new users.
        if (name.compare(QLatin1String("Admin"), Qt::CaseInsensitive) == 0) {
            Lst<SpUmUser *> admin;
            if (FAILED(hr = users->mhGetUsers(admin, true, 2, SpStr())) || admin.IsEmpty())
                return fail(FAILED(hr) ? hr : E_FAIL, QStringLiteral("The Admin user is missing."));
            // `u` takes the object first and the reference that came with the list is released
            // afterwards; the other way round the object could be gone before `u` holds it.
            u = admin.GetHead();
            admin.GetHead()->Release();
            // The stored rights are replaced by those of the entry, so an Admin entry without
            // "rights" sets an empty list.
            u->mvSetSystemPermissions(rights);
        } else {
            u = new SpUmUser(0, name, SpStr(), SpStr(), SpStr(), rights, SpStr());
        }
        u->mvSetFullName(o.value(QStringLiteral("fullName")).toString());
        u->mvSetInitials(o.value(QStringLiteral("initials")).toString());
        u->mvSetEmail(o.value(QStringLiteral("email")).toString());
        const QJsonObject settings = o.value(QStringLiteral("settings")).toObject();
        // The keys of "settings" are numbers written as JSON strings, such as "12"; a key that is
        // no number becomes 0.
        for (auto it = settings.begin(); it != settings.end(); ++it)
            u->mvSetSettingsVar(it.key().toInt(), it.value().toString());
        for (const QJsonValue &gv : o.value(QStringLiteral("groups")).toArray()) {
            long gid = 0;
            // Compared with S_OK and not tested with FAILED(), so a success code that merely says
            // "nothing found" also counts as an unknown group. The group is looked up in the vault
            // and need not be listed in the description.
            if (users->mhGetGroupID(gv.toString(), gid) != S_OK)
                return fail(E_VONK_GROUP_NOT_FOUND, QStringLiteral("Unknown group \"%1\".").arg(gv.toString()));
            u->mvAddMembership(gid, gv.toString(), 0);
        }
        // The reference is stored along with the plain pointer, since `u` itself ends with this
        // round of the loop.
        keepUsers.append(u);
        save.AddTail(u.get());
    }
    if (FAILED(hr = users->mhSaveUsers(2, SpStr(), save)))
        return fail(hr, Sp::moGetLastError());

    // Folder rights of groups.
    for (const QJsonValue &v : d.value(QStringLiteral("folderRights")).toArray()) {
        const QJsonObject o = v.toObject();
        long folder = 0;
        qint64 mask = 0;
        // The result of the lookup is not examined: `folder` starts as 0 and a path that is not
        // found is recognised by that value. The folders of the description exist by now.
        project->mhGetProjectIDFromPath(folder, o.value(QStringLiteral("folder")).toString());
        if (folder == 0 || !number(o.value(QStringLiteral("mask")), 0, kMaxMask, mask))
            return fail(E_INVALIDARG, QStringLiteral("Bad folder right entry."));
        Lst<SpUmUserGroup *> gl;
        // The group is read from the vault again rather than taken from the objects above, so a
        // right can also be given to a group the description does not list.
        if (FAILED(hr = users->mhGetGroups(gl, 0, o.value(QStringLiteral("group")).toString())) || gl.IsEmpty())
            return fail(E_VONK_GROUP_NOT_FOUND, o.value(QStringLiteral("group")).toString());
        SpStr path;
        project->mhGetProjectPath(folder, path);
        gl.GetHead()->mvAddFolderRights(folder, path, mask);
        hr = users->mhSaveGroups(2, gl);
        // Released between the save and the test of its result, so the reference is given back on
        // failure too.
        gl.GetHead()->Release();
        if (FAILED(hr))
            return fail(hr, Sp::moGetLastError());
    }

    // Variables with the values files hold for them, and serial-number
    // generators.
    auto *variables = mgr->mpoGetSp<SpUpdateVariableDefinition>();
    for (const QJsonValue &v : d.value(QStringLiteral("variables")).toArray()) {
        const QJsonObject o = v.toObject();
        // A variable without "type" gets type 1. A type that is given must be a whole number from
        // 0 to 2147483647, so that it fits the 32-bit field.
        qint64 type = 1;
        if (o.contains(QStringLiteral("type")) && !number(o.value(QStringLiteral("type")), 0, 0x7FFFFFFF, type))
            return fail(E_INVALIDARG,
                        QStringLiteral("Bad type of variable \"%1\".").arg(o.value(QStringLiteral("name")).toString()));
        VarDefData def;
        def.moName = o.value(QStringLiteral("name")).toString();
        def.mlType = std::int32_t(type);
        // Variables are saved one at a time, each in a list of one, because the id that the save
        // puts into `def` is needed right after it to store the values files hold.
        Lst<VarDefData *> one;
        one.AddTail(&def);
        if (FAILED(hr = variables->mhUpdateVariables(2, one, Lst<long>(), nullptr)))
            return fail(hr, Sp::moGetLastError());
        QStringList values;
        for (const QJsonValue &value : o.value(QStringLiteral("values")).toArray())
            values.append(value.toString());
        // Skipped when there are no values. The values are written by a call that opens the
        // database by server and name and does not go through the manager.
        if (!values.isEmpty() && FAILED(hr = querion::provisionDocumentValues(server, database, def.mlID, values)))
            return fail(hr, QStringLiteral("Cannot store the values of variable \"%1\".").arg(def.moName.moGetText()));
    }
    auto *serials = mgr->mpoGetSp<SpSerialNo>();
    for (const QJsonValue &v : d.value(QStringLiteral("serialNumbers")).toArray()) {
        const QJsonObject o = v.toObject();
        qint64 type = 0, counter = 0;
        // Both numbers are optional and start at 0. The counter may go up to 2^53, or
        // 9007199254740992, the limit up to which a JSON number can hold every whole number
        // exactly.
        if ((o.contains(QStringLiteral("type")) && !number(o.value(QStringLiteral("type")), 0, 0x7FFFFFFF, type))
            || (o.contains(QStringLiteral("counter"))
                && !number(o.value(QStringLiteral("counter")), 0, qint64(1) << 53, counter)))
            return fail(E_INVALIDARG, QStringLiteral("Bad serial number entry."));
        SerNoDef def;
        def.moName = o.value(QStringLiteral("name")).toString();
        def.mlType = long(type);
        def.moData = o.value(QStringLiteral("data")).toString();
        def.mlCounter = counter;
        def.mlUpdateCounter = 1;
        if (FAILED(hr = serials->mhUpdateSerNoDef(def, 2, true, SpStr())))
            return fail(hr, Sp::moGetLastError());
    }
    // Item settings: the generator and the file variable by name
    // ("itemSettings": {"generator", "itemIdVariable"}).
    const QJsonObject itemSettings = d.value(QStringLiteral("itemSettings")).toObject();
    // Must come after the variables and serial numbers, as both are referred to by name. Without
    // the key the vault keeps the item settings it was created with.
    if (!itemSettings.isEmpty()) {
        ItemAdminInfo info;
        info.mlItemIdVarID = 1;
        info.mlDescriptiveVarID = 1;
        Lst<SerNoDef *> found;
        hr = serials->mhGetSerialNumberGenerators(found, 0,
                                                  SpStr(itemSettings.value(QStringLiteral("generator")).toString()));
        // The generators returned belong to the caller and are deleted here. The loop runs before
        // the result is tested, so a failed call cannot leave any behind. Of several matches the
        // last one is used.
        for (SerNoDef *g : found) {
            info.mlGeneratorID = g->mlID;
            delete g;
        }
        // An id below 2 counts as no generator, so a name that matched nothing ends here.
        if (FAILED(hr) || info.mlGeneratorID < 2)
            return fail(FAILED(hr) ? hr : E_INVALIDARG, QStringLiteral("Bad item settings: no such generator."));
        const QString var = itemSettings.value(QStringLiteral("itemIdVariable")).toString();
        VariableType type = VariableType_None;
        // Without "itemIdVariable" the id stays at 1, the value set above.
        if (!var.isEmpty()
            && FAILED(hr = mgr->mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariableID(SpStr(var), info.mlItemIdVarID,
                                                                                        type)))
            return fail(hr, Sp::moGetLastError());
        if (FAILED(hr = mgr->mpoGetSp<SpItems>()->mhSaveItemAdminInfo(info, 2, 2)))
            return fail(hr, Sp::moGetLastError());
    }

    // Card lists with their rows, before the cards whose controls use them.
    QMap<QString, long> cardLists;
    auto *picklore = mgr->mpoGetSp<SpPicklore>();
    for (const QJsonValue &v : d.value(QStringLiteral("cardLists")).toArray()) {
        const QJsonObject o = v.toObject();
        SpPicklore::CardList list;
        list.moName = o.value(QStringLiteral("name")).toString();
        list.mlType = o.value(QStringLiteral("type")).toInt(1);
        list.moSqlCommand = o.value(QStringLiteral("sql")).toString();
        // The list has to be stored first: mhSetRows() below needs the id it receives here.
        if (FAILED(hr = picklore->mhAddList(list, 2, false)))
            return fail(hr, Sp::moGetLastError());
        std::vector<SpPicklore::CardListRow> rows;
        for (const QJsonValue &r : o.value(QStringLiteral("rows")).toArray()) {
            // A row is a text or a [text, alias] pair. For a plain "Steel" toArray() gives an
            // empty array, and reading element 1 of it is allowed and yields an empty alias.
            // ["Steel", "ST"] gives the text "Steel" with the alias "ST", and ["Steel"] has an
            // empty alias again.
            const QJsonArray pair = r.toArray();
            rows.push_back({SpStr(r.isString() ? r.toString() : pair.at(0).toString()), SpStr(pair.at(1).toString())});
        }
        if (FAILED(hr = picklore->mhSetRows(list.mlID, rows, 2)))
            return fail(hr, Sp::moGetLastError());
        // Stored in lower case because writeControl() looks names up that way. If two lists share
        // a name, controls get the later one.
        cardLists.insert(list.moName.moGetText().toLower(), list.mlID);
    }

    // Cold-storage schemas.
    for (const QJsonValue &v : d.value(QStringLiteral("coldStorage")).toArray()) {
        const QJsonObject o = v.toObject();
        FrostvaultSchema schema;
        schema.moName = o.value(QStringLiteral("name")).toString();
        schema.moArchiveServer = o.value(QStringLiteral("archiveServer")).toString();
        schema.mlMethod = o.value(QStringLiteral("method")).toInt();
        schema.moMediaName = o.value(QStringLiteral("media")).toString();
        schema.moTargetFolder = o.value(QStringLiteral("target")).toString();
        schema.moSchedule = o.value(QStringLiteral("schedule")).toString();
        // Left out, "keep" is 10 and "neverMoveRevisions" is true. toInt() also returns its
        // default for a number with a fraction or a text, so such values are not refused here.
        schema.mlVersionsToKeep = o.value(QStringLiteral("keep")).toInt(10);
        schema.mbNeverMoveRevisions = o.value(QStringLiteral("neverMoveRevisions")).toBool(true);
        for (const QJsonValue &f : o.value(QStringLiteral("folders")).toArray())
            schema.moFolders.AddTail(SpStr(f.toString()));
        if (FAILED(hr = mgr->mpoGetSp<SpFrostvault>()->mhSaveSchema(2, schema)))
            return fail(hr, Sp::moGetLastError());
    }

    // Cards, with their controls laid out as the card editor stores them.
    QMap<QString, long> variableTypes;
    {
        // Read back from the vault instead of taken from the description, so that a control can
        // also use a variable the vault had from the start. The definitions belong to the caller
        // and are deleted once name and type are copied.
        Lst<VarDefData *> defs;
        variables->mhGetVariables(defs, nullptr, nullptr, true);
        for (VarDefData *def : defs) {
            variableTypes.insert(def->moName.moGetText().toLower(), def->mlType);
            delete def;
        }
    }
    auto *cards = mgr->mpoGetSp<SpCard>();
    for (const QJsonValue &v : d.value(QStringLiteral("cards")).toArray()) {
        const QJsonObject o = v.toObject();
        CardNfoEx card;
        card.moName = o.value(QStringLiteral("name")).toString();
        const int type = o.value(QStringLiteral("type")).toInt();
        // Checked before the cast, so CardType is not given a number outside 0 to 4. A card
        // without "type" is type 0.
        if (type < 0 || type > 4)
            return fail(E_INVALIDARG, QStringLiteral("Bad type of card \"%1\".").arg(card.moName.moGetText()));
        card.meType = CardType(type);
        // A card without "folder" belongs to the root. A path that is given must exist, unlike the
        // entries of "folders", which are created when missing.
        long folder = 1;
        const QString folderPath = o.value(QStringLiteral("folder")).toString();
        if (!folderPath.isEmpty() && (FAILED(project->mhGetProjectIDFromPath(folder, folderPath)) || folder == 0))
            return fail(E_VONK_FOLDER_NOT_FOUND, folderPath);
        card.mlProjectID = std::int32_t(folder);
        QStringList extensions;
        for (const QJsonValue &e : o.value(QStringLiteral("extensions")).toArray())
            extensions.append(e.toString());
        // The extensions are stored as one text: ["pdf", "dwg"] becomes "pdf;dwg".
        card.moExtensions = extensions.join(QLatin1Char(';'));
        card.mlWidth = o.value(QStringLiteral("width")).toInt(400);
        card.mlHeight = o.value(QStringLiteral("height")).toInt(300);
        ICardNfoLayoutCreator *raw = nullptr;
        if (FAILED(hr = cards->mhCreateCardSaveLayout(&raw)))
            return fail(hr, Sp::moGetLastError());
        ComPtr<ICardNfoLayoutCreator> creator;
        // attach() takes over the reference that came with the raw pointer without adding one, so
        // the creator is released once, also when a control is refused.
        creator.attach(raw);
        SpFormwrightorInfo info;
        // Starts anew for each card, because record numbers have to be unique within one card and
        // not across cards. The first control gets 2 and its font 3.
        std::int32_t counter = 2;
        QString error;
        for (const QJsonValue &c : o.value(QStringLiteral("controls")).toArray()) {
            if (!writeControl(*creator, info, c.toObject(), 0, counter, variableTypes, cardLists, error))
                return fail(E_INVALIDARG, error);
        }
        // Reached when all controls were accepted; a bad one ends the program before any part of
        // this card is stored.
        if (FAILED(hr = cards->mhSaveCardLayout(creator.get(), info, card, true, 2, 2, true)))
            return fail(hr, Sp::moGetLastError());
    }

    const QJsonObject ad = d.value(QStringLiteral("adSettings")).toObject();
    if (!ad.isEmpty()) {
        QMap<int, SpStr> map;
        // As with user settings, the keys are numbers written as strings, and the values are
        // stored as text.
        for (auto it = ad.begin(); it != ad.end(); ++it)
            map.insert(it.key().toInt(), it.value().toString());
        if (FAILED(hr = mgr->mpoGetSp<SpSettings>()->mhSetADSettings(map)))
            return fail(hr, Sp::moGetLastError());
    }
    // Content this system only reads.
    querion::VaultSeeder seeder;
    // The seeder opens the same database on its own, next to the manager. From here on the two
    // take turns: the seeder adds what the data layer has no save for in this program, and the
    // manager stores the rest.
    if (FAILED(hr = seeder.open(server, database)))
        return fail(hr, QStringLiteral("Cannot open the database \"%1\".").arg(database));
    // (The variables were made above, through the data layer.)
    long id = 0;
    for (const QJsonValue &v : d.value(QStringLiteral("revisionNumbers")).toArray()) {
        if (FAILED(hr = seeder.addRevisionNumber(v.toString(), id)))
            return fail(hr, QStringLiteral("Cannot add the revision numbers."));
    }
    // Revision components (a format, or a list of values) and revision
    // numbers whose format names components as "{Name}"; written through the
    // data layer.
    const QJsonObject revisions = d.value(QStringLiteral("revisions")).toObject();
    // Filled by the first loop and read by the second, so components have to be stored before the
    // numbers that name them.
    QMap<QString, long> componentIds;
    for (const QJsonValue &v : revisions.value(QStringLiteral("components")).toArray()) {
        const QJsonObject o = v.toObject();
        SpRevGen::RevGenerator g;
        g.moName = o.value(QStringLiteral("name")).toString();
        const QJsonArray values = o.value(QStringLiteral("values")).toArray();
        // A component with "values" is of kind 1, a list; without them it is of kind 0 and
        // described by its format. "endOfList" and "initial" are stored for either kind.
        g.mlKind = values.isEmpty() ? 0 : 1;
        g.moFormat = o.value(QStringLiteral("format")).toString();
        g.mlEndOfList = o.value(QStringLiteral("endOfList")).toInt(0);
        g.mlInitial = o.value(QStringLiteral("initial")).toInt(0);
        for (const QJsonValue &value : values)
            g.moValues.AddTail(SpStr(value.toString()));
        if (FAILED(hr = mgr->mpoGetSp<SpRevGen>()->mhInsertRevGenerator(2, g, false)))
            return fail(hr, Sp::moGetLastError());
        componentIds.insert(g.moName.moGetText(), g.mlID);
    }
    for (const QJsonValue &v : revisions.value(QStringLiteral("numbers")).toArray()) {
        const QJsonObject o = v.toObject();
        QString format = o.value(QStringLiteral("format")).toString();
        // Each "{Name}" becomes "%", the component's id and "n". With Major stored as 3 and Minor
        // as 4, "{Major}.{Minor}" turns into "%3n.%4n". The names are compared exactly, case
        // included, and one that matches no component of the description stays in the format as
        // written.
        for (auto it = componentIds.cbegin(); it != componentIds.cend(); ++it)
            format.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'),
                           QLatin1Char('%') + QString::number(it.value()) + QLatin1Char('n'));
        SpRevGen::RevisionNumber n;
        n.moName = o.value(QStringLiteral("name")).toString();
        n.moFormat = format;
        if (FAILED(hr = mgr->mpoGetSp<SpRevGen>()->mhInsertRevisionNumber(2, n, false)))
            return fail(hr, Sp::moGetLastError());
    }
    for (const QJsonValue &v : d.value(QStringLiteral("documentTypes")).toArray()) {
        // The short form is just a name and goes through the seeder. The long form below goes
        // through the data layer, which fills in the type's id that its documents need.
        if (v.isString()) {
            if (FAILED(hr = seeder.addDocType(v.toString(), id)))
                return fail(hr, QStringLiteral("Cannot add the document types."));
            continue;
        }
        // A type with its description, conditions and documents of the type.
        const QJsonObject o = v.toObject();
        SpDocType::DocType type;
        type.moName = o.value(QStringLiteral("name")).toString();
        type.moDescription = o.value(QStringLiteral("description")).toString();
        std::vector<TransCond> conditions;
        for (const QJsonValue &c : o.value(QStringLiteral("conditions")).toArray()) {
            const QJsonObject co = c.toObject();
            TransCond cond;
            cond.mlKind = co.value(QStringLiteral("kind")).toInt();
            cond.mo1 = co.value(QStringLiteral("name")).toString();
            cond.ml8 = co.value(QStringLiteral("comparison")).toInt();
            cond.mo2 = co.value(QStringLiteral("value")).toString();
            cond.mo3 = co.value(QStringLiteral("configuration")).toString();
            conditions.push_back(cond);
        }
        if (FAILED(hr = mgr->mpoGetSp<SpDocType>()->mhSaveDocType(2, type, conditions, false)))
            return fail(hr, Sp::moGetLastError());
        for (const QJsonValue &doc : o.value(QStringLiteral("documents")).toArray()) {
            long docId = 0;
            // type.mlID is set by the save above, so the documents cannot be added before the
            // type.
            if (FAILED(hr = seeder.addTypedDocument(1, doc.toString(), type.mlID, docId)))
                return fail(hr, QStringLiteral("Cannot add the documents of \"%1\".").arg(type.moName.moGetText()));
        }
    }
    for (const QJsonValue &v : d.value(QStringLiteral("fileTypes")).toArray()) {
        const QJsonObject o = v.toObject();
        if (FAILED(hr = seeder.addFileType(o.value(QStringLiteral("extension")).toString(),
                                           o.value(QStringLiteral("flags")).toInt(),
                                           o.value(QStringLiteral("drawings")).toString(), id)))
            return fail(hr, QStringLiteral("Cannot add the file types."));
    }
    for (const QJsonValue &v : d.value(QStringLiteral("exportScripts")).toArray()) {
        const QJsonObject o = v.toObject();
        if (FAILED(hr = seeder.addExportScript(o.value(QStringLiteral("name")).toString(),
                                               o.value(QStringLiteral("kind")).toInt(), id)))
            return fail(hr, QStringLiteral("Cannot add the export scripts."));
    }
    for (const QJsonValue &v : d.value(QStringLiteral("tasks")).toArray()) {
        const QJsonObject o = v.toObject();
        qint64 flags = 0;
        // Missing flags make number() fail but leave 0 behind, and the second test lets that case
        // through. Flags that are present must be whole numbers from 0 to 4294967295.
        if (!number(o.value(QStringLiteral("flags")), 0, 0xFFFFFFFFLL, flags) && o.contains(QStringLiteral("flags")))
            return fail(E_INVALIDARG, QStringLiteral("Bad task flags."));
        if (FAILED(hr = seeder.addTask(o.value(QStringLiteral("name")).toString(), flags, id)))
            return fail(hr, QStringLiteral("Cannot add the tasks."));
    }
    for (const QJsonValue &v : d.value(QStringLiteral("roles")).toArray()) {
        if (FAILED(hr = seeder.addRole(v.toString(), id)))
            return fail(hr, QStringLiteral("Cannot add the roles."));
    }
    for (const QJsonValue &v : d.value(QStringLiteral("fileTemplates")).toArray()) {
        if (FAILED(hr = seeder.addFileTemplate(v.toString(), id)))
            return fail(hr, QStringLiteral("Cannot add the file templates."));
    }
    // Users and groups by name, for the rights of workflows.
    QMap<QString, long> userIds, groupIds;
    // The ids are read here, after the saves, because new users and groups were made with id 0.
    // The maps cover the entries of the description, so a workflow right cannot name some other
    // group of the vault. Names are lowered to match the lookup in layOutWorkflow().
    for (LstPos p = save.GetHeadPosition(); p;) {
        const SpUmUser *u = save.GetNext(p);
        userIds.insert(QString(u->moGetName()).toLower(), u->mlGetID());
    }
    for (LstPos p = groups.GetHeadPosition(); p;) {
        const SpUmUserGroup *g = groups.GetNext(p);
        groupIds.insert(QString(g->moGetName()).toLower(), g->mlGetID());
    }
    // Column sets: variable columns in the first list, built-in and dialog
    // columns in the second (kinds above 6 keep the dialog's column code).
    for (const QJsonValue &v : d.value(QStringLiteral("columnSets")).toArray()) {
        const QJsonObject o = v.toObject();
        ColumnSet set;
        set.moName = o.value(QStringLiteral("name")).toString();
        set.meKind = o.value(QStringLiteral("kind")).toInt();
        // Counts over both lists, so the columns keep the order of the description although they
        // are stored apart. For variable, code, variable the first list gets positions 0 and 2 and
        // the second gets 1.
        int position = 0;
        for (const QJsonValue &cv : o.value(QStringLiteral("columns")).toArray()) {
            const QJsonObject co = cv.toObject();
            auto *c = new ColumnInfo;
            c->mlPosition = position++;
            c->moHeader = co.value(QStringLiteral("header")).toString();
            c->mlWidth = co.value(QStringLiteral("width")).toInt(100);
            if (co.contains(QStringLiteral("variable"))) {
                long varId = 0;
                VariableType type = VariableType_None;
                if (FAILED(hr = variables->mhGetVariableID(co.value(QStringLiteral("variable")).toString(), varId,
                                                           type))) {
                    // The column is in neither list of the set yet, so it has to be deleted here
                    // by hand.
                    delete c;
                    return fail(
                        hr, QStringLiteral("Column set \"%1\" names an unknown variable.").arg(set.moName.moGetText()));
                }
                c->mlKind = ColumnInfo::kVariable;
                c->mlVariableID = std::int32_t(varId);
                c->mlLookupMode = 1;
                set.moColumns.AddTail(c);
            } else {
                const int code = co.value(QStringLiteral("code")).toInt();
                c->mlFlags = ColumnInfo::kStandard;
                // The code is stored in one of two ways. In a set of kind 6 or below, code 12
                // gives mlKind 12 and mlVariableID -12 with lookup mode 1. In a set of kind 7 or
                // more it gives mlKind 0 and mlVariableID 12 with lookup mode 0.
                c->mlKind = set.meKind > 6 ? 0 : code;
                c->mlVariableID = set.meKind > 6 ? code : -code;
                c->mlLookupMode = set.meKind > 6 ? 0 : 1;
                set.moStandardColumns.AddTail(c);
            }
        }
        Lst<ColumnSet *> one;
        one.AddTail(&set);
        if (FAILED(hr = mgr->mpoGetSp<SpColumns>()->mhUpdateColumnSets(one, Lst<long>(), 2, false)))
            return fail(hr, Sp::moGetLastError());
    }
    int workflowCount = 0;
    for (const QJsonValue &v : d.value(QStringLiteral("workflows")).toArray()) {
        const QJsonObject o = v.toObject();
        long wf = 0;
        if (FAILED(hr = seeder.addWorkflow(o.value(QStringLiteral("name")).toString(),
                                           o.value(QStringLiteral("archived")).toBool() ? 1 : 0, wf,
                                           o.value(QStringLiteral("description")).toString())))
            return fail(hr, QStringLiteral("Cannot add the workflows."));
        ++workflowCount;
        // Maps the lower-case names of this workflow's states to their ids. It is made anew for
        // each workflow, so a transition cannot lead to a state of another one.
        QMap<QString, long> states;
        for (const QJsonValue &sv : o.value(QStringLiteral("states")).toArray()) {
            const QJsonObject so = sv.toObject();
            const QString name = so.value(QStringLiteral("name")).toString();
            long st = 0;
            if (FAILED(hr = seeder.addState(wf, name, 0, st, so.value(QStringLiteral("comment")).toString())))
                return fail(hr, QStringLiteral("Cannot add the state \"%1\".").arg(name));
            states.insert(name.toLower(), st);
            for (const QJsonValue &fv : so.value(QStringLiteral("files")).toArray()) {
                // The file is added straight into the state made above, which is why the state's
                // id must be known first. `id` takes the id of the new document and is not used
                // further.
                if (FAILED(hr = seeder.addDocument(1, fv.toString(), st, id)))
                    return fail(hr, QStringLiteral("Cannot add the file \"%1\".").arg(fv.toString()));
            }
        }
        for (const QJsonValue &tv : o.value(QStringLiteral("transitions")).toArray()) {
            const QJsonObject to = tv.toObject();
            const QString from = to.value(QStringLiteral("from")).toString().toLower();
            const QString dest = to.value(QStringLiteral("to")).toString().toLower();
            // All states are stored before the first transition, so a transition may run in either
            // direction between them. Both ends are checked, because value() would quietly give 0
            // for an unknown name.
            if (!states.contains(from) || !states.contains(dest))
                return fail(E_INVALIDARG, QStringLiteral("A transition names an unknown state."));
            if (FAILED(hr = seeder.addTransition(wf, to.value(QStringLiteral("name")).toString(), states.value(from),
                                                 states.value(dest), id)))
                return fail(hr, QStringLiteral("Cannot add the transitions."));
        }
        QString layoutError;
        // Called last for each workflow, since it reads the states and transitions back from the
        // vault. It runs for workflows without positions or rights too; their boxes get the fixed
        // sizes and the position 0, 0.
        if (FAILED(hr = layOutWorkflow(mgr->mpoGetSp<SpWorkflow>(), wf, o, userIds, groupIds, layoutError)))
            return fail(hr, layoutError.isEmpty() ? Sp::moGetLastError() : layoutError);
    }
    if (d.contains(QStringLiteral("indexing"))) {
        const QJsonObject o = d.value(QStringLiteral("indexing")).toObject();
        auto *sys = mgr->mpoGetSp<SpSysInfo>();
        bool type = o.value(QStringLiteral("windowsSearch")).toBool();
        // Kept in a named variable because utf16() points into the string's own buffer; the
        // pointer has to stay valid during the call below.
        const QString roots = o.value(QStringLiteral("archiveRoots")).toString();
        // The calls run in this order and the first failure skips the rest, so the vault is marked
        // as indexed after its search type and archive roots have been stored.
        if (FAILED(hr = sys->mhGetSetIndexingType(type, true))
            || FAILED(hr = sys->mhSetVaultArchiveRoot(reinterpret_cast<const char16_t *>(roots.utf16())))
            || FAILED(hr = sys->mhSetVaultIndexed(o.value(QStringLiteral("indexed")).toBool())))
            return fail(hr, QStringLiteral("Cannot store the indexing settings."));
    }
    if (d.contains(QStringLiteral("mail"))) {
        const QJsonObject o = d.value(QStringLiteral("mail")).toObject();
        if (o.contains(QStringLiteral("password")))
            return fail(E_INVALIDARG, QStringLiteral("The mail settings take no password here."));
        MailSettings mail;
        mail.mbEnabled = o.value(QStringLiteral("enabled")).toBool();
        mail.moSmtpServer = o.value(QStringLiteral("server")).toString();
        mail.mlPort = o.value(QStringLiteral("port")).toInt(25);
        mail.mlSecurity = o.value(QStringLiteral("security")).toInt();
        mail.moSenderAddress = o.value(QStringLiteral("senderAddress")).toString();
        mail.moSenderName = o.value(QStringLiteral("senderName")).toString();
        mail.mbAuthenticate = o.value(QStringLiteral("authenticate")).toBool();
        mail.moUser = o.value(QStringLiteral("user")).toString();
        // Tests whether the option was given, not the text of the password. Without the option the
        // protected password stays unset, even if "authenticate" is true.
        if (!mailPasswordFile.isEmpty()) {
            QString error;
            const QByteArray blob = hs::protectSecret(mailPassword.toUtf8(), &error);
            mailPassword.fill(QLatin1Char(' '));
            // An empty result is the sign of failure; its reason is in `error`. The settings are
            // not stored in that case.
            if (blob.isEmpty())
                return fail(E_FAIL, QStringLiteral("Cannot protect the mail password: %1").arg(error));
            // The protected bytes are binary and the field is text, so they are stored as Base64,
            // which is plain ASCII and survives fromLatin1() unchanged.
            mail.moProtectedPassword = QString::fromLatin1(blob.toBase64());
        }
        if (FAILED(hr = mgr->mpoGetSp<SpMessage>()->mhSetMailSettings(mail, 2)))
            return fail(hr, Sp::moGetLastError());
    }
    if (d.contains(QStringLiteral("getLog"))) {
        // The archive servers' file-access log: get logging is switched on
        // and the entries are appended in the order given.
        auto *archive = mgr->mpoGetSp<SpArchive>();
        // Switched on before the first entry is added. An empty "getLog" array therefore still
        // turns logging on, while leaving the key out changes nothing.
        if (FAILED(hr = archive->mhEnableGetLogging(true)))
            return fail(hr, Sp::moGetLastError());
        for (const QJsonValue &v : d.value(QStringLiteral("getLog")).toArray()) {
            const QJsonObject o = v.toObject();
            // Without a server the entry belongs to this computer's archive
            // server (names are compared without regard to case).
            const QString server = o.value(QStringLiteral("server")).toString(QSysInfo::machineHostName());
            // A time with "Z" or an offset is taken as such; without one Qt reads it as local
            // time. A missing or malformed time gives an invalid value and is refused below.
            const QDateTime when = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate);
            // This `server` is the archive server of the entry and hides the database server of
            // the same name in main(). It can be empty if the entry says so explicitly or the
            // computer has no host name.
            if (server.isEmpty() || !when.isValid())
                return fail(E_INVALIDARG, QStringLiteral("A get-log entry needs \"server\" and an ISO \"time\"."));
            GetLogInfo e;
            e.mlFlags = o.value(QStringLiteral("failed")).toBool() ? 1 : 0;
            // Converts to days with a fraction, on a scale where 1970-01-01 00:00 UTC is 25569.
            // Noon UTC on 1970-01-02 is 129600000 ms, which is 1.5 days and gives 25570.5.
            e.mdTime = double(when.toMSecsSinceEpoch()) / 86400000.0 + 25569.0;
            e.mlClientType = o.value(QStringLiteral("clientType")).toInt(2);
            e.moDestMachine = o.value(QStringLiteral("machine")).toString();
            e.moDestIP = o.value(QStringLiteral("ip")).toString();
            e.moDocName = o.value(QStringLiteral("document")).toString();
            e.mlDocID = o.value(QStringLiteral("documentId")).toInt();
            e.moDocPath = o.value(QStringLiteral("path")).toString();
            e.moArchiveServer = server;
            e.mlVersion = o.value(QStringLiteral("version")).toInt(1);
            e.moUser = o.value(QStringLiteral("user")).toString();
            if (FAILED(hr = archive->mhAddArchiveServerGetLog(server, e)))
                return fail(hr, Sp::moGetLastError());
        }
    }
    // The counts are those of the description, not of the vault: an Admin who is not listed is not
    // counted. The line appears when every step has succeeded, so its absence means that the
    // database may be incomplete.
    QTextStream(stdout) << "Created vault database \"" << database << "\" for vault \"" << vault << "\" with "
                        << save.GetCount() << " users, " << groups.GetCount() << " groups and " << workflowCount
                        << " workflows.\n";
    return 0;
}
