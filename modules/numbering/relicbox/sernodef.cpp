/*
 * Converts generator definitions between the forms in which they are edited and stored.
 * gvFillSerNoDef and gvJoinValues go between a definition and the dialog's text, the block
 * functions between a definition and the bytes of an export item. Two callbacks with one interface
 * stand behind the dialog: one loads and saves through the vault's areas, the other rebuilds the
 * item in an export document. Both keep the current definition in m_def, so a save builds on what
 * was loaded or saved before.
 */
#include "modules/numbering/relicbox/sernodef.h"

#include "modules/definitions/common/shared/defcommon.h"

#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultclient/vonkvault.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/textlength.h"

namespace relicbox {

namespace {

// The reader accepts just this number. A change to the fields or their order in gbWriteSerNoBlock
// needs a new one, or older blocks would be read with shifted fields.
constexpr std::int32_t kBlockVersion = 1;

template <typename T> T *areaOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<T>() : nullptr;
}

} // namespace

SerNoDef gvNewSerNoDef()
{
    SerNoDef def;
    // A translated name may be longer than the English one, so it is cut like a typed name.
    def.moName = hs::leftCharacters(defs::text(QStringLiteral("Formwright"), 97, QStringLiteral("New Serial Number")),
                                    kMaxSerNoName);
    def.mlType = sntString;
    def.mlCounter = 1;
    return def;
}

void gvFillSerNoDef(SerNoDef &def, const QString &name, long type, const QString &data, bool keepData)
{
    def.moName = hs::leftCharacters(name, kMaxSerNoName);
    def.mlType = type;
    // Old values go for each kind, so a generator changed from a list to a string keeps none of
    // them.
    def.moValues.RemoveAll();
    if (type != sntList) {
        def.moData = hs::leftCharacters(data, kMaxSerNoData);
        return;
    }
    if (!keepData)
        def.moData = QString();
    // Splitting an empty text would give one empty value; returning here leaves the list without
    // values instead.
    if (data.isEmpty())
        return;
    // Trimming also takes off the carriage return of a "\r\n" break. "A1\r\nA2" splits into "A1\r"
    // and "A2" and is stored as "A1" and "A2".
    for (const QString &value : data.split(QLatin1Char('\n')))
        def.moValues.AddTail(SpStr(hs::leftCharacters(value.trimmed(), kMaxSerNoData)));
}

QString gvJoinValues(const SerNoDef &def)
{
    QStringList values;
    for (const SpStr &v : def.moValues)
        values << v.moGetText();
    return values.join(QStringLiteral("\r\n"));
}

bool gbWriteSerNoBlock(const SerNoDef &def, QByteArray &out)
{
    out.clear();
    // ghReadSerNoBlock reads the fields back in exactly this order. The name is not in the block;
    // it travels as the item's name.
    hs::ArchiveWriter w(&out);
    w.writeInt32(kBlockVersion);
    w.writeInt32(std::int32_t(def.mlUpdateCounter));
    w.writeInt32(std::int32_t(def.mlType));
    w.writeString(def.moData.moGetText());
    w.writeInt32(std::int32_t(def.mlCounter));
    w.writeInt32(std::int32_t(def.moValues.GetCount()));
    for (const SpStr &v : def.moValues)
        w.writeString(v.moGetText());
    return w.ok();
}

HRESULT ghReadSerNoBlock(const QByteArray &bytes, SerNoDef &def)
{
    hs::ArchiveReader r(bytes);
    std::int32_t version = 0, update = 0, type = 0, counter = 0, count = 0;
    QString data;
    if (!r.readInt32(version) || version != kBlockVersion || !r.readInt32(update) || !r.readInt32(type)
        || !r.readString(data) || !r.readInt32(counter) || !r.readInt32(count))
        return E_VONK_IO_ERROR;
    // Every value takes at least one byte: a larger count cannot be right.
    if (count < 0 || count > r.remaining())
        return E_VONK_IO_ERROR;
    // The values are collected apart and def is filled after the last read, so a block that breaks
    // off midway leaves def unchanged.
    Lst<SpStr> values;
    for (std::int32_t i = 0; i < count; ++i) {
        QString value;
        if (!r.readString(value))
            return E_VONK_IO_ERROR;
        values.AddTail(SpStr(value));
    }
    def.mlUpdateCounter = update;
    def.mlType = type;
    def.moData = hs::leftCharacters(data, kMaxSerNoData);
    def.mlCounter = counter;
    def.moValues = values;
    return S_OK;
}

HRESULT ghBuildSerNoItem(const SerNoDef &def, ObjectFileItem *&item)
{
    item = nullptr;
    auto *made = new ObjectFileItem;
    made->AddRef();
    made->m_name = def.moName.moGetText();
    made->m_kind = kItemKindSerialNumber;
    if (!gbWriteSerNoBlock(def, made->m_data)) {
        // The reference taken above is given back here, as the caller gets a null item and could
        // not release it.
        made->Release();
        return E_VONK_IO_ERROR;
    }
    item = made;
    return S_OK;
}

// --- the vault -------------------------------------------------------------------

SerNoDlgCallbackDb::SerNoDlgCallbackDb(const SerNoDef &def, VaultInfo *vault) : SerNoDlgCallback(def), m_vault(vault) {}

SerNoDlgCallbackDb::~SerNoDlgCallbackDb() = default;

HRESULT SerNoDlgCallbackDb::mhGet(QString &name, long &type, QString &data, std::int64_t &counter, QStringList &addIns)
{
    auto *serials = areaOf<SpSerialNo>(m_vault.get());
    auto *addInArea = areaOf<SpAddIns>(m_vault.get());
    if (!serials || !addInArea)
        return E_VONK_DATABASE_ACCESS;
    if (m_def.mlID != 0) {
        // The history is noted before the definition is read. A save by another program between
        // the two calls then counts as a change, where the other order would miss it.
        m_stored.mvNote(m_vault->mpoGetSpMgr(1), querion::historykind::SerialNumber, m_def.mlID);
        const HRESULT hr = serials->mhGetSerNoDef(m_def);
        if (FAILED(hr))
            return hr;
    }
    name = m_def.moName.moGetText();
    m_loadedName = name;
    type = m_def.mlType;
    data = type == sntList ? gvJoinValues(m_def) : m_def.moData.moGetText();
    counter = m_def.mlCounter;
    Lst<AddInData *> list;
    // The outputs are filled by now, but a failed add-in query still fails the whole load.
    // Whatever the list holds is freed either way.
    const HRESULT hr = addInArea->mhGetAddIns(list, 0);
    for (AddInData *a : list) {
        addIns << a->moName.moGetText();
        delete a;
    }
    return hr;
}

HRESULT SerNoDlgCallbackDb::mhSave(const QString &name, long type, const QString &data,
                                   std::optional<std::int64_t> counter)
{
    // A definition with id 0 is not stored yet, so there is nothing to overwrite and no question.
    // The question uses the name as loaded, not the edited one.
    if (m_def.mlID != 0
        && !m_stored.mbConfirmSave(QStringLiteral("the serial number \"%1\"").arg(m_loadedName), nullptr))
        return hs::kStoredChangeDeclined;
    gvFillSerNoDef(m_def, name, type, data, true);
    // The flag marks the counter as changed by the user; without a new counter m_def keeps the one
    // it had.
    m_def.mlUpdateCounter = counter ? 1 : 0;
    if (counter)
        m_def.mlCounter = *counter;
    auto *serials = areaOf<SpSerialNo>(m_vault.get());
    if (!serials)
        return E_VONK_DATABASE_ACCESS;
    const HRESULT hr = serials->mhUpdateSerNoDef(m_def, long(m_vault->m_userId), false, SpStr());
    if (SUCCEEDED(hr))
        m_stored.mvTakeOwnSave();
    return hr;
}

bool SerNoDlgCallbackDb::mbConvertFileToList(QWidget *parent, const QString &name, QString &data, std::int64_t counter)
{
    if (!m_vault)
        return false;
    QStringList values;
    ComPtr<IVonkPrivateLogin> login;
    HRESULT hr = CoCreateInstance(vonk::CLSID_VonkVault, nullptr, CLSCTX_ALL, IVonkPrivateLogin::iid, login.putVoid());
    if (SUCCEEDED(hr) && !login)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = login->Login(BStr(vonk::privateLoginAccessString()), BStr(m_vault->m_userName),
                          BStr(m_vault->m_userPassword), BStr(m_vault->m_vaultName));
    ComPtr<IVonkSerialNumbers> serials;
    if (SUCCEEDED(hr))
        hr = login->QueryInterface(IVonkSerialNumbers::iid, serials.putVoid());
    // On entry data is the file's path as the generator stores it; it is replaced by the list text
    // once the save has succeeded.
    if (SUCCEEDED(hr))
        hr = serials->GetFileValues(BStr(data), &values);
    if (SUCCEEDED(hr)) {
        // Every value ends with a line break, the last one too: the stored
        // list then ends with an empty value.
        QString text;
        for (const QString &v : std::as_const(values))
            text += v + QStringLiteral("\r\n");
        // Values "A1" and "A2" give "A1\r\nA2\r\n", stored as "A1", "A2" and an empty value.
        // gvJoinValues turns these back into the same text, so data matches a later load. A
        // counter of 5 is stored as 6.
        hr = mhSave(name, sntList, text, counter + 1);
        if (SUCCEEDED(hr))
            data = text;
    }
    if (FAILED(hr)) {
        if (hr != E_VONK_CANCELLED_BY_USER && hr != hs::kStoredChangeDeclined)
            defs::showError(hr, parent);
        return false;
    }
    return true;
}

// --- an export file --------------------------------------------------------------

SerNoDlgCallbackFile::SerNoDlgCallbackFile(const SerNoDef &def, ExportFileDocument *doc)
    : SerNoDlgCallback(def)
    , m_doc(doc)
{
    if (m_doc)
        m_doc->AddRef();
}

SerNoDlgCallbackFile::~SerNoDlgCallbackFile()
{
    if (m_doc)
        m_doc->Release();
}

HRESULT SerNoDlgCallbackFile::mhGet(QString &name, long &type, QString &data, std::int64_t &counter,
                                    QStringList &addIns)
{
    name = m_def.moName.moGetText();
    type = m_def.mlType;
    data = type == sntList ? gvJoinValues(m_def) : m_def.moData.moGetText();
    counter = m_def.mlCounter;
    // Without a vault there is no list of add-ins to offer, so the generator's own is the one
    // choice.
    if (type == sntAddIn)
        addIns << m_def.moData.moGetText();
    return S_OK;
}

HRESULT SerNoDlgCallbackFile::mhSave(const QString &name, long type, const QString &data,
                                     std::optional<std::int64_t> counter)
{
    const SerNoDef kept = m_def;
    gvFillSerNoDef(m_def, name, type, data, false);
    if (counter)
        m_def.mlCounter = *counter;
    ObjectFileItem *item = nullptr;
    HRESULT hr = ghBuildSerNoItem(m_def, item);
    if (SUCCEEDED(hr)) {
        // A null document ends in E_POINTER, which also keeps the rename step below from using
        // m_doc.
        hr = m_doc ? m_doc->mhAddItem(item, nullptr) : E_POINTER;
        item->Release();
    }
    // The new item is added before the old one is removed, so a failed add leaves the old item in
    // the file. The names are compared after the cut to 50 characters: an edit beyond that is no
    // rename.
    if (SUCCEEDED(hr) && m_def.moName.moGetText() != kept.moName.moGetText()) {
        const HRESULT removed = m_doc->mhRemoveItem(kept.moName.moGetText(), kItemKindSerialNumber);
        if (FAILED(removed))
            hr = removed;
    }
    if (FAILED(hr)) {
        m_def = kept;
        return hr;
    }
    return S_OK;
}

} // namespace relicbox
