// The change-state operations of the connection. One part answers all seven
// versions of the interface: the older versions' slots are the first slots
// of the newest. Every request carries the pack flag; the answer's arrays
// depend on the server's version (from 8.0 a second one, from 10.0 a third).
#include "webconnection/connection.h"

#include "platform/comvalue.h"
#include "platform/hresult.h"

namespace hs::lathewire {

namespace {

// These codes are what the methods pass to remote as the operation. None of them is 0, because
// WebRequest::run writes no code at all for 0.
constexpr std::int32_t kOpQueryItems = 7;
constexpr std::int32_t kOpChangeState = 22;
constexpr std::int32_t kOpChangeState2 = 62;
constexpr std::int32_t kOpChangeState3 = 64;
constexpr std::int32_t kOpCheckTransition = 66;

// One answer tag serves codes 22, 62 and 64 alike, so the tag cannot tell which of them was asked.
// Values 0, 1 and 2 must stay free: readReplyItems takes them for the result and the two texts.
constexpr std::int32_t kTagQueryItems = 8;
constexpr std::int32_t kTagChangeState = 27;
constexpr std::int32_t kTagCheckTransition = 72;

constexpr Guid kChangeStateVersions[] = {
    Guid::literal("{30DAFD64-BEAF-4A8C-9C16-F20414C38478}"), Guid::literal("{EDF97767-6648-41DA-8CFD-B408F8258AA6}"),
    Guid::literal("{C0B0C613-626D-4CC8-8575-C99B4165DCA3}"), Guid::literal("{154BCECF-17A6-4A4F-B678-FE719B828BCA}"),
    Guid::literal("{6C332A95-7E18-4087-A167-08AC634031C9}"), Guid::literal("{4805CE8F-60FB-44C9-8406-ABF5895B0D03}"),
};

// A received array replaces the place; without a place it is read and
// dropped.
void readInto(ArgumentMarshaller &m, SafeArrayPtr *out)
{
    // Reading into a local moves the reader past the array even when the caller gave no place. A
    // failed read leaves *out as it was.
    SafeArrayPtr array;
    if (m.readSafeArray(&array) && out)
        *out = std::move(array);
}

} // namespace

// The listed versions get the same IChangeStateOperation7 pointer. That works only while the
// newest interface keeps the older slots first and in order, so new methods belong at its end. The
// cast picks the right base of this object before the pointer becomes a void pointer.
bool CVelmoraLathewire::queryExtra(const IID &iid, void **ppv)
{
    for (const Guid &g : kChangeStateVersions) {
        if (g == iid) {
            *ppv = static_cast<IChangeStateOperation7 *>(this);
            return true;
        }
    }
    // The second lookup is asked only when the first one declines the identifier.
    return queryTreeLoader(iid, ppv) || queryUnlock(iid, ppv);
}

// Shared body of the change-state calls; the callers have already checked the pointers they need.
// The lambdas capture locals and parameters by reference, and the array behind items lives only
// until the caller's statement ends, so neither lambda may be kept for later.
HRESULT CVelmoraLathewire::changeState(std::int32_t operation, LONG lNumber, const BStr &bsText1, double dValue,
                                       const BStr &bsText2, std::initializer_list<const ArrayValue *> items,
                                       SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3)
{
    // The answer's form is the one of the version known when asking.
    const std::uint32_t version = serverVersion();
    // The major number sits in the top byte, as mvReadHeaders packs it. For example, 9.5.100 is
    // 0x09050064: not below 0x08000000 but below 0x0A000000, so the second array is expected and
    // the third is not.
    const bool second = version >= (8u << 24);
    const bool third = version >= (10u << 24);
    return remote(
        operation, true,
        [&](ArgumentMarshaller &m) {
            // The order of these writes is the wire format. No count goes ahead of the arrays, so
            // their number has to follow from the operation code: one for 22, three for 62 and 64.
            m.writeInt32(lNumber);
            m.writeString(bsText1);
            m.writeDouble(dValue);
            m.writeString(bsText2);
            for (const ArrayValue *array : items)
                m.writeSafeArray(array);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagChangeState)
                return;
            // The arrays follow each other without tags of their own. Each expected one must be
            // read even when its place is null, or the next read would pick up the wrong array.
            readInto(m, ppoOut1);
            if (second)
                readInto(m, ppoOut2);
            if (third)
                readInto(m, ppoOut3);
        });
}

HRESULT CVelmoraLathewire::ChangeState(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                       const ArrayValue *poItems, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2)
{
    // ppoOut2 is not checked because it may be null; readInto then drops the second array.
    if (!poItems || !ppoOut1)
        return E_POINTER;
    // From a 10.0 server a third array still arrives, and the null place makes readInto discard
    // it.
    return changeState(kOpChangeState, lNumber, bsText1, dValue, bsText2, {poItems}, ppoOut1, ppoOut2, nullptr);
}

HRESULT CVelmoraLathewire::QueryItems(const ArrayValue *poItems, SafeArrayPtr *ppoOut)
{
    // Both pointers are required, and they are checked before a request starts.
    if (!poItems || !ppoOut)
        return E_POINTER;
    return remote(
        kOpQueryItems, true, [&](ArgumentMarshaller &m) { m.writeSafeArray(poItems); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagQueryItems)
                readInto(m, ppoOut);
        });
}

HRESULT CVelmoraLathewire::ChangeState2(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                        const ArrayValue *poItems1, const ArrayValue *poItems2,
                                        const ArrayValue *poItems3, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2)
{
    // All three input arrays are required here, but the second output place stays optional.
    if (!poItems1 || !poItems2 || !poItems3 || !ppoOut1)
        return E_POINTER;
    return changeState(kOpChangeState2, lNumber, bsText1, dValue, bsText2, {poItems1, poItems2, poItems3}, ppoOut1,
                       ppoOut2, nullptr);
}

HRESULT CVelmoraLathewire::ChangeState3(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                        const ArrayValue *poItems1, const ArrayValue *poItems2,
                                        const ArrayValue *poItems3, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2,
                                        SafeArrayPtr *ppoOut3)
{
    // Unlike ChangeState2, this form also insists on the third place. With a server below 10.0
    // that place is not written, so the caller's value remains there.
    if (!poItems1 || !poItems2 || !poItems3 || !ppoOut1 || !ppoOut3)
        return E_POINTER;
    return changeState(kOpChangeState3, lNumber, bsText1, dValue, bsText2, {poItems1, poItems2, poItems3}, ppoOut1,
                       ppoOut2, ppoOut3);
}

HRESULT CVelmoraLathewire::ChangeState4(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                        const ArrayValue *poItems1, const ArrayValue *poItems2,
                                        const ArrayValue *poItems3, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2,
                                        SafeArrayPtr *ppoOut3)
{
    // Sends code 64 just as ChangeState3 does, with the same pointer checks and errors.
    return ChangeState3(lNumber, bsText1, dValue, bsText2, poItems1, poItems2, poItems3, ppoOut1, ppoOut2, ppoOut3);
}

HRESULT CVelmoraLathewire::ChangeState5(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                        const ArrayValue *poItems1, const ArrayValue *poItems2,
                                        const ArrayValue *poItems3, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2,
                                        SafeArrayPtr *ppoOut3)
{
    return ChangeState3(lNumber, bsText1, dValue, bsText2, poItems1, poItems2, poItems3, ppoOut1, ppoOut2, ppoOut3);
}

HRESULT CVelmoraLathewire::ChangeState6(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                        const ArrayValue *poItems1, const ArrayValue *poItems2,
                                        const ArrayValue *poItems3, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2,
                                        SafeArrayPtr *ppoOut3, std::int64_t, std::int16_t)
{
    // Reaches ChangeState3 by way of ChangeState5, so a change to the checks or the request there
    // takes effect here too.
    return ChangeState5(lNumber, bsText1, dValue, bsText2, poItems1, poItems2, poItems3, ppoOut1, ppoOut2, ppoOut3);
}

HRESULT CVelmoraLathewire::CheckTransition(LONG lNumber, const BStr &bsText, const ArrayValue *poItems,
                                           std::int16_t *piResult)
{
    // The answer needs a place: checked before anything is sent.
    if (!piResult)
        return E_POINTER;
    return remote(
        kOpCheckTransition, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lNumber);
            m.writeString(bsText);
            m.writeSafeArray(poItems);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            // The value goes through a local so that *piResult changes only after a complete read.
            // If the answer brings no such item, the caller's old value stays.
            std::int16_t result = 0;
            if (tag == kTagCheckTransition && m.readInt16(&result))
                *piResult = result;
        });
}

} // namespace hs::lathewire
