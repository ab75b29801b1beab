// File > Import... of a card file that the editor refuses leaves the vault
// as it was: the file is read and checked whole before what it brings (its
// variables, serial numbers and card lists) is written.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/tests/exportanswer.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/db.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace dbtest;

namespace {

// A card whose only variable no other card uses.
const char kImportVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [ { "login": "Admin", "fullName": "Administrator" } ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Finish", "type": 1 }
  ],
  "cards": [
    { "name": "Part Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 420, "height": 300,
      "controls": [
        { "type": "edit", "x": 10, "y": 40, "width": 200, "height": 20, "variable": "PartNo" }
      ] },
    { "name": "Finish Card", "type": 0, "folder": "Projects", "extensions": ["prt"],
      "width": 300, "height": 200,
      "controls": [
        { "type": "edit", "x": 10, "y": 10, "width": 200, "height": 20, "variable": "Finish" }
      ] }
  ]
})";

// The fixture seeds a small vault, starts the editor on one of its cards, and looks at the result
// from outside the editor. login() gives a second connection for ids, deletions and lookups, while
// tables() dumps the raw database, so a stray write shows wherever it lands. A test therefore
// compares a dump taken before an import with one taken after it.
class CardImport : public EditorWorld
{
protected:
    const char *description() const override { return kImportVault; }

    // Failure is reported with EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value. The caller gets the object back even when opening failed.
    static RefPtr<Db> login()
    {
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        EXPECT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
        return db;
    }

    // Returns 0 when the card is not found, which start() turns into a null frame.
    static long cardId(Db *db, const QString &name)
    {
        long id = 0;
        SpCard *cards = db->mpoGetSp()->mpoGetSp<SpCard>();
        return cards->mhCardExists(SpStr(name), CardType_File, 2, &id) == S_OK ? id : 0;
    }

    // Looks up the card's id and passes it to the editor on a /esc command line, as a real start
    // would. Null means that the card was not found or the editor did not start, so callers assert
    // on the result before using it.
    static CMainFrame *start(CFormwrightApp &app, const QString &card)
    {
        long id = 0;
        {
            // The block drops this connection's reference before the editor starts.
            RefPtr<Db> db = login();
            id = cardId(db.get(), card);
        }
        if (id == 0 || !app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))))
            return nullptr;
        CMainFrame *frame = app.mpoGetMainFrame();
        frame->resize(1024, 768);
        // Runs the event loop for a moment, so that the resize and the first painting are handled
        // before a test sends commands.
        QTest::qWait(100);
        return frame;
    }

    // Every table of the vault's database, each row as text, rows sorted.
    static std::map<QString, QStringList> tables()
    {
        std::map<QString, QStringList> out;
        querion::Location loc;
        EXPECT_TRUE(querion::parseServer(QString(), loc));
        std::unique_ptr<querion::Db> db;
        EXPECT_EQ(querion::openDatabase(loc, kVault, false, db), S_OK);
        // A failed EXPECT above does not stop the function, so the null pointer has to be caught
        // here. The map is then empty.
        if (!db)
            return out;
        querion::Rows names;
        EXPECT_EQ(db->exec("SELECT name FROM sqlite_master WHERE type = 'table'", {}, &names), S_OK);
        for (const querion::Row &name : names) {
            const QString table = name.value(0).toString();
            querion::Rows rows;
            const QByteArray sql = "SELECT * FROM \"" + table.toUtf8() + '"';
            EXPECT_EQ(db->exec(sql.constData(), {}, &rows), S_OK) << table.toStdString();
            // Taking the entry before the rows are read records an empty table too, so a later
            // at() finds it and a first row added to it shows as a difference.
            QStringList &texts = out[table];
            for (const querion::Row &row : rows) {
                QStringList cells;
                // Blobs are written as hex, because toString() would decode them as UTF-8 and
                // different invalid bytes could give the same text.
                for (const QVariant &v : row)
                    cells << (v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                                  : v.toString());
                texts << cells.join(QLatin1Char('|'));
            }
            // SELECT without ORDER BY promises no row order, so the rows are sorted before two
            // dumps are compared.
            texts.sort();
        }
        return out;
    }

    // Answers queued here stand in for the user at the dialogs, and the records tell which
    // messages were shown.
    alertpane::ScriptedScope m_prompts;
};

// A card file exported, its card and variable then deleted from the vault,
// and the file cut at every byte: each import is refused as cut short and
// leaves every table as it was; the whole file brings the variable back.
TEST_F(CardImport, ARefusedCardFileChangesNothingInTheVault)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Finish Card"));
    ASSERT_TRUE(frame);
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("finish.crd"));
    exporttest::pushExportAnswer(*m_prompts, exported);
    ASSERT_TRUE(choose(frame, 32789)); // File > Export...
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    // With an empty file the loop over the cuts would not run once, and the test would pass
    // without trying an import.
    ASSERT_GT(whole.size(), 100);

    {
        RefPtr<Db> db = login();
        long active = 0;
        // Card and variable are both removed so that a refused import which had already written
        // its variable would show up as a new row.
        ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpCard>()->mhDeleteCard(cardId(db.get(), QStringLiteral("Finish Card")),
                                                                     2, &active),
                  S_OK);
        auto *vars = db->mpoGetSp()->mpoGetSp<SpUpdateVariableDefinition>();
        long id = 0;
        VariableType type = VariableType_None;
        ASSERT_EQ(vars->mhGetVariableID(SpStr(QStringLiteral("Finish")), id, type), S_OK);
        // The list of changed definitions stays empty; the id in the second list is what deletes
        // the variable.
        Lst<VarDefData *> none;
        Lst<long> ids;
        ids.AddTail(id);
        ASSERT_EQ(vars->mhUpdateVariables(2, none, ids, nullptr), S_OK);
        ASSERT_NE(vars->mhGetVariableID(SpStr(QStringLiteral("Finish")), id, type), S_OK);
    }
    const std::map<QString, QStringList> before = tables();
    // Guards against an empty dump, with which the comparisons below would have nothing to
    // compare.
    ASSERT_TRUE(before.count(QStringLiteral("variables")));
    const int frames = frame->moCardFrames().size();

    const QString path = dir.filePath(QStringLiteral("cut.crd"));
    // Imports the bytes and returns the text of the first message shown, or an empty string if
    // there was none. It is meant for files that are refused: it queues an answer to a message and
    // expects that answer to be used up. The whole file is therefore imported without it further
    // down.
    const auto import = [&](const QByteArray &bytes) {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        // Closing flushes the buffered bytes, so the editor reads the complete cut from disk.
        out.close();
        // Without this the loop below would return the message of an earlier import.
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
    // A file of 500 bytes gives 499 imports, of 1 to 499 bytes. The assertions stop at the first
    // cut that fails and name it.
    for (int cut = 1; cut < whole.size(); ++cut) {
        const QString refusal = import(whole.left(cut));
        ASSERT_TRUE(refusal.contains(QStringLiteral("cut short"))) << "cut at " << cut << ": " << refusal.toStdString();
        ASSERT_EQ(frame->moCardFrames().size(), frames) << "cut at " << cut;
        const std::map<QString, QStringList> after = tables();
        for (const auto &[table, rows] : before)
            ASSERT_EQ(after.at(table), rows) << "cut at " << cut << " of " << whole.size() << ": table "
                                             << table.toStdString();
    }

    // The whole file is taken, and its variable with it.
    m_prompts->clearRecords();
    m_prompts->pushFileAnswer({exported});
    ASSERT_TRUE(choose(frame, 32788));
    EXPECT_EQ(frame->moCardFrames().size(), frames + 1);
    // A new login reads the variable from the vault rather than from the editor's own state.
    RefPtr<Db> db = login();
    long id = 0;
    VariableType type = VariableType_None;
    EXPECT_EQ(db->mpoGetSp()->mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariableID(SpStr(QStringLiteral("Finish")),
                                                                                     id, type),
              S_OK);
    // With the flags cleared the cards can close without a question about saving, for which no
    // answer is queued.
    for (CChildFrame *f : frame->moCardFrames())
        f->mpoGetDocument()->SetModifiedFlag(false);
}

} // namespace
