/*
 * Saves cards and their layouts in the vault database, reads them back and finds the cards that
 * use a variable or card list. For a save, the caller describes the layout to a LayoutRecorder,
 * which packs each call into a record; mhSaveCardLayout then writes the records and the card's
 * other data in one transaction. For a load, the records are decoded in stored order and replayed
 * on the caller's receiver. Writers and readers share no field names, only an order of fields, so
 * pack calls, replay and the functions that decode records themselves must change together.
 */
#include "outside/querion/spcard.h"

#include "outside/querion/cardusage.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spuser.h"

#include "platform/hresult_codes.h"

#include <QDataStream>
#include <QIODevice>
#include <QSet>

#include <atomic>
#include <functional>
#include <vector>

using namespace querion;

namespace {

// The two bits below are asked of hasRight for search and template cards; other card types need
// the folder right that follows, checked against the card's folder.
constexpr unsigned kRightSaveSearchCards = 0x1000000;
constexpr unsigned kRightSaveTemplateCards = 0x2000000;
constexpr std::int64_t kFolderRightCards = 0x10000;
// The folder template and search cards live in.
constexpr long kCardTemplateFolder = 2;
// Guards against a corrupt stored stream.
constexpr int kMaxRecordBytes = 1 << 20;

// The private interface of our save object, to get its recorded stream back.
struct ICardLayoutRecording : IUnknown
{
    // An object that doesn't answer to this id was not made here, which is how mhSaveCardLayout
    // turns away foreign layout creators.
    static constexpr IID iid = Guid::literal("{5E0F3B7A-9C41-4D2E-8A6B-1F27C3D4E5A6}");
    // One recorded call: slot says which operation it was, record holds its packed arguments.
    struct Item
    {
        int slot;
        QByteArray record;
    };
    virtual const std::vector<Item> &items() const = 0;
};

// Slots of the stream (their places after the three IUnknown operations).
enum Slot : int {
    // These numbers are stored with each record, so they must not shift. An entry inserted before
    // kSlotFont would turn stored fonts (4) into another kind of record. The header, web view and
    // reserved slots keep their places in the numbering though no record is written for them.
    kSlotHeader = 3,
    kSlotFont,
    kSlotVariable,
    kSlotText,
    kSlotLinkValue,
    kSlotList,
    kSlotSpecialList,
    kSlotControl,
    kSlotValidation,
    kSlotLogicAction,
    kSlotLogicNode,
    kSlotLogicValue,
    kSlotWebView,
    kSlotWebInfo,
    kSlotReserved1,
    kSlotMapNumber,
    kSlotReserved2,
};

// Text is streamed exactly as a QString, so a reader may decode it into either type.
QDataStream &operator<<(QDataStream &s, const SpStr &t) { return s << t.moGetText(); }
QDataStream &operator>>(QDataStream &s, SpStr &t)
{
    // A failed read is not reported here; it stays in the stream's status, which the caller checks
    // after the last field.
    QString text;
    s >> text;
    t = text;
    return s;
}

// Writes the values from left to right with nothing to name or mark them. Two 32-bit numbers, for
// example, give just 8 bytes.
template <typename... T> QByteArray pack(const T &...values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The fixed stream version keeps stored records readable when the program is built with a
    // newer Qt; every reader sets the same one.
    out.setVersion(QDataStream::Qt_6_4);
    (out << ... << values);
    return bytes;
}

// Keeps the layout calls in one list across all slots, so their order survives the save. The
// header and web view calls leave no record, since both are taken from the card's own row on
// loading.
class LayoutRecorder final : public ICardNfoLayoutCreator, public ICardLayoutRecording
{
public:
    HRESULT QueryInterface(const IID &iid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // Both bases derive from IUnknown, so the cast must name one of them. Always using the
        // same base gives callers one pointer to compare for identity.
        if (iid == IUnknown::iid || iid == ICardNfoLayoutCreator::iid)
            *ppv = static_cast<ICardNfoLayoutCreator *>(this);
        else if (iid == ICardLayoutRecording::iid)
            *ppv = static_cast<ICardLayoutRecording *>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override
    {
        // The new count is held in a local because the member no longer exists after the delete.
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    void mvSetHeader(const CardLayoutHeader &) override {} // the header comes from the card information
    void mvAddFont(std::int32_t number, COLORREF colour, const LOGFONTW *font) override
    {
        // A null font is stored as 92 zero bytes, so replay finds the size it insists on and hands
        // the receiver a font in every case.
        unsigned char bytes[92] = {};
        if (font)
            hs::logFontToBytes(*font, bytes);
        add(kSlotFont, pack(number, colour, QByteArray(reinterpret_cast<const char *>(bytes), 92)));
    }
    void mvAddVariable(const CardLayoutVar &v) override { add(kSlotVariable, pack(v.mlNumber, v.mlType, v.moName)); }
    void mvAddText(const SpStr &text) override { add(kSlotText, pack(text)); }
    void mvAddListLinkValue(const CardLayoutLinkValue &v) override
    {
        add(kSlotLinkValue, pack(v.mlVariable, v.mlControl, v.mlValue, v.moText));
    }
    void mvAddList(std::int32_t id, const SpStr &values, const SpStr &aliases) override
    {
        add(kSlotList, pack(id, values, aliases));
    }
    void mvAddSpecialList(std::int32_t special, const SpStr &values) override
    {
        add(kSlotSpecialList, pack(special, values));
    }
    void mvAddControl(const CardLayoutCtrl &c) override
    {
        // Writes 23 fields. replay reads all of them, cardsUsingCardList the first 19. If replay
        // were to read one more, records stored before that would run short and be reported as
        // damaged.
        add(kSlotControl,
            pack(c.mlID, c.mlX, c.mlY, c.mlWidth, c.mlHeight, c.mlType, c.mlParent, c.mlPage, c.mlVariable,
                 c.mlDefaultType, c.moDefault, c.mlDefaultSpecial, c.mlSerial, c.mlFolderVariable, c.mlFont,
                 c.moCommand, c.moFormula, c.mulFlags, c.mlCardList, c.mlSpecialValue, c.moText, c.moTooltipTitle,
                 c.moTooltipBody));
    }
    void mvSetValidation(const CardLayoutRange &r) override
    {
        add(kSlotValidation, pack(r.mlControl, r.mulFlags, r.mdMin, r.mdMax));
    }
    void mvAddLogicAction(const CardLayoutAction &a) override
    {
        add(kSlotLogicAction, pack(a.mlNumber, a.mlControl, a.mlKind));
    }
    void mvAddLogicNode(const CardLayoutNode &n) override
    {
        add(kSlotLogicNode, pack(n.mlNumber, n.mlParent, n.mlAction, n.mlData));
    }
    void mvAddLogicValue(const CardLayoutValue &v) override
    {
        add(kSlotLogicValue, pack(v.mlNode, v.ml1, v.ml2, v.moText));
    }
    void mvSetWebCardView(std::int32_t) override {} // kept with the card information
    void mvAddWebCardCtrlInfo(const CardLayoutWebInfo &w) override
    {
        // mhGetWebCardCtrlInfo decodes this record on its own, so a changed field order must be
        // repeated there as well as in replay.
        add(kSlotWebInfo, pack(w.mlControl, w.mlPosition, w.mlFrameID, w.mlFlatIndex, w.moLabel));
    }
    void mvReserved1() override {}
    void mvMapControlNumber(std::int32_t number, std::int32_t record) override
    {
        add(kSlotMapNumber, pack(number, record));
    }
    void mvReserved2() override {}

    // Refers to the recorder's own list, so it is valid only while a reference to the recorder is
    // held.
    const std::vector<Item> &items() const override { return m_items; }

private:
    void add(int slot, QByteArray record) { m_items.push_back({slot, std::move(record)}); }

    // Starts at zero, so whoever creates a recorder must take the first reference before passing
    // it on.
    std::atomic<long> m_refs {0};
    std::vector<Item> m_items;
};

// Replays one stored record on the receiver; false for a record that does
// not decode.
bool replay(ICardNfoLayoutCreator &r, int slot, const QByteArray &record)
{
    // Each case decodes its whole record before calling the receiver, which therefore never sees
    // half-read data. Bytes left over after the last field are not noticed.
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_6_4);
    switch (slot) {
    case kSlotFont: {
        std::int32_t number = 0;
        COLORREF colour = 0;
        QByteArray bytes;
        in >> number >> colour >> bytes;
        // logFontFromBytes gets a bare pointer and no length, so the size has to be checked before
        // the call.
        if (in.status() != QDataStream::Ok || bytes.size() != 92)
            return false;
        const LOGFONTW font = hs::logFontFromBytes(reinterpret_cast<const unsigned char *>(bytes.constData()));
        // The font is a local, so its address holds only for the duration of the call.
        r.mvAddFont(number, colour, &font);
        return true;
    }
    case kSlotVariable: {
        CardLayoutVar v;
        in >> v.mlNumber >> v.mlType >> v.moName;
        // A stream that runs out of data keeps its error status through the reads that follow, so
        // one check after the chain covers all fields.
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddVariable(v);
        return true;
    }
    case kSlotText: {
        SpStr text;
        in >> text;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddText(text);
        return true;
    }
    case kSlotLinkValue: {
        CardLayoutLinkValue v;
        in >> v.mlVariable >> v.mlControl >> v.mlValue >> v.moText;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddListLinkValue(v);
        return true;
    }
    case kSlotList: {
        std::int32_t id = 0;
        SpStr values, aliases;
        in >> id >> values >> aliases;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddList(id, values, aliases);
        return true;
    }
    case kSlotSpecialList: {
        std::int32_t special = 0;
        SpStr values;
        in >> special >> values;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddSpecialList(special, values);
        return true;
    }
    case kSlotControl: {
        // The reading order must be that of mvAddControl, field for field; a swap of two numbers
        // would still decode without error and give wrong values.
        CardLayoutCtrl c;
        in >> c.mlID >> c.mlX >> c.mlY >> c.mlWidth >> c.mlHeight >> c.mlType >> c.mlParent >> c.mlPage >> c.mlVariable
            >> c.mlDefaultType >> c.moDefault >> c.mlDefaultSpecial >> c.mlSerial >> c.mlFolderVariable >> c.mlFont
            >> c.moCommand >> c.moFormula >> c.mulFlags >> c.mlCardList >> c.mlSpecialValue >> c.moText
            >> c.moTooltipTitle >> c.moTooltipBody;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddControl(c);
        return true;
    }
    case kSlotValidation: {
        CardLayoutRange v;
        in >> v.mlControl >> v.mulFlags >> v.mdMin >> v.mdMax;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvSetValidation(v);
        return true;
    }
    case kSlotLogicAction: {
        CardLayoutAction a;
        in >> a.mlNumber >> a.mlControl >> a.mlKind;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddLogicAction(a);
        return true;
    }
    case kSlotLogicNode: {
        CardLayoutNode n;
        in >> n.mlNumber >> n.mlParent >> n.mlAction >> n.mlData;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddLogicNode(n);
        return true;
    }
    case kSlotLogicValue: {
        CardLayoutValue v;
        in >> v.mlNode >> v.ml1 >> v.ml2 >> v.moText;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddLogicValue(v);
        return true;
    }
    case kSlotWebInfo: {
        CardLayoutWebInfo w;
        in >> w.mlControl >> w.mlPosition >> w.mlFrameID >> w.mlFlatIndex >> w.moLabel;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvAddWebCardCtrlInfo(w);
        return true;
    }
    case kSlotMapNumber: {
        std::int32_t number = 0, record = 0;
        in >> number >> record;
        if (in.status() != QDataStream::Ok)
            return false;
        r.mvMapControlNumber(number, record);
        return true;
    }
    // Slots for which the recorder writes nothing, and unknown numbers, count as damage, just like
    // a record that is too short.
    default:
        return false;
    }
}

// readCardInfo picks the columns by position, 0 to 13, so a new column belongs at the end of the
// list.
const char kCardColumns[] = "SELECT id, folder_id, name, type, extensions, web_view, width, height, result_type,"
                            " result_column_set, resizable, design_date, text1, text2 FROM cards WHERE id = ?";

// Fills card from its row, its folder's path and its four lists. An unknown id is no failure: the
// result is S_OK with found false, and card is left as it was.
HRESULT readCardInfo(querion::Db &db, long cardId, CardNfoEx &card, bool &found)
{
    Rows rows;
    HRESULT hr = db.exec(kCardColumns, {qint64(cardId)}, &rows);
    if (FAILED(hr))
        return hr;
    found = !rows.isEmpty();
    if (!found)
        return S_OK;
    const Row &r = rows.first();
    card.mlCardID = std::int32_t(r.value(0).toLongLong());
    card.mlProjectID = std::int32_t(r.value(1).toLongLong());
    card.moName = r.value(2).toString();
    const qint64 type = r.value(3).toLongLong();
    // A stored type outside 0 to 4 is read as CardType_File, so the enumeration never gets a value
    // it doesn't define from here.
    card.meType = type >= 0 && type <= 4 ? CardType(type) : CardType_File;
    card.moExtensions = r.value(4).toString();
    card.mlWebView = std::int32_t(r.value(5).toLongLong());
    card.mlWidth = std::int32_t(r.value(6).toLongLong());
    card.mlHeight = std::int32_t(r.value(7).toLongLong());
    card.mlResultType = std::int32_t(r.value(8).toLongLong());
    card.mlResultColumnSetID = std::int32_t(r.value(9).toLongLong());
    card.mbResizable = r.value(10).toLongLong() != 0;
    card.mdDesignDate = r.value(11).toDouble();
    card.moText1 = r.value(12).toString();
    card.moText2 = r.value(13).toString();
    // The folder's path below the vault root, "\A\B\".
    QString path = QStringLiteral("\\");
    qint64 folder = card.mlProjectID;
    QStringList parts;
    // Climbs from the card's folder to the root, id 1, putting each name in front. With B (5) in A
    // (3) in the root, the loop prepends B, then A, and the path becomes "\A\B\". The depth limit
    // ends the walk if the parent ids form a circle.
    for (int depth = 0; folder > 1 && depth < 1000; ++depth) {
        Rows f;
        if (FAILED(hr = db.exec("SELECT parent_id, name FROM folders WHERE id = ?", {folder}, &f)) || f.isEmpty())
            break;
        parts.prepend(f.first().value(1).toString());
        folder = f.first().value(0).toLongLong();
    }
    // Without parts, as for a card in the root folder, the path stays a single backslash.
    for (const QString &p : parts)
        path += p + QLatin1Char('\\');
    card.moProjectPath = path;

    // The caller's object may have been used before; without this its old entries would stay in
    // front of the new ones.
    card.moUserIDs.RemoveAll();
    card.moGroupIDs.RemoveAll();
    card.moDefVals.RemoveAll();
    card.moColumnSet.RemoveAll();
    card.moNumbers1.RemoveAll();
    card.moNumbers2.RemoveAll();
    Rows list;
    // seq holds the position each entry had when saved, so this list and those below come back in
    // the order they were given.
    if (FAILED(hr = db.exec("SELECT user_id FROM card_users WHERE card_id = ? ORDER BY seq", {qint64(cardId)}, &list)))
        return hr;
    for (const Row &u : list)
        card.moUserIDs.AddTail(long(u.value(0).toLongLong()));
    // The backends append to the rows they are given: each query starts
    // from an empty list.
    list.clear();
    if (FAILED(hr =
                   db.exec("SELECT group_id FROM card_groups WHERE card_id = ? ORDER BY seq", {qint64(cardId)}, &list)))
        return hr;
    for (const Row &g : list)
        card.moGroupIDs.AddTail(long(g.value(0).toLongLong()));
    list.clear();
    if (FAILED(hr = db.exec("SELECT variable_id, value, variable_type, text FROM card_default_values WHERE card_id = ?"
                            " ORDER BY seq",
                            {qint64(cardId)}, &list)))
        return hr;
    for (const Row &v : list)
        card.moDefVals.AddTail({std::int32_t(v.value(0).toLongLong()), SpStr(v.value(1).toString()),
                                std::int32_t(v.value(2).toLongLong()), SpStr(v.value(3).toString())});
    list.clear();
    if (FAILED(hr = db.exec("SELECT variable_id, preferred FROM card_column_sets WHERE card_id = ? ORDER BY seq",
                            {qint64(cardId)}, &list)))
        return hr;
    for (const Row &c : list)
        card.moColumnSet.AddTail({std::int32_t(c.value(0).toLongLong()), c.value(1).toLongLong() != 0});
    return S_OK;
}

HRESULT ensureCardCounter(querion::Db &db)
{
    // Creates the counter the first time a card is saved, with 1 as the first id. An existing
    // counter keeps its value, so ids already given out are not repeated.
    return db.exec("INSERT INTO counters (name, next_id) VALUES ('cards', 1) ON CONFLICT (name) DO NOTHING");
}

} // namespace

// Sends the header, then the web view, then the layout records in their saved order. An unknown
// card is not an error: the receiver gets a header only. If a record turns out damaged, the
// receiver has already been given the ones before it, so a failed result means its content must be
// discarded.
HRESULT SpCard::mhGetCard(long cardId, long, long, long, const SpStr &, ICardNfoLayoutCreator *receiver,
                          SpFormwrightorInfo *info)
{
    QN_ENTER(d);
    if (!receiver)
        return mhFail(E_POINTER, QStringLiteral("No layout receiver."));
    CardNfoEx card;
    bool found = false;
    HRESULT hr = readCardInfo(*d->db, cardId, card, found);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    CardLayoutHeader header;
    if (!found) {
        receiver->mvSetHeader(header); // card id 0: no such card
        return S_OK;
    }
    header.mlCardID = card.mlCardID;
    header.mlWidth = card.mlWidth;
    header.mlHeight = card.mlHeight;
    header.mo1 = card.moName;
    header.md8 = card.mdDesignDate;
    receiver->mvSetHeader(header);
    // Comes from the card's row, which lets mhUpdateWebCardView change the view without rewriting
    // the layout.
    receiver->mvSetWebCardView(card.mlWebView);
    Rows rows;
    if (FAILED(hr = d->db->exec("SELECT slot, record FROM card_layout_records WHERE card_id = ? ORDER BY seq",
                                {qint64(cardId)}, &rows)))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        const QString text = r.value(1).toString();
        const QByteArray record = QByteArray::fromBase64(text.toLatin1());
        // The limit is measured on the Base64 text, where four characters carry three bytes:
        // 1,048,576 characters stand for at most 786,432 bytes of record.
        if (text.size() > kMaxRecordBytes || !replay(*receiver, int(r.value(0).toLongLong()), record))
            return mhFail(E_VONK_DATABASE_ACCESS,
                          QStringLiteral("The stored layout of card %1 is damaged.").arg(cardId));
    }
    if (info) {
        // Assigns only the CardNfoEx part of info; the controls and serial numbers are not in it
        // and are dealt with separately.
        static_cast<CardNfoEx &>(*info) = card;
        info->moCtrls.RemoveAll();
        info->moSerNos.RemoveAll();
        if (FAILED(hr = d->db->exec("SELECT record_number, configurations FROM card_controls WHERE card_id = ?"
                                    " ORDER BY record_number",
                                    {qint64(cardId)}, &rows)))
            return mhFail(hr, d->db->lastError());
        for (const Row &r : rows) {
            RefPtr<SpFormwrightorCtrl> ctrl(new SpFormwrightorCtrl);
            ctrl->mlRecordNumber = std::int32_t(r.value(0).toLongLong());
            const QString configs = r.value(1).toString();
            // Splitting an empty text gives one empty entry, so without this test a control that
            // has no configurations would get a nameless one.
            if (!configs.isEmpty()) {
                for (const QString &c : configs.split(QLatin1Char('\n')))
                    ctrl->moConfigurations.AddTail(SpStr(c));
            }
            info->moCtrls.AddTail(ctrl);
        }
        if (FAILED(hr = d->db->exec("SELECT record_number, name FROM card_serial_numbers WHERE card_id = ?"
                                    " ORDER BY record_number",
                                    {qint64(cardId)}, &rows)))
            return mhFail(hr, d->db->lastError());
        for (const Row &r : rows)
            info->moSerNos.AddTail({std::int32_t(r.value(0).toLongLong()), SpStr(r.value(1).toString())});
    }
    return S_OK;
}

// The id is taken from card itself, and the rest is overwritten. Unlike the overload with a
// receiver, this one fails for an unknown id.
HRESULT SpCard::mhGetCard(CardNfoEx &card)
{
    QN_ENTER(d);
    bool found = false;
    const HRESULT hr = readCardInfo(*d->db, card.mlCardID, card, found);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!found)
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No card has the id %1.").arg(card.mlCardID));
    return S_OK;
}

// The recorder needs neither the database nor the manager's lock; nothing is stored until it is
// passed to mhSaveCardLayout. The caller owns the one reference it gets and must release it.
HRESULT SpCard::mhCreateCardSaveLayout(ICardNfoLayoutCreator **creator)
{
    if (!creator)
        return E_POINTER;
    auto *recorder = new LayoutRecorder;
    recorder->AddRef();
    *creator = recorder;
    return S_OK;
}

HRESULT SpCard::mhUpdateWebCardView(long cardId, long view)
{
    QN_ENTER(d);
    if (cardId == 0)
        return S_OK; // a new card: the view travels with its information
    // With no bound user the check is made for the administrator, as the method has no user
    // parameter to fall back on.
    HRESULT hr = d->checkWrite(d->boundUserId ? d->boundUserId : kAdminUserId, 0);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change this card."));
    // Only this column changes; the design date and the card's history are left alone.
    hr = d->db->exec("UPDATE cards SET web_view = ? WHERE id = ?", {qint64(view), qint64(cardId)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// An id of zero or less in card creates a card, any other id replaces that card completely. card
// is also an output: it receives the new id, and for template and search cards the fixed folder.
// All checks of rights and values come before the transaction, apart from those that need a look
// at the cards table.
HRESULT SpCard::mhSaveCardLayout(ICardNfoLayoutCreator *creator, const SpFormwrightorInfo &info, CardNfoEx &card, bool,
                                 long uid, long, bool)
{
    QN_ENTER(d);
    // Holds a reference of its own, which keeps the recorded items alive until the method returns.
    ComPtr<ICardLayoutRecording> recording;
    if (!creator || FAILED(creator->QueryInterface(ICardLayoutRecording::iid, recording.putVoid())) || !recording)
        return mhFail(E_INVALIDARG, QStringLiteral("The layout was not made by this data layer."));
    HRESULT hr = d->checkWrite(uid, 0);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to save cards as this user."));
    // The trimmed name is what gets stored and compared, so names that differ only in outer spaces
    // collide; the caller's object keeps its spelling.
    const QString name = card.moName.moGetText().trimmed();
    if (name.isEmpty())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A card needs a name."));
    if (card.meType < CardType_File || card.meType > CardType_Item)
        return mhFail(E_INVALIDARG, QStringLiteral("Unknown card type %1.").arg(int(card.meType)));
    // Rights are judged for the bound user if there is one, while the history entry names uid.
    const long acting = d->boundUserId ? d->boundUserId : uid;
    // The right to store the card where it goes.
    if (card.meType == CardType_Template || card.meType == CardType_Search) {
        // Template and search cards go to the common folder whatever folder the caller gave, so
        // the name check below also runs against that folder.
        card.mlProjectID = kCardTemplateFolder;
        bool has = false;
        hr = d->hasRight(acting, card.meType == CardType_Template ? kRightSaveTemplateCards : kRightSaveSearchCards,
                         has);
        if (FAILED(hr))
            return mhFail(hr, d->db->lastError());
        // Maintenance mode passes without the right, but a failed lookup has already ended the
        // save above.
        if (!has && !d->maintenance)
            return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("You have no permission to save this card."));
    } else if (!d->maintenance) {
        SpUser *users = m_mgr->mpoGetSp<SpUser>();
        hr = users ? users->mhHasFolderRight(acting, card.mlProjectID, kFolderRightCards) : E_VONK_DATABASE_ACCESS;
        if (FAILED(hr))
            return hr;
        // S_FALSE is a success code, so FAILED does not catch a refusal and it needs a test of its
        // own.
        if (hr == S_FALSE)
            return mhFail(E_VONK_PERMISSION_DENIED,
                          QStringLiteral("You have no permission to save the card in this folder."));
    }
    const auto &items = recording->items();
    // The card's row, its history and its seven dependent tables change together or not at all, so
    // a failure midway leaves the earlier card whole.
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = S_OK;
        // A card name is unique per type and folder.
        const QVariant clash =
            d->db->scalar("SELECT id FROM cards WHERE name_key = ? AND type = ? AND folder_id = ? AND id <> ?",
                          {nameKey(name), qint64(card.meType), qint64(card.mlProjectID), qint64(card.mlCardID)});
        // Any hit is another card, because the query leaves out the card's own id; saving a card
        // again under its present name therefore passes.
        if (clash.isValid())
            return E_VONK_NAME_ALREADY_EXISTS;
        qint64 id = card.mlCardID;
        const bool created = id <= 0;
        // The order serves both statements below: the INSERT names its columns, and the UPDATE its
        // assignments, in this sequence with the id last. A new field must be added at the same
        // place in all three. A design date of zero or less is replaced by the current time.
        const QVariantList fields = {qint64(card.mlProjectID),
                                     name,
                                     nameKey(name),
                                     qint64(card.meType),
                                     card.moExtensions.moGetText(),
                                     qint64(card.mlWebView),
                                     qint64(card.mlWidth),
                                     qint64(card.mlHeight),
                                     qint64(card.mlResultType),
                                     qint64(card.mlResultColumnSetID),
                                     qint64(card.mbResizable),
                                     card.mdDesignDate > 0 ? card.mdDesignDate : nowOleDate(),
                                     card.moText1.moGetText(),
                                     card.moText2.moGetText()};
        if (created) {
            // The counter has to exist before nextId can take a number from it.
            if (FAILED(r = ensureCardCounter(*d->db)) || FAILED(r = nextId(*d->db, "cards", id)))
                return r;
            r = d->db->exec("INSERT INTO cards (folder_id, name, name_key, type, extensions, web_view, width, height,"
                            " result_type, result_column_set, resizable, design_date, text1, text2, id)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            fields + QVariantList {id});
        } else {
            // An UPDATE that matches no row still succeeds, and the inserts below would then store
            // parts of a card that doesn't exist.
            if (!d->db->scalar("SELECT id FROM cards WHERE id = ?", {id}).isValid())
                return E_VONK_INVALID_ID;
            r = d->db->exec("UPDATE cards SET folder_id = ?, name = ?, name_key = ?, type = ?, extensions = ?,"
                            " web_view = ?, width = ?, height = ?, result_type = ?, result_column_set = ?,"
                            " resizable = ?, design_date = ?, text1 = ?, text2 = ? WHERE id = ?",
                            fields + QVariantList {id});
        }
        if (FAILED(r)
            || FAILED(r = addCardHistory(*d, long(id), name, card.mlProjectID,
                                         created ? kChangeCreated : kChangeChanged, uid)))
            return r;
        // The dependent rows are replaced, not merged, so an entry missing from the new data
        // disappears. For a new card the deletes find nothing.
        for (const char *table : {"card_layout_records", "card_controls", "card_serial_numbers", "card_default_values",
                                  "card_users", "card_groups", "card_column_sets"}) {
            const QByteArray sql = QByteArray("DELETE FROM ") + table + " WHERE card_id = ?";
            if (FAILED(r = d->db->exec(sql.constData(), {id})))
                return r;
        }
        // One sequence runs through all slots, so a font, a control and another font are stored as
        // 0, 1 and 2 and replayed in just that order.
        qint64 seq = 0;
        for (const auto &item : items) {
            if (FAILED(
                    r = d->db->exec("INSERT INTO card_layout_records (card_id, seq, slot, record) VALUES (?, ?, ?, ?)",
                                    {id, seq++, qint64(item.slot), QString::fromLatin1(item.record.toBase64())})))
                return r;
        }
        // Configurations share one text, separated by line feeds, and mhGetCard splits it there; a
        // configuration containing a line feed would come back as two.
        for (const RefPtr<SpFormwrightorCtrl> &ctrl : info.moCtrls) {
            QStringList configs;
            for (const SpStr &c : ctrl->moConfigurations)
                configs.append(c.moGetText());
            if (FAILED(r = d->db->exec(
                           "INSERT INTO card_controls (card_id, record_number, configurations) VALUES (?, ?, ?)",
                           {id, qint64(ctrl->mlRecordNumber), configs.join(QLatin1Char('\n'))})))
                return r;
        }
        // These rows carry no seq; they are read back by record number, not in the order of the
        // list.
        for (const SpFormwrightorSerNo &s : info.moSerNos) {
            if (FAILED(
                    r = d->db->exec("INSERT INTO card_serial_numbers (card_id, record_number, name) VALUES (?, ?, ?)",
                                    {id, qint64(s.mlRecordNumber), s.moName.moGetText()})))
                return r;
        }
        // Numbering starts again for each table, since every list is sorted by its own seq alone.
        seq = 0;
        for (const CardNfoEx::DefVal &v : card.moDefVals) {
            if (FAILED(
                    r = d->db->exec("INSERT INTO card_default_values (card_id, seq, variable_id, value, variable_type,"
                                    " text) VALUES (?, ?, ?, ?, ?, ?)",
                                    {id, seq++, qint64(v.mlVariableID), v.moValue.moGetText(), qint64(v.mlVariableType),
                                     v.moText.moGetText()})))
                return r;
        }
        seq = 0;
        for (long u : card.moUserIDs) {
            if (FAILED(r = d->db->exec("INSERT INTO card_users (card_id, seq, user_id) VALUES (?, ?, ?)",
                                       {id, seq++, qint64(u)})))
                return r;
        }
        seq = 0;
        for (long g : card.moGroupIDs) {
            if (FAILED(r = d->db->exec("INSERT INTO card_groups (card_id, seq, group_id) VALUES (?, ?, ?)",
                                       {id, seq++, qint64(g)})))
                return r;
        }
        seq = 0;
        for (const CardNfoEx::ColumnSetEntry &c : card.moColumnSet) {
            if (FAILED(r = d->db->exec("INSERT INTO card_column_sets (card_id, seq, variable_id, preferred)"
                                       " VALUES (?, ?, ?, ?)",
                                       {id, seq++, qint64(c.mlVariableID), qint64(c.mbPreferred)})))
                return r;
        }
        // A failed insert returns before this point, so the caller's object doesn't take the id of
        // a card that was rolled back for that reason.
        card.mlCardID = std::int32_t(id);
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Reads the web records directly instead of replaying the whole layout. Entries are appended to
// out, which is not emptied first.
HRESULT SpCard::mhGetWebCardCtrlInfo(long cardId, Lst<WebCardCtrlInfo> &out)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT record FROM card_layout_records WHERE card_id = ? AND slot = ? ORDER BY seq",
                             {qint64(cardId), qint64(kSlotWebInfo)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        QDataStream in(QByteArray::fromBase64(r.value(0).toString().toLatin1()));
        in.setVersion(QDataStream::Qt_6_4);
        WebCardCtrlInfo w;
        in >> w.mlControl >> w.mlPosition >> w.mlFrameID >> w.mlFlatIndex;
        QString label;
        in >> label;
        // One record that cannot be decoded fails the whole call, though entries read before it
        // are already in out.
        if (in.status() != QDataStream::Ok)
            return mhFail(E_VONK_DATABASE_ACCESS,
                          QStringLiteral("The stored layout of card %1 is damaged.").arg(cardId));
        w.moLabel = label;
        out.AddTail(w);
    }
    return S_OK;
}

// Answers S_OK if such a card exists and S_FALSE if not. Both are success codes, so callers must
// compare the result instead of using FAILED.
HRESULT SpCard::mhCardExists(const SpStr &name, CardType type, long folderId, long *cardId)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    // The name is trimmed and keyed as in mhSaveCardLayout, so the answer fits what a save would
    // find. For the template folder the search covers all folders and takes the lowest id; any
    // other folder is searched alone.
    const QVariant v = folderId == kCardTemplateFolder
        ? d->db->scalar("SELECT id FROM cards WHERE name_key = ? AND type = ? ORDER BY id",
                        {nameKey(name.moGetText().trimmed()), qint64(type)}, &hr)
        : d->db->scalar("SELECT id FROM cards WHERE name_key = ? AND type = ? AND folder_id = ?",
                        {nameKey(name.moGetText().trimmed()), qint64(type), qint64(folderId)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // cardId keeps its old value when nothing is found.
    if (!v.isValid())
        return S_FALSE;
    if (cardId)
        *cardId = long(v.toLongLong());
    return S_OK;
}

namespace {

// Collects the card names of the layout records of one slot that `match`
// accepts; a record that does not decode names nothing.
HRESULT cardsWithRecords(querion::Db &db, int slot, const std::function<bool(QDataStream &)> &match,
                         QSet<qint64> &cardIds)
{
    // Adds card ids to the set, so a card with several matching records counts once, and results
    // of further queries can be merged into it.
    Rows rows;
    HRESULT hr = db.exec("SELECT card_id, record FROM card_layout_records WHERE slot = ?", {qint64(slot)}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        const QString text = r.value(1).toString();
        // Unlike loading a card, a search passes over an oversized record, so one bad layout
        // doesn't stop the search of the others.
        if (text.size() > kMaxRecordBytes)
            continue;
        QDataStream in(QByteArray::fromBase64(text.toLatin1()));
        in.setVersion(QDataStream::Qt_6_4);
        // The stream stands at the start of the record, and match must check its status itself
        // before trusting the fields it read.
        if (match(in))
            cardIds.insert(r.value(0).toLongLong());
    }
    return S_OK;
}

HRESULT cardNames(querion::Db &db, const QSet<qint64> &ids, QStringList &out)
{
    // Turns ids into names. Cards of the same name in different folders or of different types
    // appear once, and ids without a card row are skipped.
    for (qint64 id : ids) {
        HRESULT hr = S_OK;
        const QVariant name = db.scalar("SELECT name FROM cards WHERE id = ?", {id}, &hr);
        if (FAILED(hr))
            return hr;
        if (name.isValid() && !out.contains(name.toString()))
            out.append(name.toString());
    }
    // The set has no fixed order, so sorting makes the result repeatable. It covers the whole
    // list, including names the caller had already put in.
    out.sort(Qt::CaseInsensitive);
    return S_OK;
}

} // namespace

// Needs both the id and the name of the variable: layout records are matched by name, default
// values and column sets by id. The cards found either way are merged before their names are read.
HRESULT querion::cardsUsingVariable(Db &db, long variableId, const QString &variableName, QStringList &cards)
{
    QSet<qint64> ids;
    const QString key = nameKey(variableName);
    HRESULT hr = cardsWithRecords(
        db, kSlotVariable,
        [&key](QDataStream &in) {
            CardLayoutVar v;
            in >> v.mlNumber >> v.mlType >> v.moName;
            // Names are compared as keys, and a record that ran short is rejected before its
            // incomplete name can match.
            return in.status() == QDataStream::Ok && nameKey(v.moName.moGetText()) == key;
        },
        ids);
    if (FAILED(hr))
        return hr;
    for (const char *sql : {"SELECT card_id FROM card_default_values WHERE variable_id = ?",
                            "SELECT card_id FROM card_column_sets WHERE variable_id = ?"}) {
        // Declared inside the loop because queries append to the rows they are given; the second
        // would otherwise return the first one's rows too.
        Rows rows;
        if (FAILED(hr = db.exec(sql, {qint64(variableId)}, &rows)))
            return hr;
        for (const Row &r : rows)
            ids.insert(r.value(0).toLongLong());
    }
    return cardNames(db, ids, cards);
}

// Finds the cards that have at least one control whose mlCardList equals listId; only control
// records are searched.
HRESULT querion::cardsUsingCardList(Db &db, long listId, QStringList &cards)
{
    QSet<qint64> ids;
    HRESULT hr = cardsWithRecords(
        db, kSlotControl,
        [listId](QDataStream &in) {
            // Texts make the record's length vary, so mlCardList has no fixed position and the 18
            // fields before it must be read in order. The four after it are left unread.
            CardLayoutCtrl c;
            in >> c.mlID >> c.mlX >> c.mlY >> c.mlWidth >> c.mlHeight >> c.mlType >> c.mlParent >> c.mlPage
                >> c.mlVariable >> c.mlDefaultType >> c.moDefault >> c.mlDefaultSpecial >> c.mlSerial
                >> c.mlFolderVariable >> c.mlFont >> c.moCommand >> c.moFormula >> c.mulFlags >> c.mlCardList;
            return in.status() == QDataStream::Ok && c.mlCardList == listId;
        },
        ids);
    return FAILED(hr) ? hr : cardNames(db, ids, cards);
}
