/*
 * Checks the COM-like layer from the caller's side: interface queries and reference counts, object
 * creation by class id, running objects, per-thread error information, and the string, array and
 * variant values. Small local classes serve as test objects, and one of them counts its live
 * instances so that a leaked reference shows up as a number. Class registrations, the server
 * lookup, the registry hive and the error slot outlive a single test. The tests that change them
 * therefore put them back or use them up before they end.
 */
#include "platform/com.h"

#include "platform/registry.h"
#include "platform/tests/sample/sample_iface.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct IShape : IUnknown
{
    static constexpr IID iid = Guid::literal("{11111111-2222-3333-4444-555555555555}");
    virtual int sides() = 0;
};

// Extends IShape: asking for IShape through it must work.
struct IPolygon : IShape
{
    using Base = IShape;
    // Differs from the id of IShape in the last digit only; each interface needs its own id, since
    // queries are answered by id.
    static constexpr IID iid = Guid::literal("{11111111-2222-3333-4444-555555555556}");
    virtual int corners() = 0;
};

struct INamed : IUnknown
{
    static constexpr IID iid = Guid::literal("{11111111-2222-3333-4444-555555555557}");
    virtual QString name() = 0;
};

// Number of live Square objects. Tests compare it with 0 after their pointers are gone, so a
// Square leaked by one test also fails later checks.
int g_alive = 0;

// Lists IPolygon but not IShape, so a query for IShape can only succeed by way of the base of
// IPolygon.
class Square final : public ComObject<IPolygon, INamed>
{
public:
    Square() { ++g_alive; }
    ~Square() override { --g_alive; }
    int sides() override { return 4; }
    int corners() override { return 4; }
    QString name() override { return QStringLiteral("square"); }
};

// Shows through name() whether Run() was called, so a test can see the effect without access to
// m_running.
class Engine final : public ComObject<INamed, IRunnableObject>
{
public:
    QString name() override { return m_running ? QStringLiteral("running") : QStringLiteral("idle"); }
    HRESULT Run() override
    {
        m_running = true;
        return S_OK;
    }

private:
    bool m_running = false;
};

const CLSID kSquareClass = Guid::literal("{AAAAAAAA-0000-0000-0000-000000000001}");
// Never registered, neither as a class nor in a lookup, so creating it has to fail.
const CLSID kUnknownClass = Guid::literal("{AAAAAAAA-0000-0000-0000-0000000000FF}");

} // namespace

// The inner block ends the life of all the smart pointers before the final count is taken.
TEST(Com, QueryInterfaceAnswersListedInterfacesBasesAndIdentity)
{
    {
        ComPtr<IPolygon> poly = makeComObject<IPolygon, Square>();
        EXPECT_EQ(g_alive, 1);
        ComPtr<IShape> shape;
        ASSERT_EQ(poly.as(shape), S_OK);
        EXPECT_EQ(shape->sides(), 4);
        ComPtr<INamed> named = poly.as<INamed>();
        ASSERT_TRUE(named);
        EXPECT_EQ(named->name(), QStringLiteral("square"));

        // IUnknown from either interface is the same pointer.
        ComPtr<IUnknown> u1 = poly.as<IUnknown>();
        ComPtr<IUnknown> u2 = named.as<IUnknown>();
        EXPECT_EQ(u1.get(), u2.get());

        // A refused query must leave the pointer empty as well as return the error.
        ComPtr<IClassFactory> none;
        EXPECT_EQ(poly.as(none), E_NOINTERFACE);
        EXPECT_FALSE(none);
        EXPECT_EQ(poly->QueryInterface(IShape::iid, nullptr), E_POINTER);
    }
    EXPECT_EQ(g_alive, 0) << "every reference taken by QueryInterface must be released";
}

TEST(Com, ClassRegistryCreatesByClassId)
{
    hs::com::registerClass(kSquareClass, hs::com::factoryOf<Square>());
    ComPtr<INamed> named;
    ASSERT_EQ(CoCreateInstance(kSquareClass, INamed::iid, named.putVoid()), S_OK);
    EXPECT_EQ(named->name(), QStringLiteral("square"));

    ComPtr<IClassFactory> wrong;
    // The class is found and the object made, but it lacks the interface asked for. The count at
    // the end of the test proves that this short-lived object is destroyed too.
    EXPECT_EQ(CoCreateInstance(kSquareClass, IClassFactory::iid, wrong.putVoid()), E_NOINTERFACE);
    // A non-null outer object asks for aggregation, which is refused even though the class exists
    // and has the interface.
    EXPECT_EQ(CoCreateInstance(kSquareClass, named.get(), CLSCTX_ALL, INamed::iid, wrong.putVoid()),
              CLASS_E_NOAGGREGATION);

    hs::com::unregisterClass(kSquareClass);
    // Drops the last Square before the count below; unregistering the class does not end objects
    // already made.
    named.reset();
    EXPECT_EQ(CoCreateInstance(kSquareClass, INamed::iid, named.putVoid()), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(named);
    EXPECT_EQ(g_alive, 0);
}

TEST(Com, InprocServerLoadedFromRegisteredLibrary)
{
    const QString lib = QStringLiteral(HS_BIN_DIR "/Sample.dll");
    // The lookup maps a class id to a library path. An empty result means the class is unknown,
    // which the kUnknownClass call below reports as not registered.
    hs::com::setInprocServerLookup([lib](const CLSID &clsid) { return clsid == CLSID_SampleServer ? lib : QString(); });
    ComPtr<ISample> sample;
    ASSERT_EQ(CoCreateInstance(CLSID_SampleServer, ISample::iid, sample.putVoid()), S_OK);
    std::int32_t twice = 0;
    EXPECT_EQ(sample->Twice(21, &twice), S_OK);
    EXPECT_EQ(twice, 42);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, ISample::iid, sample.putVoid()), REGDB_E_CLASSNOTREG);

    // The same class loaded a moment ago, so this error shows that the lookup is asked again for a
    // new object. A path that leads nowhere gives a different code from a class without a path.
    hs::com::setInprocServerLookup([](const CLSID &) { return QStringLiteral("/no/such/Library.dll"); });
    EXPECT_EQ(CoCreateInstance(CLSID_SampleServer, ISample::iid, sample.putVoid()), CO_E_DLLNOTFOUND);
    // Takes the lookup out again; the next test expects the path to come from the registry.
    hs::com::setInprocServerLookup(nullptr);
}

TEST(Com, InprocServerPathComesFromTheClassesRoot)
{
    // The test main points the user hive at a scratch folder.
    EXPECT_TRUE(hs::com::inprocServerPath(CLSID_SampleServer).isEmpty());
    HKEY key = nullptr;
    const QString keyPath =
        QStringLiteral("CLSID\\") + CLSID_SampleServer.toString() + QStringLiteral("\\InprocServer32");
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, keyPath, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    const QString lib = QStringLiteral(HS_BIN_DIR "/sample.dll");
    // The path goes into the key's unnamed value, where inprocServerPath finds it. The file name
    // is in lower case here, unlike in the test above, and loading must still succeed.
    ASSERT_EQ(RegSetValueEx(key, QString(), REG_SZ, hs::toUtf16Le(lib, true)), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(hs::com::inprocServerPath(CLSID_SampleServer), lib);

    ComPtr<ISample> sample;
    ASSERT_EQ(CoCreateInstance(CLSID_SampleServer, ISample::iid, sample.putVoid()), S_OK);
    std::int32_t twice = 0;
    EXPECT_EQ(sample->Twice(-4, &twice), S_OK);
    EXPECT_EQ(twice, -8);
    // Deletes the whole CLSID branch and not just the key made here, so this test must run against
    // the scratch hive.
    RegDeleteTree(HKEY_CLASSES_ROOT, QStringLiteral("CLSID"));
}

TEST(Com, OleRunStartsRunnableObjects)
{
    ComPtr<INamed> engine = makeComObject<INamed, Engine>();
    // The temporary pointer from as() lives until the end of the full expression, so the object
    // stays referenced during the call.
    EXPECT_EQ(OleRun(engine.as<IUnknown>().get()), S_OK);
    EXPECT_EQ(engine->name(), QStringLiteral("running"));
    ComPtr<INamed> square = makeComObject<INamed, Square>();
    // Square has no IRunnableObject, and that counts as success.
    EXPECT_EQ(OleRun(square.get()), S_OK); // nothing to start
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

TEST(ComErrorInfo, IsPerThreadAndTakenOnce)
{
    hs::com::setError(E_FAIL, QStringLiteral("main thread"), QStringLiteral("Test.Source"));
    // The worker must find its own slot empty although the main thread has set an error, and what
    // it sets must not replace the main thread's text. Joining first makes sure that both have
    // happened before the checks below.
    std::thread([] {
        ComPtr<IErrorInfo> none;
        EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE);
        EXPECT_FALSE(none);
        hs::com::setError(E_FAIL, QStringLiteral("worker"));
    }).join();

    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BStr text, source;
    info->GetDescription(&text);
    info->GetSource(&source);
    EXPECT_EQ(text.toString(), QStringLiteral("main thread"));
    EXPECT_EQ(source.toString(), QStringLiteral("Test.Source"));
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE) << "GetErrorInfo clears the slot";

    // SetErrorInfo with null clears.
    hs::com::setError(E_FAIL, QStringLiteral("x"));
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);
}

TEST(ComErrorInfo, ThrowIfFailedCarriesCodeAndDescription)
{
    // S_FALSE is a success code, as its sign bit is clear, so nothing is thrown.
    EXPECT_NO_THROW(hs::com::throwIfFailed(S_FALSE));
    try {
        // The thread has no error information at this point, so the fallback text becomes the
        // description. what() puts the code in front as eight hex digits.
        hs::com::throwComError(E_FAIL, QStringLiteral("Could not lock safe array."));
        FAIL() << "no exception";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_FAIL);
        EXPECT_EQ(e.description(), QStringLiteral("Could not lock safe array."));
        EXPECT_STREQ(e.what(), "0x80004005: Could not lock safe array.");
    }
    // Existing thread error information wins over the fallback text.
    hs::com::setError(E_VONK_LOGIN_FAILED, QStringLiteral("from the object"));
    try {
        hs::com::throwComError(E_VONK_LOGIN_FAILED, QStringLiteral("fallback"));
        FAIL() << "no exception";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_VONK_LOGIN_FAILED);
        EXPECT_EQ(e.description(), QStringLiteral("from the object"));
    }
    try {
        // No text is passed here, and the empty description shows that the one set for the
        // previous throw does not carry over.
        hs::com::throwIfFailed(E_INVALIDARG);
        FAIL() << "no exception";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_INVALIDARG);
        EXPECT_TRUE(e.description().isEmpty());
    }
}

TEST(ComValues, BStrKeepsNullApartFromEmpty)
{
    const BStr null;
    // Even a null QString makes a BStr that is empty but not null; only the default constructor or
    // a null character pointer gives null.
    const BStr empty(QString {});
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(null == empty);
    EXPECT_TRUE(BStr(static_cast<const char16_t *>(nullptr)).isNull());
    EXPECT_EQ(BStr(u"abc").length(), 3);
}

TEST(ComValues, SafeArrayBounds)
{
    // The second argument is the lower bound: three elements from 1 on end at 1 + 3 - 1 = 3, so 0
    // and 4 lie just outside. The same sum for an empty array starting at 0 gives -1.
    IntSafeArray ids({10, 20, 30}, 1);
    EXPECT_EQ(ids.lowerBound(), 1);
    EXPECT_EQ(ids.upperBound(), 3);
    std::int32_t v = 0;
    EXPECT_EQ(ids.getElement(1, &v), S_OK);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(ids.getElement(0, &v), DISP_E_BADINDEX);
    EXPECT_EQ(ids.getElement(4, &v), DISP_E_BADINDEX);
    EXPECT_EQ(ids.putElement(3, 33), S_OK);
    EXPECT_EQ(ids.data().back(), 33);
    EXPECT_EQ(IntSafeArray().upperBound(), -1);

    // The explicit length is needed because the data starts with a zero byte.
    const QByteArray raw("\x00\x01\xFF", 3);
    EXPECT_EQ(ByteSafeArray::fromByteArray(raw).toByteArray(), raw);
}

TEST(ComValues, VariantKeepsTypeCodeAndRefusesOtherKinds)
{
    EXPECT_EQ(Variant().vt(), VT_EMPTY);
    EXPECT_EQ(Variant::null().vt(), VT_NULL);
    EXPECT_EQ(Variant::fromI2(-5).vt(), VT_I2);
    EXPECT_EQ(Variant::fromBool(true).vt(), VT_BOOL);
    EXPECT_EQ(Variant::fromDate(45000.5).vt(), VT_DATE);

    std::int32_t i = 0;
    EXPECT_TRUE(Variant::fromI2(-5).toInt32(&i));
    EXPECT_EQ(i, -5);
    EXPECT_TRUE(Variant::fromBool(true).toInt32(&i));
    // VARIANT_TRUE is -1, not 1, and the conversion keeps it.
    EXPECT_EQ(i, VARIANT_TRUE);
    EXPECT_FALSE(Variant::fromUI4(0xFFFFFFFFu).toInt32(&i)) << "does not fit";
    // 1.0 would fit an int32, but the conversion accepts no floating-point or string kinds,
    // whatever their value.
    EXPECT_FALSE(Variant::fromR8(1.0).toInt32(&i));
    EXPECT_FALSE(Variant::fromString(QStringLiteral("1")).toInt32(&i));

    const QByteArray bytes("\x01\x02", 2);
    const Variant vb = Variant::fromBytes(bytes);
    EXPECT_EQ(vb.vt(), VT_UI1 | VT_ARRAY);
    QByteArray back;
    ASSERT_TRUE(vb.toBytes(&back));
    EXPECT_EQ(back, bytes);

    const Variant vi = Variant::fromInts(IntSafeArray({1, 2, 3}));
    EXPECT_EQ(vi.vt(), VT_I4 | VT_ARRAY);
    EXPECT_FALSE(vi.toBytes(&back)) << "an int array is not a byte array";
    IntSafeArray ints;
    ASSERT_TRUE(vi.toInts(&ints));
    EXPECT_EQ(ints.size(), 3u);

    BStr s;
    EXPECT_TRUE(Variant::fromBStr(BStr()).toBStr(&s));
    EXPECT_TRUE(s.isNull());
    EXPECT_FALSE(Variant::fromI4(1).toBStr(&s));

    double d = 0;
    EXPECT_TRUE(Variant::fromDate(2.25).toDouble(&d));
    EXPECT_EQ(d, 2.25);
    EXPECT_EQ(Variant::fromI4(7), Variant::fromI4(7));
    // Equality includes the type code, so the same number in two widths is not equal.
    EXPECT_FALSE(Variant::fromI4(7) == Variant::fromI2(7));
}
