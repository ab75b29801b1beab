// The task objects an add-in talks to: the task properties of the wizard
// change only what they own in the record, arrays go both ways with the
// object codes translated, and a detached object answers E_UNEXPECTED.

#include "modules/tasks/taskprops.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

using namespace choreling;

namespace {

// Drives the task properties object through its interface and reads the results straight out of a
// plain record. Owner stands in for the wizard: moGetTask hands out a reference, so whatever a
// setter writes shows up at once in owner.task. The fixture ties the two together for each test,
// while info and selection build the record arrays passed in. The variable test also covers the
// separate instance object, which has to be given its record before it answers.
class Owner : public TaskPropertiesOwner
{
public:
    TaskInfo &moGetTask() override { return task; }
    QString moGetTaskName() const override { return QStringLiteral("New Task"); }
    QString moGetAddInName() const override { return QStringLiteral("Sample.VAF"); }
    void mvRemoveAddInPages() override { pages.clear(); }
    HRESULT mhSetAddInPages(const std::vector<AddInPageRecord> &set) override
    {
        pages = set;
        return S_OK;
    }
    std::vector<AddInPageRecord> moGetAddInPages() const override { return pages; }

    TaskInfo task;
    std::vector<AddInPageRecord> pages;
};

// Registers the record types before looking one up by GUID. A failed lookup is reported with
// EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
std::shared_ptr<const RecordInfo> info(const Guid &type)
{
    vonk::registerRecordTypes();
    std::shared_ptr<const RecordInfo> out;
    EXPECT_EQ(GetRecordInfoFromGuids(vonk::kTypeLibrary, 5, 29, 9, type, &out), S_OK);
    return out;
}

// Builds one record per pair, varying just ObjectCode and Value2; the other fields are the same in
// each, so differences in the translated codes come from those two.
ArrayValue selection(std::initializer_list<std::pair<int, int>> codesAndSecond)
{
    const auto type = info(vonk::kRecordSelection);
    std::vector<Record> records;
    for (const auto &[code, second] : codesAndSecond) {
        Record r(type);
        r.putField(u"ObjectCode", Variant::fromI4(code));
        r.putField(u"Value1", Variant::fromI4(7));
        r.putField(u"Value2", Variant::fromI4(second));
        r.putField(u"Value3", Variant::fromI4(9));
        r.putField(u"Text", Variant::fromString(QStringLiteral("\\Projects")));
        records.push_back(r);
    }
    return ArrayValue::records(type, records);
}

class TaskPropsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        props = makeComObject<IVonkTaskProperties, CVonkTaskPropertiesImpl>(&owner);
        impl = static_cast<CVonkTaskPropertiesImpl *>(props.get());
    }
    // Declared before props so that it is destroyed after it: the object is created with this
    // address.
    Owner owner;
    ComPtr<IVonkTaskProperties> props;
    // The same object as props, seen as its class so that a test can reach mvDetach. It holds no
    // reference and is valid only as long as props is.
    CVonkTaskPropertiesImpl *impl = nullptr;
};

} // namespace

TEST_F(TaskPropsTest, TaskFlagsChangeOnlyTheAddInBits)
{
    struct Case
    {
        std::int64_t before;
        std::int32_t flags;
        std::int64_t after;
    };
    // The five flags sit in bits 6 to 10 of the record: 0x1F becomes 0x7C0, and 1 becomes 0x40. In
    // the last case 0x28 is cut to 0x08, which gives 0x200. Bit 40 in the first case shows that
    // the upper half of the 64-bit field survives.
    const Case cases[] = {
        {0x1 | 0x4 | 0x1000 | (std::int64_t(1) << 40), 0x1F, 0x1 | 0x4 | 0x7C0 | 0x1000 | (std::int64_t(1) << 40)},
        {0x7C0 | 0x2, 1, 0x40 | 0x2},
        {0x7C0, 0, 0},
        {0, 0x20 | 0x8, 0x200}, // only the low five bits count
    };
    for (const Case &c : cases) {
        owner.task.mllFlags = c.before;
        ASSERT_EQ(props->SetTaskFlags(c.flags), S_OK);
        EXPECT_EQ(owner.task.mllFlags, c.after) << std::hex << c.before << " " << c.flags;
    }
}

TEST_F(TaskPropsTest, VariablesById_AndByName)
{
    ASSERT_EQ(props->SetVarByID(55, Variant::fromI4(3)), S_OK);
    ASSERT_EQ(owner.task.moVars.GetCount(), 1);
    EXPECT_EQ(owner.task.moVars.GetHead().mlVarID, 55);
    EXPECT_TRUE(QString(owner.task.moVars.GetHead().moName).isEmpty());
    // The nameless variable is what an empty name finds.
    Variant v;
    EXPECT_EQ(props->GetVarByName(QString(), &v), S_OK);
    EXPECT_EQ(v, Variant::fromI4(3));
    // The same id again overwrites the value in place, so the count of 3 below is this variable
    // plus "Format" and "format".
    ASSERT_EQ(props->SetVarByID(55, Variant::fromI4(4)), S_OK);
    ASSERT_EQ(props->SetVarByName(QStringLiteral("Format"), Variant::fromString(QStringLiteral("PDF"))), S_OK);
    ASSERT_EQ(props->SetVarByName(QStringLiteral("format"), Variant::fromString(QStringLiteral("TIF"))), S_OK);
    ASSERT_EQ(owner.task.moVars.GetCount(), 3) << "names match exactly, case included";
    EXPECT_EQ(props->GetVarByID(55, &v), S_OK);
    EXPECT_EQ(v, Variant::fromI4(4));
    // S_FALSE is a success code, so a FAILED check does not notice a missing variable. The output
    // is still overwritten, with an empty string instead of the 4 read before.
    EXPECT_EQ(props->GetVarByID(99, &v), S_FALSE);
    EXPECT_EQ(v, Variant::fromString(QString()));
    // The tail is "format", added last: variables created by name get id 0.
    EXPECT_EQ(owner.task.moVars.GetTail().mlVarID, 0);

    // The instance object refuses an empty name and matches ids above 0 only.
    TaskInstanceEx instance;
    instance.moVars = owner.task.moVars;
    // An entry with id 0 makes the refusals below meaningful: GetVar rejects both 0 and "zero"
    // although the variable exists.
    instance.moVars.AddTail(TaskVar {0, QStringLiteral("zero"), Variant::fromI4(0)});
    ComPtr<IVonkTaskInstance> instPtr = makeComObject<IVonkTaskInstance, CVonkTaskInstanceImpl>();
    auto &inst = *static_cast<CVonkTaskInstanceImpl *>(instPtr.get());
    EXPECT_EQ(inst.GetVarByName(QStringLiteral("x"), &v), E_UNEXPECTED);
    inst.mvSetInstance(&instance);
    EXPECT_EQ(inst.GetVarByName(QString(), &v), E_INVALIDARG);
    EXPECT_EQ(inst.GetVar(Variant::fromI4(55), &v), S_OK);
    EXPECT_EQ(v, Variant::fromI4(4));
    EXPECT_EQ(inst.GetVar(Variant::fromI4(0), &v), E_INVALIDARG);
    EXPECT_EQ(inst.GetVar(Variant::fromString(QStringLiteral("zero")), &v), E_INVALIDARG)
        << "by name only for variables with an id";
    // "Format" has id 0 too, yet GetVarByName finds it; the id condition belongs to GetVar.
    EXPECT_EQ(inst.GetVarByName(QStringLiteral("Format"), &v), S_OK);
    EXPECT_EQ(inst.GetVar(Variant::fromI4(1), nullptr), E_POINTER);
}

TEST_F(TaskPropsTest, SelectionCodesMapBothWays)
{
    ASSERT_EQ(props->SetSelection(nullptr), S_OK);
    const ArrayValue in = selection({{1, 5}, {2, 5}, {2, 0}, {15, 0}, {17, 0}, {99, 0}});
    ASSERT_EQ(props->SetSelection(&in), S_OK);
    QList<long> kinds;
    for (LstPos p = owner.task.moSelection.GetHeadPosition(); p;)
        kinds.append(owner.task.moSelection.GetNext(p).mlSelKind);
    // Codes 1 and 2 both become kind 1, 15 becomes 3, 17 becomes 4, and the unknown 99 becomes 0.
    EXPECT_EQ(kinds, (QList<long> {1, 1, 1, 3, 4, 0}));
    EXPECT_EQ(QString(owner.task.moSelection.GetHead().moSelPath), QStringLiteral("\\Projects"));

    ArrayValue out = ArrayValue::strings({BStr(QStringLiteral("old"))}); // replaced, not appended to
    ASSERT_EQ(props->GetSelection(&out), S_OK);
    QList<int> codes;
    for (const Record &r : out.recordElements()) {
        std::int32_t c = 0;
        r.value(u"ObjectCode").toInt32(&c);
        codes.append(c);
    }
    // The way back is not an exact inverse. Kind 1 gives code 1 or 2 depending on Value2, so {2,
    // 5} returns as 1 and {2, 0} as 2. Code 17 returns as 16, and 99, stored as kind 0, returns as
    // 2.
    EXPECT_EQ(codes, (QList<int> {1, 1, 2, 15, 16, 2}));

    // A wrong array leaves the record as it was and explains itself.
    const ArrayValue wrong = ArrayValue::strings({BStr(QStringLiteral("x"))});
    EXPECT_EQ(props->SetSelection(&wrong), E_INVALIDARG);
    EXPECT_EQ(owner.task.moSelection.GetCount(), 6);
    IErrorInfo *error = nullptr;
    // The caller owns the error object it receives and must release it. ASSERT stops the test
    // before a null pointer could be used.
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
    BStr text;
    error->GetDescription(&text);
    error->Release();
    EXPECT_EQ(text.toString(), QStringLiteral("Could not lock safe array."));
}

TEST_F(TaskPropsTest, MenuCommandsRoundTripAndAMissingArrayEmptiesThem)
{
    const auto type = info(vonk::kRecordMenuCmd);
    Record r(type);
    r.putField(u"CmdID", Variant::fromI4(1001));
    r.putField(u"MenuText", Variant::fromString(QStringLiteral("Convert")));
    r.putField(u"Flags", Variant::fromI4(6));
    r.putField(u"StatusText", Variant::fromString(QStringLiteral("Converts")));
    const ArrayValue in = ArrayValue::records(type, {r, r});
    ASSERT_EQ(props->SetMenuCmds(&in), S_OK);
    ArrayValue out;
    ASSERT_EQ(props->GetMenuCmds(&out), S_OK);
    ASSERT_EQ(out.count(), 2u);
    EXPECT_EQ(out.recordElements()[0], r);
    const ArrayValue empty = ArrayValue::records(type, {});
    ASSERT_EQ(props->SetMenuCmds(&empty), S_OK);
    EXPECT_TRUE(owner.task.moMenuCmds.IsEmpty());
    // Filled again first, because the list is already empty and the null array would otherwise
    // have nothing to clear.
    ASSERT_EQ(props->SetMenuCmds(&in), S_OK);
    ASSERT_EQ(props->SetMenuCmds(nullptr), S_OK);
    EXPECT_TRUE(owner.task.moMenuCmds.IsEmpty());
}

TEST_F(TaskPropsTest, ReadsTheRecordAndAnswersEUnexpectedOnceDetached)
{
    owner.task.mlTaskID = 12;
    owner.task.moTaskGUID = Guid::parse(QStringLiteral("{6B1F8D2A-3C4E-4F50-9A7B-0C1D2E3F4A5B}")).value();
    std::int32_t id = 0;
    BStr text;
    // Starts as true so that the false expected below must have been written by the call.
    VARIANT_BOOL scheduled = VARIANT_TRUE;
    ASSERT_EQ(props->GetTaskID(&id), S_OK);
    EXPECT_EQ(id, 12);
    ASSERT_EQ(props->GetTaskGUID(&text), S_OK);
    // The GUID comes back as text without the braces it was parsed with.
    EXPECT_EQ(text.toString(), QStringLiteral("6B1F8D2A-3C4E-4F50-9A7B-0C1D2E3F4A5B"));
    ASSERT_EQ(props->GetTaskName(&text), S_OK);
    EXPECT_EQ(text.toString(), QStringLiteral("New Task"));
    ASSERT_EQ(props->GetIsScheduled(&scheduled), S_OK);
    EXPECT_EQ(scheduled, VARIANT_FALSE);
    EXPECT_EQ(props->GetRetries(nullptr), E_POINTER);

    // props still holds the object after this, so the calls below reach a live object that no
    // longer has an owner.
    impl->mvDetach();
    EXPECT_EQ(props->GetTaskID(&id), E_UNEXPECTED);
    EXPECT_EQ(props->SetTaskFlags(0x1F), E_UNEXPECTED);
    EXPECT_EQ(props->SetVarByName(QStringLiteral("a"), Variant()), E_UNEXPECTED);
    EXPECT_EQ(props->SetSetupPages(nullptr), E_UNEXPECTED);
    // The refused SetVarByName left no variable behind in the record.
    EXPECT_TRUE(owner.task.moVars.IsEmpty());
}

TEST(FakeCmdMgr, AnswersBothCommandManagerInterfaces)
{
    ComPtr<IVonkCmdMgr6> mgr = makeComObject<IVonkCmdMgr6, FakeCmdMgr>();
    ComPtr<IVonkCmdMgr5> five;
    // Goes through IUnknown so that the older interface is found by a query, not by a C++
    // conversion from the newer one.
    ASSERT_EQ(ComPtr<IUnknown>(mgr.get()).as(five), S_OK);
    EXPECT_EQ(five->AddCmd(1, QStringLiteral("x"), 0, QString()), S_OK);
}
