// What a designer meets in the card editor's File and Edit commands: a card
// file that Import refuses leaves the vault as it was (the file is read and
// checked whole before what it brings is written); a file Import does not
// read is named with the reason; progress shows only while work is done;
// an untitled card keeps its name; File > Close asks as the window's close
// button does; and deleting a variable that open cards use names them first.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/carddlg.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/design/propvalue.h"
#include "cards/design/tests/exportanswer.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/fieldpad/fieldpad.h"
#include "outside/querion/db.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/spvariables.h"
#include "outside/querion/spworkflow.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/infra/archive.h"
#include "shared/ui/progdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace dbtest;

namespace {

// A card whose variables and card list no other card uses.
const char kImportVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [
    { "login": "Admin", "fullName": "Administrator" },
    { "login": "lee", "fullName": "Lee Variables-Only", "rights": [16384] },
    { "login": "kim", "fullName": "Kim Variables-And-Serial-Numbers", "rights": [16384, 262144] },
    { "login": "sam", "fullName": "Sam No-Rights" }
  ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Finish", "type": 1 },
    { "name": "Material", "type": 1 }
  ],
  "cardLists": [
    { "name": "Materials", "rows": ["Steel", ["Brass", "Br"]] }
  ],
  "serialNumbers": [ { "name": "Drawing", "type": 1, "data": "D-%d", "counter": 1 } ],
  "cards": [
    { "name": "Part Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 420, "height": 300,
      "controls": [
        { "type": "edit", "x": 10, "y": 40, "width": 200, "height": 20, "variable": "PartNo" }
      ] },
    { "name": "Finish Card", "type": 0, "folder": "Projects", "extensions": ["prt"],
      "width": 300, "height": 200,
      "controls": [
        { "type": "edit", "x": 10, "y": 10, "width": 200, "height": 20, "variable": "Finish" },
        { "type": "combo_droplist", "x": 10, "y": 50, "width": 200, "height": 20, "variable": "Material",
          "cardList": "Materials" }
      ] }
  ]
})";

class Designer : public EditorWorld
{
protected:
    const char *description() const override { return kImportVault; }

    static RefPtr<Db> login()
    {
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        EXPECT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
        return db;
    }

    static long cardId(Db *db, const QString &name)
    {
        long id = 0;
        SpCard *cards = db->mpoGetSp()->mpoGetSp<SpCard>();
        return cards->mhCardExists(SpStr(name), CardType_File, 2, &id) == S_OK ? id : 0;
    }

    static CMainFrame *start(CFormwrightApp &app, const QString &card)
    {
        long id = 0;
        {
            RefPtr<Db> db = login();
            id = cardId(db.get(), card);
        }
        if (id == 0 || !app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))))
            return nullptr;
        CMainFrame *frame = app.mpoGetMainFrame();
        frame->resize(1024, 768);
        QTest::qWait(100);
        return frame;
    }

    // Every table of the vault's database, each row as text, rows sorted.
    std::map<QString, QStringList> tables() const
    {
        std::map<QString, QStringList> out;
        const std::unique_ptr<querion::Db> db = vaultDatabase();
        if (!db)
            return out;
        querion::Rows names;
        EXPECT_EQ(db->exec(db->engine() == querion::Engine::Sqlite
                               ? "SELECT name FROM sqlite_master WHERE type = 'table'"
                               : "SELECT tablename FROM pg_tables WHERE schemaname = current_schema()",
                           {}, &names),
                  S_OK);
        for (const querion::Row &name : names) {
            const QString table = name.value(0).toString();
            querion::Rows rows;
            const QByteArray sql = "SELECT * FROM \"" + table.toUtf8() + '"';
            EXPECT_EQ(db->exec(sql.constData(), {}, &rows), S_OK) << table.toStdString();
            QStringList &texts = out[table];
            for (const querion::Row &row : rows) {
                QStringList cells;
                for (const QVariant &v : row)
                    cells << (v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                                  : v.toString());
                texts << cells.join(QLatin1Char('|'));
            }
            texts.sort();
        }
        return out;
    }

    // Deletes a stored card, and then a vault variable, as another program
    // does.
    static void deleteCard(const QString &card)
    {
        RefPtr<Db> db = login();
        long active = 0;
        ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpCard>()->mhDeleteCard(cardId(db.get(), card), 2, &active), S_OK);
    }
    static void deleteVariable(const QString &variable)
    {
        RefPtr<Db> db = login();
        auto *vars = db->mpoGetSp()->mpoGetSp<SpUpdateVariableDefinition>();
        long id = 0;
        VariableType type = VariableType_None;
        ASSERT_EQ(vars->mhGetVariableID(SpStr(variable), id, type), S_OK);
        Lst<VarDefData *> none;
        Lst<long> ids;
        ids.AddTail(id);
        ASSERT_EQ(vars->mhUpdateVariables(2, none, ids, nullptr), S_OK);
        ASSERT_NE(vars->mhGetVariableID(SpStr(variable), id, type), S_OK);
    }

    // The card list of that name, deleted from the vault; true when there
    // was one.
    static bool deleteCardList(const QString &name)
    {
        RefPtr<Db> db = login();
        auto *lists = db->mpoGetSp()->mpoGetSp<SpPicklore>();
        std::vector<SpPicklore::CardList *> all;
        EXPECT_EQ(lists->mhGetLists(all), S_OK);
        bool found = false;
        for (SpPicklore::CardList *l : all) {
            if (l->moName.moGetText() == name) {
                EXPECT_EQ(lists->mhDeleteList(*l, 2), S_OK);
                found = true;
            }
            delete l;
        }
        return found;
    }

    // The serial number of that name, deleted from the vault; true when
    // there was one.
    static bool deleteSerialNumber(const QString &name)
    {
        RefPtr<Db> db = login();
        auto *serials = db->mpoGetSp()->mpoGetSp<SpSerialNo>();
        Lst<SerNoDef *> found;
        EXPECT_EQ(serials->mhGetSerialNumberGenerators(found, 0, SpStr(name)), S_OK);
        bool deleted = false;
        for (SerNoDef *def : found) {
            if (def->moName.moGetText() == name) {
                EXPECT_EQ(serials->mhRemoveSerNoDef(def->mlID, 2, false), S_OK);
                deleted = true;
            }
            delete def;
        }
        return deleted;
    }

    static bool serialNumberInVault(const QString &name)
    {
        RefPtr<Db> db = login();
        Lst<SerNoDef *> found;
        EXPECT_EQ(db->mpoGetSp()->mpoGetSp<SpSerialNo>()->mhGetSerialNumberGenerators(found, 0, SpStr(name)), S_OK);
        bool there = false;
        for (SerNoDef *def : found) {
            there = there || def->moName.moGetText() == name;
            delete def;
        }
        return there;
    }

    // The type of the serial number of that name in the vault; 0 when it
    // has none.
    static long serialNumberType(const QString &name)
    {
        RefPtr<Db> db = login();
        Lst<SerNoDef *> found;
        EXPECT_EQ(db->mpoGetSp()->mpoGetSp<SpSerialNo>()->mhGetSerialNumberGenerators(found, 0, SpStr(name)), S_OK);
        long type = 0;
        for (SerNoDef *def : found) {
            if (def->moName.moGetText() == name)
                type = def->mlType;
            delete def;
        }
        return type;
    }

    // The card list of that name in the vault as "type: value/alias, ...";
    // empty when it has none.
    static QString cardList(const QString &name)
    {
        RefPtr<Db> db = login();
        auto *lists = db->mpoGetSp()->mpoGetSp<SpPicklore>();
        std::vector<SpPicklore::CardList *> all;
        EXPECT_EQ(lists->mhGetLists(all), S_OK);
        QString out;
        for (SpPicklore::CardList *l : all) {
            if (l->moName.moGetText() == name && out.isEmpty()) {
                std::vector<SpPicklore::CardListRow> rows;
                EXPECT_EQ(lists->mhGetRows(l->mlID, rows), S_OK);
                QStringList texts;
                for (const SpPicklore::CardListRow &r : rows)
                    texts << r.moValue.moGetText() + QLatin1Char('/') + r.moAlias.moGetText();
                out = QString::number(l->mlType) + QStringLiteral(": ") + texts.join(QStringLiteral(", "));
            }
            delete l;
        }
        return out;
    }

    static bool variableInVault(const QString &variable)
    {
        RefPtr<Db> db = login();
        long id = 0;
        VariableType type = VariableType_None;
        return db->mpoGetSp()->mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariableID(SpStr(variable), id, type)
            == S_OK;
    }

    // Whether a progress window is on show.
    static bool progressShown()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (dynamic_cast<ProgDlg *>(w) && w->isVisible())
                return true;
        return false;
    }

    QList<alertpane::PromptRecord> messages() const
    {
        QList<alertpane::PromptRecord> out;
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (r.kind == alertpane::PromptRecord::Kind::Message)
                out << r;
        return out;
    }

    // The card's combo box takes its rows from the card list "Materials",
    // chosen on its properties page.
    void bindMaterials(CMainFrame *frame)
    {
        CardCtrl *combo = nullptr;
        for (CardCtrl *c : frame->mpoActiveFrame()->mpoGetDocument()->moGetControls())
            if (c->mlType == kCtrlComboDropList)
                combo = c;
        ASSERT_TRUE(combo);
        // The list page reads the standard-value lists: this installation has
        // none, which is said once.
        m_prompts->setUnansweredHandler([](const alertpane::PromptRecord &r) {
            if (!r.text.startsWith(QStringLiteral("No standard-values file is installed")))
                ADD_FAILURE() << "unexpected prompt: " << r.text.toStdString();
        });
        const auto noHandler = qScopeGuard([this] { m_prompts->setUnansweredHandler({}); });
        QTest::mouseClick(frame->mpoActiveView(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((combo->moRect.left + combo->moRect.right) / 2, combo->moRect.top + 5));
        QCoreApplication::processEvents();
        QWidget *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
        ASSERT_TRUE(page);
        auto *fromList = findControlAs<QAbstractButton>(page, PropList::IDC_SOURCE_RADIO);
        ASSERT_TRUE(fromList);
        fromList->click();
        choose(findControlAs<QComboBox>(page, PropList::IDC_SOURCE), QStringLiteral("Materials"));
        ASSERT_EQ(combo->mlSpecialValue, 104);
    }

    // The card's edit box takes its default value from the serial number
    // "Drawing", chosen on its properties page.
    void bindDrawing(CMainFrame *frame)
    {
        CardCtrl *edit = nullptr;
        for (CardCtrl *c : frame->mpoActiveFrame()->mpoGetDocument()->moGetControls())
            if (c->mlType == kCtrlEdit)
                edit = c;
        ASSERT_TRUE(edit);
        QTest::mouseClick(frame->mpoActiveView(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((edit->moRect.left + edit->moRect.right) / 2, edit->moRect.top + 5));
        QCoreApplication::processEvents();
        QWidget *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
        ASSERT_TRUE(page);
        auto *serial = findControlAs<QAbstractButton>(page, PropValue::IDC_SERIAL_NUMBER);
        ASSERT_TRUE(serial);
        serial->click();
        choose(findControlAs<QComboBox>(page, PropValue::IDC_DEFAULT_LIST), QStringLiteral("Drawing"));
    }

    // "Finish Card" exported as Admin into `path` with everything a card
    // file carries (its variables, the serial number of its edit box's
    // default value and the card list of its combo box), and then the card
    // and all it carries deleted from the vault.
    void exportFinishCard(const QString &path)
    {
        {
            CFormwrightApp app;
            CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
            ASSERT_TRUE(frame);
            bindDrawing(frame);
            ASSERT_FALSE(HasFatalFailure());
            bindMaterials(frame);
            ASSERT_FALSE(HasFatalFailure());
            exporttest::pushExportAnswer(*m_prompts, path);
            ASSERT_TRUE(choose(frame, 32789)); // File > Export...
            bool bound = false;
            for (CardCtrl *c : frame->mpoActiveFrame()->mpoGetDocument()->moGetControls())
                bound = bound || c->moSerialName == QStringLiteral("Drawing");
            ASSERT_TRUE(bound);
            frame->mpoActiveFrame()->mpoGetDocument()->SetModifiedFlag(false);
        }
        deleteCard(QStringLiteral("Finish Card"));
        deleteVariable(QStringLiteral("Finish"));
        deleteVariable(QStringLiteral("Material"));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(deleteCardList(QStringLiteral("Materials")));
        ASSERT_TRUE(deleteSerialNumber(QStringLiteral("Drawing")));
    }

    // File > Import... of `path`: the messages it showed, each answered OK.
    QStringList importFile(CMainFrame *frame, const QString &path)
    {
        m_prompts->clearRecords();
        m_prompts->pushFileAnswer({path});
        m_prompts->setUnansweredHandler([](const alertpane::PromptRecord &) {});
        EXPECT_TRUE(choose(frame, 32788));
        m_prompts->setUnansweredHandler({});
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
        QStringList told;
        for (const alertpane::PromptRecord &r : messages())
            told << r.text;
        return told;
    }

    void refusesAFileWithAKindOutsideItsList();
    void takesASerialNumberAndAListOfAnotherType();
    void mergesWhatTheUserMayUpdate();
    void refusesAnOldVariableToAUserWithoutTheRight();
    void asksBeforeSavingOverAnotherProgramsSave();

    alertpane::ScriptedScope m_prompts;
};

using DesignerPostgres = OnPostgres<Designer>;

QByteArray archived(const QString &text)
{
    QByteArray bytes;
    hs::ArchiveWriter(&bytes).writeString(text);
    return bytes;
}

QByteArray int32Bytes(std::int32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

// Where a value of the card file stands: the offset of its int32, or -1.
using Locate = std::function<qsizetype(const QByteArray &)>;

// The control record of the edit box bound to "Finish": the offset of its
// variable name (after marker, file id and variable type).
qsizetype finishRecord(const QByteArray &bytes)
{
    const QByteArray name = archived(QStringLiteral("Finish"));
    for (qsizetype at = bytes.indexOf(name); at >= 12; at = bytes.indexOf(name, at + 1))
        if (bytes.mid(at - 12, 4) == int32Bytes(12345))
            return at;
    return -1;
}

// A card file exported (its combo box showing a card list), its card,
// variables and card list then deleted from the vault, and the file cut at
// every byte: each import is refused as cut short and leaves every table as
// it was; the whole file brings the variables and the card list back.
TEST_F(Designer, ARefusedCardFileChangesNothingInTheVault)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    bindMaterials(frame);
    ASSERT_FALSE(HasFatalFailure());
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("finish.crd"));
    exporttest::pushExportAnswer(*m_prompts, exported);
    ASSERT_TRUE(choose(frame, 32789)); // File > Export...
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    ASSERT_GT(whole.size(), 100);

    deleteCard(QStringLiteral("Finish Card"));
    deleteVariable(QStringLiteral("Finish"));
    deleteVariable(QStringLiteral("Material"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(deleteCardList(QStringLiteral("Materials")));
    const std::map<QString, QStringList> before = tables();
    ASSERT_TRUE(before.count(QStringLiteral("variables")));
    const int frames = frame->moCardFrames().size();

    const QString path = dir.filePath(QStringLiteral("cut.crd"));
    const auto import = [&](const QByteArray &bytes) {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        m_prompts->clearRecords();
        m_prompts->pushFileAnswer({path});
        m_prompts->pushAnswer(IDOK);
        EXPECT_TRUE(choose(frame, 32788)); // File > Import...
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (r.kind == alertpane::PromptRecord::Kind::Message)
                return r.text;
        return QString();
    };
    for (int cut = 1; cut < whole.size(); ++cut) {
        const QString refusal = import(whole.left(cut));
        ASSERT_TRUE(refusal.contains(QStringLiteral("cut short"))) << "cut at " << cut << ": " << refusal.toStdString();
        ASSERT_EQ(frame->moCardFrames().size(), frames) << "cut at " << cut;
        const std::map<QString, QStringList> after = tables();
        for (const auto &[table, rows] : before)
            ASSERT_EQ(after.at(table), rows)
                << "cut at " << cut << " of " << whole.size() << ": table " << table.toStdString();
    }

    // The whole file is taken, and its variable with it.
    m_prompts->clearRecords();
    m_prompts->pushFileAnswer({exported});
    ASSERT_TRUE(choose(frame, 32788));
    EXPECT_EQ(frame->moCardFrames().size(), frames + 1);
    EXPECT_TRUE(variableInVault(QStringLiteral("Finish")));
    EXPECT_TRUE(variableInVault(QStringLiteral("Material")));
    EXPECT_TRUE(deleteCardList(QStringLiteral("Materials"))) << "the card list came with the card";
    for (CChildFrame *f : frame->moCardFrames())
        f->mpoGetDocument()->SetModifiedFlag(false);
}

// A card file whose variable or control type is not one of its kind (one
// byte changed: a type made 99) is refused as damaged, naming the value and
// where it stands, and no table of the vault changes; the file as exported
// is taken.
void Designer::refusesAFileWithAKindOutsideItsList()
{
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("finish.crd"));
    exportFinishCard(exported);
    ASSERT_FALSE(HasFatalFailure());
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    const std::map<QString, QStringList> before = tables();

    const auto after = [](const QByteArray &pattern) {
        return [pattern](const QByteArray &bytes) {
            const qsizetype at = bytes.lastIndexOf(pattern);
            return at < 0 ? at : at + pattern.size() - 4;
        };
    };
    const struct
    {
        const char *what;
        Locate locate;
        const char *named;
    } cases[] = {
        {"the type of the variable Finish", after(archived(QStringLiteral("Finish")) + int32Bytes(-1) + int32Bytes(1)),
         "\"Finish\""},
        {"the variable type of the edit box",
         [](const QByteArray &bytes) { return finishRecord(bytes) < 0 ? -1 : finishRecord(bytes) - 4; }, "\"Finish\""},
        {"the control type of the edit box",
         [](const QByteArray &bytes) -> qsizetype {
             const qsizetype at = finishRecord(bytes);
             if (at < 0)
                 return -1;
             // Name, rectangle, then the text (short: one length byte).
             const qsizetype text = at + archived(QStringLiteral("Finish")).size() + 16;
             if (!bytes.mid(text, 3).startsWith(QByteArray("\xff\xfe\xff", 3)))
                 return -1;
             return text + 4 + 2 * qsizetype(std::uint8_t(bytes.at(text + 3)));
         },
         "\"Finish\""},
    };

    CFormwrightApp app;
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
    CMainFrame *frame = app.mpoGetMainFrame();
    ASSERT_TRUE(frame);
    const int frames = frame->moCardFrames().size();
    const QString path = dir.filePath(QStringLiteral("changed.crd"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype at = c.locate(whole);
        ASSERT_GE(at, 0);
        QByteArray changed = whole;
        changed.replace(at, 4, int32Bytes(99));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(changed);
        out.close();
        const QStringList told = importFile(frame, path);
        ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(told[0].contains(QStringLiteral("damaged"))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(QStringLiteral("type 99"))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(QString::fromLatin1(c.named))) << told[0].toStdString();
        EXPECT_EQ(frame->moCardFrames().size(), frames);
        const std::map<QString, QStringList> now = tables();
        for (const auto &[table, rows] : before)
            EXPECT_EQ(now.at(table), rows) << "table " << table.toStdString();
    }
    EXPECT_TRUE(importFile(frame, exported).isEmpty());
    EXPECT_EQ(frame->moCardFrames().size(), frames + 1);
    for (CChildFrame *f : frame->moCardFrames())
        f->mpoGetDocument()->SetModifiedFlag(false);
}

TEST_F(Designer, ACardFileWithAKindOutsideItsListIsRefusedAndChangesNothing) { refusesAFileWithAKindOutsideItsList(); }

TEST_F(DesignerPostgres, ACardFileWithAKindOutsideItsListIsRefusedAndChangesNothing)
{
    refusesAFileWithAKindOutsideItsList();
}

// A card file whose serial number has a type outside the four this editor
// makes, or whose card list has another data type than the three it makes
// (one byte changed: the type made 99), is taken: the serial number comes
// into the vault with the type the file gives it, the card list as a plain
// text list with its values and aliases, and the card opens.
void Designer::takesASerialNumberAndAListOfAnotherType()
{
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("finish.crd"));
    exportFinishCard(exported);
    ASSERT_FALSE(HasFatalFailure());
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray changed = file.readAll();
    const QByteArray serial = QByteArray(archived(QStringLiteral("Drawing")) + int32Bytes(1));
    const qsizetype serialAt = changed.lastIndexOf(serial);
    ASSERT_GE(serialAt, 0);
    changed.replace(serialAt + serial.size() - 4, 4, int32Bytes(99));
    // The list is stored as a text list, with aliases or without.
    qsizetype listAt = -1;
    for (std::int32_t type : {1, 3})
        if (listAt < 0)
            listAt = changed.lastIndexOf(QByteArray(archived(QStringLiteral("Materials")) + int32Bytes(type)));
    ASSERT_GE(listAt, 0);
    changed.replace(listAt + archived(QStringLiteral("Materials")).size(), 4, int32Bytes(99));
    const QString path = dir.filePath(QStringLiteral("other-types.crd"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(changed);
    out.close();

    CFormwrightApp app;
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
    CMainFrame *frame = app.mpoGetMainFrame();
    ASSERT_TRUE(frame);
    const int frames = frame->moCardFrames().size();
    const QStringList told = importFile(frame, path);
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(frame->moCardFrames().size(), frames + 1);
    EXPECT_EQ(serialNumberType(QStringLiteral("Drawing")), 99);
    EXPECT_EQ(cardList(QStringLiteral("Materials")), QStringLiteral("1: Steel/, Brass/Br"));
    for (CChildFrame *f : frame->moCardFrames())
        f->mpoGetDocument()->SetModifiedFlag(false);
}

TEST_F(Designer, ACardFileWithASerialNumberOrListOfAnotherTypeIsTaken) { takesASerialNumberAndAListOfAnotherType(); }

TEST_F(DesignerPostgres, ACardFileWithASerialNumberOrListOfAnotherTypeIsTaken)
{
    takesASerialNumberAndAListOfAnotherType();
}

// A card file refused because the user lacks a right its merge needs: the
// sections the user may update are merged all the same (here the variables
// and the serial number for a user with both rights, the variables alone for
// one with the variables right only), the others are not, and the card is
// refused naming the missing rights; nothing else comes into the vault.
void Designer::mergesWhatTheUserMayUpdate()
{
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("finish.crd"));
    exportFinishCard(exported);
    ASSERT_FALSE(HasFatalFailure());
    const struct
    {
        const char *login;
        bool serials;
    } users[] = {{"kim", true}, {"lee", false}};
    for (const auto &user : users) {
        SCOPED_TRACE(user.login);
        const std::map<QString, QStringList> before = tables();
        const QString name = QString::fromLatin1(user.login);
        const QString password = name + QStringLiteral("-pw");
        ASSERT_EQ(m_daemon.state().setLogin(kVault, name, password, 0), S_OK);
        logInAs(name, password);
        {
            CFormwrightApp app;
            ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
            CMainFrame *frame = app.mpoGetMainFrame();
            ASSERT_TRUE(frame);
            const int frames = frame->moCardFrames().size();
            const QStringList told = importFile(frame, exported);
            ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(told[0].startsWith(QStringLiteral("Card cannot be opened or imported.\n\nThe following "
                                                          "administrative permissions are required.")))
                << told[0].toStdString();
            EXPECT_TRUE(told[0].contains(QStringLiteral("- Can update lists"))) << told[0].toStdString();
            EXPECT_EQ(told[0].contains(QStringLiteral("- Can update serial numbers")), !user.serials)
                << told[0].toStdString();
            EXPECT_FALSE(told[0].contains(QStringLiteral("- Can update variables"))) << told[0].toStdString();
            EXPECT_EQ(frame->moCardFrames().size(), frames);
        }
        EXPECT_TRUE(variableInVault(QStringLiteral("Finish")));
        EXPECT_TRUE(variableInVault(QStringLiteral("Material")));
        EXPECT_EQ(serialNumberInVault(QStringLiteral("Drawing")), user.serials);
        EXPECT_FALSE(deleteCardList(QStringLiteral("Materials")));
        EXPECT_EQ(cardId(login().get(), QStringLiteral("Finish Card")), 0);
        // Nothing else: every table is as it was or only gained rows of what
        // came in (the vault's id counters and the time of its last variable
        // change move with every stored variable).
        const std::map<QString, QStringList> after = tables();
        for (const auto &[table, rows] : before) {
            if (after.at(table) == rows || table == QStringLiteral("counters")
                || table == QStringLiteral("variable_change"))
                continue;
            QStringList added = after.at(table);
            for (const QString &row : rows)
                added.removeOne(row);
            EXPECT_EQ(after.at(table).size(), rows.size() + added.size())
                << "rows went from table " << table.toStdString();
            for (const QString &row : added) {
                EXPECT_TRUE(row.contains(QStringLiteral("Finish")) || row.contains(QStringLiteral("Material"))
                            || row.contains(QStringLiteral("Drawing")))
                    << "table " << table.toStdString() << ": " << row.toStdString();
            }
        }
        deleteVariable(QStringLiteral("Finish"));
        deleteVariable(QStringLiteral("Material"));
        if (user.serials) {
            EXPECT_TRUE(deleteSerialNumber(QStringLiteral("Drawing")));
        }
        ASSERT_FALSE(HasFatalFailure());
    }
}

TEST_F(Designer, ACardFileRefusedForAMissingRightMergesWhatTheUserMayUpdate) { mergesWhatTheUserMayUpdate(); }

TEST_F(DesignerPostgres, ACardFileRefusedForAMissingRightMergesWhatTheUserMayUpdate) { mergesWhatTheUserMayUpdate(); }

// A card file of version 2 or 3 whose edit box carries its variable the old
// way (an attribute text beside the control's name): File > Import... adds
// the variable "Title_Number" through the vault's variable library. For a user
// without the right to update variables the vault refuses it: the import
// names the variable it could not add and takes nothing; for the
// administrator the variable comes in and the card opens bound to it.
void Designer::refusesAnOldVariableToAUserWithoutTheRight()
{
    // Version 2 has no variables section; version 3 has one, here empty.
    const auto oldFile = [](std::uint32_t version) {
        QByteArray bytes;
        hs::ArchiveWriter w(&bytes);
        w.writeString(QStringLiteral("VelmoraCard"));
        w.writeUInt32(version);
        // Header: one control, the card's size.
        w.writeUInt32(1);
        w.writeInt32(400);
        w.writeInt32(300);
        // The edit box: marker, file id, variable type (text in old
        // files), variable name, rectangle, text, control type.
        w.writeInt32(12345);
        w.writeUInt32(2);
        w.writeInt32(0);
        w.writeString(QStringLiteral("Number"));
        for (std::int32_t v : {10, 20, 210, 42})
            w.writeInt32(v);
        w.writeString(QString());
        w.writeInt32(kCtrlEdit);
        w.writeInt32(0);
        // Range, parent, page, preview, read-only, multi-line.
        w.writeDouble(0);
        w.writeDouble(0);
        w.writeBool(false);
        w.writeBool(false);
        w.writeUInt32(1);
        w.writeInt32(-1);
        w.writeBool(true);
        w.writeBool(false);
        w.writeBool(false);
        // The old variable: its attribute text and flag 0.
        w.writeString(QStringLiteral("Title"));
        w.writeInt32(0);
        // Special value, its index and its extra text.
        w.writeInt32(0);
        w.writeInt32(0);
        w.writeString(QString());
        if (version >= 3) {
            w.writeUInt8(0);
            // The variables section: marker, no entries.
            w.writeInt32(36565);
            w.writeInt32(0);
        }
        return bytes;
    };
    QTemporaryDir dir;
    const auto written = [&dir, &oldFile](std::uint32_t version) {
        const QString path = dir.filePath(QStringLiteral("old-v%1.crd").arg(version));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(oldFile(version));
        return path;
    };

    const struct
    {
        const char *login;
        std::uint32_t version;
        bool taken;
    } cases[] = {{"sam", 2, false}, {"sam", 3, false}, {"Admin", 2, true}, {"Admin", 3, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.login) + ", version " + std::to_string(c.version));
        const QString name = QString::fromLatin1(c.login);
        const QString password = c.taken ? QString(kAdminPassword) : name + QStringLiteral("-pw");
        if (!c.taken) {
            ASSERT_EQ(m_daemon.state().setLogin(kVault, name, password, 0), S_OK);
        }
        logInAs(name, password);
        const std::map<QString, QStringList> before = tables();
        CFormwrightApp app;
        ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
        CMainFrame *frame = app.mpoGetMainFrame();
        ASSERT_TRUE(frame);
        const int frames = frame->moCardFrames().size();
        const QStringList told = importFile(frame, written(c.version));
        EXPECT_EQ(variableInVault(QStringLiteral("Title_Number")), c.taken);
        if (c.taken) {
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
            ASSERT_EQ(frame->moCardFrames().size(), frames + 1);
            const std::vector<CardCtrl *> &controls = frame->moCardFrames().last()->mpoGetDocument()->moGetControls();
            ASSERT_EQ(controls.size(), 1u);
            EXPECT_EQ(controls.front()->moVariable, QStringLiteral("Title_Number"));
            for (CChildFrame *f : frame->moCardFrames())
                f->mpoGetDocument()->SetModifiedFlag(false);
            deleteVariable(QStringLiteral("Title_Number"));
            ASSERT_FALSE(HasFatalFailure());
            continue;
        }
        const QString all = told.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(QStringLiteral("Could not add the variable 'Title_Number' to the database.")))
            << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("administrative permissions"))) << all.toStdString();
        EXPECT_EQ(frame->moCardFrames().size(), frames);
        const std::map<QString, QStringList> after = tables();
        for (const auto &[table, rows] : before)
            EXPECT_EQ(after.at(table), rows) << "table " << table.toStdString();
    }
}

TEST_F(Designer, AnOldVariableIsRefusedByTheVaultToAUserWithoutTheRight)
{
    refusesAnOldVariableToAUserWithoutTheRight();
}

TEST_F(DesignerPostgres, AnOldVariableIsRefusedByTheVaultToAUserWithoutTheRight)
{
    refusesAnOldVariableToAUserWithoutTheRight();
}

// File > Import... with "All Files": a card XML export file (which the
// editor does not read back) or a card file under another extension is
// named with the reason before the dialog comes again.
TEST_F(Designer, ImportNamesWhyItDoesNotTakeAFile)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("finish.crdx"));
    const QString crd = dir.filePath(QStringLiteral("finish.crd"));
    const QString other = dir.filePath(QStringLiteral("finish.dat"));
    for (const QString &path : {xml, crd}) {
        exporttest::pushExportAnswer(*m_prompts, path);
        ASSERT_TRUE(choose(frame, 32789));
        ASSERT_TRUE(QFile::exists(path));
    }
    ASSERT_TRUE(QFile::copy(crd, other));
    const int frames = frame->moCardFrames().size();
    for (const QString &path : {xml, other}) {
        SCOPED_TRACE(path.toStdString());
        m_prompts->clearRecords();
        m_prompts->pushFileAnswer({path});
        m_prompts->pushAnswer(IDOK);
        m_prompts->pushFileAnswer({});
        ASSERT_TRUE(choose(frame, 32788));
        EXPECT_EQ(m_prompts->pendingAnswers(), 0) << "the dialog came again";
        const QList<alertpane::PromptRecord> told = messages();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].text.contains(QFileInfo(path).fileName())) << told[0].text.toStdString();
        EXPECT_TRUE(told[0].text.contains(QStringLiteral("card files (*.crd)"))) << told[0].text.toStdString();
        EXPECT_NE(told[0].style & MB_ICONEXCLAMATION, 0u);
        EXPECT_EQ(told[0].text.contains(QStringLiteral("is not read back by the card editor")), path == xml)
            << told[0].text.toStdString();
        EXPECT_EQ(frame->moCardFrames().size(), frames);
    }
}

// The progress window shows only while work is done: not behind the Save
// Card dialog while it waits for a name (a card exported to a file is saved
// to the vault under a name), nor behind a "cut short" refusal of Import.
TEST_F(Designer, ProgressShowsOnlyWhileWorkIsDone)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("finish.crd"));
    exporttest::pushExportAnswer(*m_prompts, exported);
    ASSERT_TRUE(choose(frame, 32789));
    bool behindSaveCard = true;
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &) { behindSaveCard = progressShown(); });
    ASSERT_TRUE(choose(frame, 57603)); // File > Save
    EXPECT_EQ(m_prompts->pendingAnswers(), 0) << "Save Card was asked";
    EXPECT_FALSE(behindSaveCard);

    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    const QString cut = dir.filePath(QStringLiteral("cut.crd"));
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(whole.left(whole.size() - 4));
    out.close();
    QStringList refusals;
    bool behindRefusal = true;
    m_prompts->setUnansweredHandler([&](const alertpane::PromptRecord &r) {
        refusals << r.text;
        behindRefusal = progressShown();
    });
    m_prompts->pushFileAnswer({cut});
    ASSERT_TRUE(choose(frame, 32788));
    m_prompts->setUnansweredHandler({});
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals[0].contains(QStringLiteral("cut short"))) << refusals[0].toStdString();
    EXPECT_FALSE(behindRefusal);
}

// Ctrl+N, then Ctrl+S and Cancel: the card keeps its name "Card Editor1",
// and the close question names it so.
TEST_F(Designer, AnUntitledCardKeepsItsNameThroughACancelledSave)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    ASSERT_TRUE(choose(frame, 57600)); // File > New (Ctrl+N)
    CChildFrame *card = frame->mpoActiveFrame();
    ASSERT_TRUE(card);
    ASSERT_EQ(card->windowTitle().toStdString(), "Card Editor1");
    m_prompts->pushModalAnswer(QDialog::Rejected);
    ASSERT_TRUE(choose(frame, 57603)); // File > Save (Ctrl+S)
    EXPECT_EQ(m_prompts->pendingAnswers(), 0) << "Save Card was asked";
    EXPECT_EQ(card->windowTitle().toStdString(), "Card Editor1");
    ASSERT_TRUE(choose(frame, 32822)); // Edit > Search Form: a change
    m_prompts->clearRecords();
    m_prompts->pushAnswer(IDNO);
    ASSERT_TRUE(choose(frame, 57602)); // File > Close
    const QList<alertpane::PromptRecord> asked = messages();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, QStringLiteral("Do you want to save the changes you made to Card Editor1?"));
}

// After File > Export... (the file becomes the card's document) and a change,
// File > Close asks the question the window's close button asks, before any
// Save Card dialog.
TEST_F(Designer, FileCloseAsksAsTheCloseButtonDoes)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("finish.crd"));
    exporttest::pushExportAnswer(*m_prompts, exported);
    ASSERT_TRUE(choose(frame, 32789));
    CChildFrame *card = frame->mpoActiveFrame();
    ASSERT_TRUE(card);
    ASSERT_TRUE(choose(frame, 32822)); // Edit > Search Form: a change
    QList<alertpane::PromptRecord> asked[2];
    for (int way = 0; way < 2; ++way) {
        m_prompts->clearRecords();
        m_prompts->pushAnswer(IDCANCEL);
        if (way == 0)
            ASSERT_TRUE(choose(frame, 57602)); // File > Close
        else
            card->close(); // the window's close button
        QCoreApplication::processEvents();
        asked[way] = m_prompts->records();
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
        ASSERT_EQ(frame->moCardFrames().size(), 1) << "Cancel keeps the card";
    }
    ASSERT_EQ(asked[0].size(), 1);
    EXPECT_EQ(asked[0][0].kind, alertpane::PromptRecord::Kind::Message);
    EXPECT_TRUE(asked[0][0].text.startsWith(QStringLiteral("Do you want to save the changes")))
        << asked[0][0].text.toStdString();
    ASSERT_EQ(asked[1].size(), 1);
    EXPECT_EQ(asked[0][0].text, asked[1][0].text);
    card->mpoGetDocument()->SetModifiedFlag(false);
}

// Deleting a variable that only an open, unsaved card uses: the question
// names the card's window first; No keeps it. Deleted all the same, the
// control's refusal box carries its icon.
TEST_F(Designer, DeletingAVariableAnOpenCardUsesNamesTheCardFirst)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("finish.crd"));
    exporttest::pushExportAnswer(*m_prompts, exported);
    ASSERT_TRUE(choose(frame, 32789));
    deleteCard(QStringLiteral("Finish Card"));
    ASSERT_FALSE(HasFatalFailure());
    const QString title = frame->mpoActiveFrame()->windowTitle();
    const auto deleteFinish = [this](int answer) {
        m_prompts->pushModalAnswer(QDialog::Rejected, [this, answer](QDialog &list) {
            auto *variables = findControlAs<QListWidget>(&list, fieldpad::idcVariables);
            ASSERT_TRUE(variables);
            const QList<QListWidgetItem *> items = variables->findItems(QStringLiteral("Finish"), Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            variables->setCurrentItem(items.first());
            m_prompts->pushAnswer(answer);
            findControlAs<QPushButton>(&list, fieldpad::idcDelete)->click();
        });
    };
    m_prompts->clearRecords();
    deleteFinish(IDNO);
    ASSERT_TRUE(choose(frame, 32801)); // Edit > Variables...
    EXPECT_EQ(m_prompts->pendingAnswers(), 0);
    QList<alertpane::PromptRecord> asked = messages();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("   ") + title)) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.endsWith(QStringLiteral("Are you sure you want to delete the variable 'Finish'?")))
        << asked[0].text.toStdString();
    EXPECT_TRUE(variableInVault(QStringLiteral("Finish")));

    deleteFinish(IDYES);
    ASSERT_TRUE(choose(frame, 32801));
    EXPECT_FALSE(variableInVault(QStringLiteral("Finish")));
    // The control without its variable is refused at the next selection
    // change, with the box's icon.
    m_prompts->clearRecords();
    m_prompts->setUnansweredHandler([](const alertpane::PromptRecord &) {});
    CFormwrightView *view = frame->mpoActiveView();
    CardCtrl *ctrl = frame->mpoActiveFrame()->mpoGetDocument()->moGetControls().front();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      QPoint((ctrl->moRect.left + ctrl->moRect.right) / 2, ctrl->moRect.top + 5));
    QCoreApplication::processEvents();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    QCoreApplication::processEvents();
    m_prompts->setUnansweredHandler({});
    bool refused = false;
    for (const alertpane::PromptRecord &r : messages())
        if (r.text == QStringLiteral("The control must be connected to a variable.")) {
            refused = true;
            EXPECT_NE(r.style & MB_ICONEXCLAMATION, 0u);
        }
    EXPECT_TRUE(refused);
    frame->mpoActiveFrame()->mpoGetDocument()->SetModifiedFlag(false);
}

// File > Save of a card that another program deleted while it was open:
// the designer is told that the card is no longer in the vault and that
// Save As keeps it, with no progress window behind the box, and nothing is
// written.
TEST_F(Designer, SavingACardAnotherProgramDeletedSaysSoAndWritesNothing)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    deleteCard(QStringLiteral("Finish Card"));
    ASSERT_FALSE(HasFatalFailure());
    const std::map<QString, QStringList> before = tables();
    QStringList told;
    bool behind = false;
    m_prompts->clearRecords();
    m_prompts->setUnansweredHandler([&](const alertpane::PromptRecord &r) {
        told << r.text;
        behind = behind || progressShown();
    });
    ASSERT_TRUE(choose(frame, 57603)); // File > Save
    m_prompts->setUnansweredHandler({});
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("\"Finish Card\" is no longer in the vault"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("Save As"))) << told[0].toStdString();
    EXPECT_FALSE(behind);
    const std::map<QString, QStringList> after = tables();
    for (const auto &[table, rows] : before)
        EXPECT_EQ(after.at(table), rows) << "table " << table.toStdString();
    frame->mpoActiveFrame()->mpoGetDocument()->SetModifiedFlag(false);
}

// Two programs have "Finish Card" open. A save with no other save in
// between asks nothing. Then the other program makes the card wider and
// saves it, and this window changes the card and saves: the designer is told
// that another program saved the card and asked; No writes nothing and
// keeps the window with its change, Yes saves this window's card over the
// other one. The next save asks nothing.
void Designer::asksBeforeSavingOverAnotherProgramsSave()
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    CFormwrightDoc *doc = frame->mpoActiveFrame()->mpoGetDocument();
    const long id = cardId(login().get(), QStringLiteral("Finish Card"));
    const auto width = [this, id] {
        const std::unique_ptr<querion::Db> db = vaultDatabase();
        querion::Rows rows;
        EXPECT_EQ(db->exec("SELECT width FROM cards WHERE id = ?", {QVariant::fromValue(qlonglong(id))}, &rows), S_OK);
        return rows.size() == 1 ? rows.front().value(0).toLongLong() : -1;
    };
    const qlonglong own = width();
    ASSERT_GT(own, 0);
    // A control of the card moved 10 pixels right and down.
    const auto move = [frame, doc](std::int32_t type) {
        for (CardCtrl *c : doc->moGetControls()) {
            if (c->mlType != type)
                continue;
            const QPoint at((c->moRect.left + c->moRect.right) / 2, c->moRect.top + 5);
            dragOn(frame->mpoActiveView(), at, at + QPoint(10, 10));
        }
    };
    m_prompts->clearRecords();
    m_prompts->setUnansweredHandler([](const alertpane::PromptRecord &) {});
    const auto noHandler = qScopeGuard([this] { m_prompts->setUnansweredHandler({}); });
    const auto asked = [this] {
        QStringList out;
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (!r.text.startsWith(QStringLiteral("No standard-values file is installed")))
                out << r.text;
        return out;
    };

    move(kCtrlEdit);
    ASSERT_TRUE(doc->IsModified());
    ASSERT_TRUE(choose(frame, 57603)); // File > Save
    EXPECT_TRUE(asked().isEmpty()) << asked().join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(doc->IsModified());

    {
        // The other program: the card opened, made 40 wider and saved.
        CardDesignDoc other;
        ASSERT_TRUE(other.mbLoadCard(gpoGetDb(), id));
        other.mlWidth += 40;
        other.SetModifiedFlag(true);
        ASSERT_TRUE(other.mbOnFileSave());
    }
    EXPECT_TRUE(asked().isEmpty()) << asked().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(width(), own + 40);
    const std::map<QString, QStringList> saved = tables();

    // This window moves its combo box and saves: No.
    move(kCtrlComboDropList);
    ASSERT_TRUE(doc->IsModified());
    const hs::Rect moved = doc->moGetControls().back()->moRect;
    m_prompts->clearRecords();
    m_prompts->pushAnswer(IDNO);
    ASSERT_TRUE(choose(frame, 57603));
    EXPECT_EQ(m_prompts->pendingAnswers(), 0) << "nothing was asked";
    ASSERT_EQ(asked().size(), 1) << asked().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(asked()[0].startsWith(
        QStringLiteral("The card \"Finish Card\" was saved by another program after this window opened it (last by ")))
        << asked()[0].toStdString();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->moGetControls().back()->moRect, moved);
    const std::map<QString, QStringList> kept = tables();
    for (const auto &[table, rows] : saved)
        EXPECT_EQ(kept.at(table), rows) << "table " << table.toStdString();

    // Saved again: Yes, and this window's card is stored.
    m_prompts->clearRecords();
    m_prompts->pushAnswer(IDYES);
    ASSERT_TRUE(choose(frame, 57603));
    EXPECT_EQ(m_prompts->pendingAnswers(), 0) << "nothing was asked";
    EXPECT_EQ(asked().size(), 1) << asked().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(width(), own);

    // Nobody else saved since: the next save asks nothing.
    m_prompts->clearRecords();
    move(kCtrlEdit);
    ASSERT_TRUE(doc->IsModified());
    ASSERT_TRUE(choose(frame, 57603));
    EXPECT_TRUE(asked().isEmpty()) << asked().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(Designer, SavingOverAnotherProgramsSaveAsksFirst) { asksBeforeSavingOverAnotherProgramsSave(); }

TEST_F(DesignerPostgres, SavingOverAnotherProgramsSaveAsksFirst) { asksBeforeSavingOverAnotherProgramsSave(); }

// Edit > Variables... with a new edit box selected, which no variable binds
// yet: the variable editor opens, a new variable is made there, and the
// box's page offers it at once.
TEST_F(Designer, EditVariablesOpensTheEditorForANewUnboundControl)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    ASSERT_TRUE(choose(frame, 32778)); // Mode > Edit Box
    QTest::mouseClick(frame->mpoActiveView(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 120));
    QCoreApplication::processEvents();
    QWidget *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
    ASSERT_TRUE(page);
    auto *variable = findControlAs<QComboBox>(page, PropValue::IDC_VARIABLE);
    ASSERT_TRUE(variable);
    ASSERT_EQ(variable->currentIndex(), -1);
    m_prompts->clearRecords();
    m_prompts->pushModalAnswer(QDialog::Rejected, [this](QDialog &list) {
        m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &editor) {
            findControlAs<QLineEdit>(&editor, fieldpad::idcName)->setText(QStringLiteral("Coating"));
        });
        findControlAs<QPushButton>(&list, fieldpad::idcNew)->click();
    });
    m_prompts->setUnansweredHandler([](const alertpane::PromptRecord &) {});
    ASSERT_TRUE(choose(frame, 32801)); // Edit > Variables...
    m_prompts->setUnansweredHandler({});
    EXPECT_EQ(m_prompts->pendingAnswers(), 0) << "the variable editor did not open";
    m_prompts->clearAnswers();
    EXPECT_TRUE(messages().isEmpty()) << messages().value(0).text.toStdString();
    EXPECT_TRUE(variableInVault(QStringLiteral("Coating")));
    EXPECT_EQ(frame->mpoPropertiesBar()->mpoGetCurrentPage(), page);
    choose(variable, QStringLiteral("Coating"));
    for (CChildFrame *f : frame->moCardFrames())
        f->mpoGetDocument()->SetModifiedFlag(false);
}

} // namespace
