/*
 * Supplies the record type table of the vault client library and the text scrambling used for
 * passwords. The table gives the marshalled records their ids and field layouts, and it has to be
 * registered before code such as apiRecord can look a type up by its id. Scrambling puts a fixed
 * prefix of ten characters before the text and combines the whole with a repeating key;
 * unscrambling applies the same key again and cuts the prefix off. Both directions clear their
 * plain working copy through wipe before they return.
 */
#include "webconnection/records.h"

#include "webconnection/wireconst.h"

#include "platform/comvalue.h"

#include <mutex>

namespace hs::lathewire {

// An entry consists of a name, an id and the list of fields. A field that holds records says only
// that it is an array of records, not of which type, so AddProcessOut and AddProcessOutOld have
// equal field lists although their default values differ. The ids need care when copied: those of
// Object and AttribData differ only in two digits of the last group, DD against FF.
void registerVelmoraApiRecords()
{
    // The flag makes repeated and simultaneous calls harmless: one caller registers, and the
    // others wait until it is done. If the registration throws, the flag stays unset and the next
    // call tries again.
    static std::once_flag once;
    // Reordering, inserting or removing a field changes how the record travels, so a changed
    // layout gets an entry of its own with a new id. The OldAddEndIn types show this: the first
    // has no thumbnail stream, and none of the three has the document flag of AddEndIn.
    std::call_once(once, [] {
        // Field order is the declaration order, which is the wire order.
        const std::vector<hs::com::RecordTypeDef> table = {
            {"LocalItem",
             Guid::literal("{D4602CCE-C932-4F36-92A7-FE2A5F7AC34E}"),
             {{"moFilename", VARTYPE(VT_BSTR)}, {"moLastWriteTime", VARTYPE(VT_DATE)}}},
            {"Object",
             Guid::literal("{423D7C8D-1C13-488C-B7FE-E1DDBF1CE1C8}"),
             {{"meObjectType", VARTYPE(VT_I4)},
              {"mlObjectID", VARTYPE(VT_I4)},
              {"moFilename", VARTYPE(VT_BSTR)},
              {"moLockedBy", VARTYPE(VT_BSTR)},
              {"mulSize", VARTYPE(VT_UI4)},
              {"moState", VARTYPE(VT_BSTR)},
              {"moModified", VARTYPE(VT_DATE)},
              {"moDomain", VARTYPE(VT_BSTR)},
              {"moPath", VARTYPE(VT_BSTR)},
              {"mlVersion", VARTYPE(VT_I4)},
              {"mlShared", VARTYPE(VT_I4)},
              {"mlUserID", VARTYPE(VT_I4)},
              {"mbLink", VARTYPE(VT_BOOL)},
              {"moDocType", VARTYPE(VT_BSTR)},
              {"moViewID", VARTYPE(VT_BSTR)},
              {"mlLocalVersion", VARTYPE(VT_I4)},
              {"mbIsLocalOverwrittenVersionOutOfDate", VARTYPE(VT_BOOL)},
              {"mbIsBranched", VARTYPE(VT_BOOL)},
              {"mbIsBranchTargetFile", VARTYPE(VT_BOOL)},
              {"mpoValues", VARTYPE(VT_ARRAY | VT_BSTR)}}},
            {"VersionInfo",
             Guid::literal("{E02399A2-3EFD-4BF4-BF70-8E8C78429A69}"),
             {{"mulType", VARTYPE(VT_UI4)},
              {"mlVersion", VARTYPE(VT_I4)},
              {"moText", VARTYPE(VT_BSTR)},
              {"mbEnabled", VARTYPE(VT_BOOL)}}},
            {"UniqueDocument",
             Guid::literal("{5785EAFC-B74E-479C-A664-46D1EBB6BFEC}"),
             {{"mlDocumentID", VARTYPE(VT_I4)},
              {"mlParentProjectID", VARTYPE(VT_I4)},
              {"mlVersion", VARTYPE(VT_I4)},
              {"mlObjectTypeID", VARTYPE(VT_I4)}}},
            {"AddBeginIn",
             Guid::literal("{26D244FA-1361-40CB-83FA-BE63DB4616A7}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"mlSrcDocID", VARTYPE(VT_I4)},
              {"mlSrcProjID", VARTYPE(VT_I4)},
              {"moSrcFileDate", VARTYPE(VT_VARIANT)},
              {"moDstName", VARTYPE(VT_BSTR)},
              {"mdwInFlags", VARTYPE(VT_UI4)}}},
            {"AddBeginOut",
             Guid::literal("{8BA4134D-3357-4D4F-B6BD-9F67A41645AD}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"moDstName", VARTYPE(VT_BSTR)},
              {"mdwStatusFlags", VARTYPE(VT_UI4)},
              {"mlDocumentID", VARTYPE(VT_I4)},
              {"mlExtensionID", VARTYPE(VT_I4)}}},
            {"AttributeDef",
             Guid::literal("{CB9836B3-08C9-4912-883C-1EAC744A1E71}"),
             {{"mlExtensionID", VARTYPE(VT_I4)},
              {"mlVariableID", VARTYPE(VT_I4)},
              {"moAttribName", VARTYPE(VT_BSTR)},
              {"moBlockName", VARTYPE(VT_BSTR)}}},
            {"AddProcessIn",
             Guid::literal("{1FA4C7C2-991B-4F73-8DE7-30D70B8F0C9C}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"mpoConfigs", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mpoAttributes", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"FileConfiguration",
             Guid::literal("{161A101B-EE4F-474B-BC17-3215C3DD5345}"),
             {{"mlCfgID", VARTYPE(VT_I8)}, {"mbsConfigName", VARTYPE(VT_BSTR)}}},
            {"AttribData",
             Guid::literal("{423D7C8D-1C13-488C-B7FE-E1FFBF1CE1C8}"),
             {{"mlVariableID", VARTYPE(VT_I4)}, {"mlConfigIndex", VARTYPE(VT_I4)}, {"moValue", VARTYPE(VT_VARIANT)}}},
            {"AddProcessOut",
             Guid::literal("{BEA3BB57-F54B-4086-8530-B485790D6099}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"mpoUniqueErrors", VARTYPE(VT_ARRAY | VT_I4)},
              {"mpoDefaultValues", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"AddProcessOutOld",
             Guid::literal("{246A1F2D-ACD5-4CF9-820F-726B7D58A3CC}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"mpoUniqueErrors", VARTYPE(VT_ARRAY | VT_I4)},
              {"mpoDefaultValues", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"DefaultValue",
             Guid::literal("{78093660-45CA-44C9-93BA-221860FA6D08}"),
             {{"mlVariableID", VARTYPE(VT_I4)},
              {"mlSerialNumberID", VARTYPE(VT_I4)},
              {"mlCardID", VARTYPE(VT_I4)},
              {"mlControlID", VARTYPE(VT_I4)},
              {"mbWritesAllCfgs", VARTYPE(VT_BOOL)},
              {"moValues", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mlSerialType", VARTYPE(VT_I4)},
              {"moSerialData", VARTYPE(VT_BSTR)}}},
            {"DefaultValueOld",
             Guid::literal("{D3403DFA-924E-47F7-95FF-9FD701E334E4}"),
             {{"mlVariableID", VARTYPE(VT_I4)},
              {"mlSerialNumberID", VARTYPE(VT_I4)},
              {"mlCardID", VARTYPE(VT_I4)},
              {"mlControlID", VARTYPE(VT_I4)},
              {"moValue", VARTYPE(VT_BSTR)},
              {"mlSerialType", VARTYPE(VT_I4)},
              {"moSerialData", VARTYPE(VT_BSTR)}}},
            {"DefaultValueValue",
             Guid::literal("{84551B39-B057-4C9B-A410-184C45A29B99}"),
             {{"mbsConfig", VARTYPE(VT_BSTR)}, {"mbsValue", VARTYPE(VT_BSTR)}}},
            {"SerialNumberRange",
             Guid::literal("{D5BCB95C-6998-4E39-BB39-F69E4C1D6C15}"),
             {{"mlSerialNumberID", VARTYPE(VT_I4)}, {"mlStart", VARTYPE(VT_I4)}, {"mlCount", VARTYPE(VT_I4)}}},
            {"SerialNumberListValue",
             Guid::literal("{085098AA-8036-4152-A16D-A17D0798B76E}"),
             {{"mlSerialNumberID", VARTYPE(VT_I4)}, {"mlCounter", VARTYPE(VT_I4)}, {"mbsValue", VARTYPE(VT_BSTR)}}},
            {"AddEndIn",
             Guid::literal("{FD3CB8C8-D36C-40DD-BEC9-D97C0FCEBFC8}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"moDstFileDate", VARTYPE(VT_DATE)},
              {"mlDstFileSize", VARTYPE(VT_UI4)},
              {"moProjectName", VARTYPE(VT_BSTR)},
              {"mpoFile", VARTYPE(VT_UNKNOWN)},
              {"mpoThumbStream", VARTYPE(VT_UNKNOWN)},
              {"mpoSerials", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mpoDefValues", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mlDocumentFlag", VARTYPE(VT_I4)}}},
            {"OldAddEndIn",
             Guid::literal("{8E8D87CE-3723-4F03-8DBE-8C338A405D22}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"moDstFileDate", VARTYPE(VT_DATE)},
              {"mlDstFileSize", VARTYPE(VT_UI4)},
              {"moProjectName", VARTYPE(VT_BSTR)},
              {"mpoFile", VARTYPE(VT_UNKNOWN)},
              {"mpoSerials", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mpoDefValues", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"OldAddEndIn2",
             Guid::literal("{D288302D-915C-4A16-89CC-ADB7D1525436}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"moDstFileDate", VARTYPE(VT_DATE)},
              {"mlDstFileSize", VARTYPE(VT_UI4)},
              {"moProjectName", VARTYPE(VT_BSTR)},
              {"mpoFile", VARTYPE(VT_UNKNOWN)},
              {"mpoThumbStream", VARTYPE(VT_UNKNOWN)},
              {"mpoSerials", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mpoDefValues", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"OldAddEndIn3",
             Guid::literal("{16A3388B-91BB-4FF6-95E4-F15FBDBA9173}"),
             {{"mlItemID", VARTYPE(VT_I4)},
              {"moDstFileDate", VARTYPE(VT_DATE)},
              {"mlDstFileSize", VARTYPE(VT_UI4)},
              {"moProjectName", VARTYPE(VT_BSTR)},
              {"mpoFile", VARTYPE(VT_UNKNOWN)},
              {"mpoThumbStream", VARTYPE(VT_UNKNOWN)},
              {"mpoSerials", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mpoDefValues", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"AddFoldersIn",
             Guid::literal("{DCF57BEC-F25D-4A3B-81F6-ECA852F7854F}"),
             {{"mlItemID", VARTYPE(VT_I4)}, {"mlSrcProjID", VARTYPE(VT_I4)}, {"bsName", VARTYPE(VT_BSTR)}}},
            {"AddFoldersOut",
             Guid::literal("{1C56EBF2-8AC5-486E-B792-AB6171092265}"),
             {{"mlItemID", VARTYPE(VT_I4)}, {"mlDatabaseID", VARTYPE(VT_I4)}, {"mhRes", VARTYPE(VT_ERROR)}}},
            {"CardInfo",
             Guid::literal("{042417AF-ED95-4FDD-BE66-4DAB4A19AB37}"),
             {{"mlCardID", VARTYPE(VT_I4)},
              {"moCardName", VARTYPE(VT_BSTR)},
              {"mlSearchType", VARTYPE(VT_I4)},
              {"moDefVals", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"CardDefaultVal",
             Guid::literal("{E95A1302-A928-4C44-B91E-E0865D749305}"),
             {{"mlVarID", VARTYPE(VT_I4)}, {"moValue", VARTYPE(VT_BSTR)}}},
            {"LockObject",
             Guid::literal("{8B48BE10-70B1-43FF-AEDC-F6090FE35BC8}"),
             {{"mlDocumentID", VARTYPE(VT_I4)},
              {"mdwError", VARTYPE(VT_UI4)},
              {"mlVersion", VARTYPE(VT_I4)},
              {"moDate", VARTYPE(VT_DATE)},
              {"mulSize", VARTYPE(VT_UI4)},
              {"moUser", VARTYPE(VT_BSTR)},
              {"mlLockProjID", VARTYPE(VT_I4)},
              {"moLockPath", VARTYPE(VT_BSTR)},
              {"moLockDomain", VARTYPE(VT_BSTR)}}},
            {"DeleteItem",
             Guid::literal("{C0432F82-7ECD-4015-9882-435E0A12BDAD}"),
             {{"mlProjectID", VARTYPE(VT_I4)},
              {"mlDocumentID", VARTYPE(VT_I4)},
              {"mlObjectType", VARTYPE(VT_I4)},
              {"mlSharedCount", VARTYPE(VT_I4)},
              {"mdwFlags", VARTYPE(VT_UI4)}}},
            {"DeleteOut",
             Guid::literal("{CC325D9A-1BF9-48F8-8019-3141D313672D}"),
             {{"moErrors", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"moLockInfo", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"moParentMapping", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"moDocuments", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"moProjects", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"LockInfo",
             Guid::literal("{38E2F550-00BB-4D83-8F45-984C378E13C3}"),
             {{"mlDocumentID", VARTYPE(VT_I4)},
              {"mlUserID", VARTYPE(VT_I4)},
              {"moLockDomain", VARTYPE(VT_BSTR)},
              {"moUsername", VARTYPE(VT_BSTR)},
              {"moLockViewID", VARTYPE(VT_BSTR)}}},
            {"Parent",
             Guid::literal("{DE883753-F94A-47F3-BD52-85A32C0C21E4}"),
             {{"mlDocumentID", VARTYPE(VT_I4)},
              {"mlVersion", VARTYPE(VT_I4)},
              {"mlChildDocumentID", VARTYPE(VT_I4)},
              {"mlChildProjectID", VARTYPE(VT_I4)},
              {"mlChildVersion", VARTYPE(VT_I4)}}},
            {"DocumentData",
             Guid::literal("{CC866F05-7EEC-465F-8230-0EBFFA09D541}"),
             {{"mlDocumentID", VARTYPE(VT_I4)}, {"moFilename", VARTYPE(VT_BSTR)}}},
            {"ProjectData",
             Guid::literal("{3BFE55E7-2CF8-4BA6-8CBE-B44565B1A47F}"),
             {{"mlProjectID", VARTYPE(VT_I4)}, {"moPath", VARTYPE(VT_BSTR)}}},
            {"ExistsDocumentIn",
             Guid::literal("{02237C84-585E-4041-81D6-E1CDC8F00C96}"),
             {{"mlID", VARTYPE(VT_I4)}, {"moPath", VARTYPE(VT_BSTR)}, {"moName", VARTYPE(VT_BSTR)}}},
            {"ExistsDocumentOut",
             Guid::literal("{97220722-52AC-4485-8EB1-0FC5F1323AEC}"),
             {{"mlID", VARTYPE(VT_I4)}, {"mlDocumentID", VARTYPE(VT_I4)}, {"mlProjectID", VARTYPE(VT_I4)}}},
            {"SearchCriterion",
             Guid::literal("{1E7FC74A-0A14-4052-9F08-B56C4A9F1BD7}"),
             {{"mlVariableID", VARTYPE(VT_I4)},
              {"moVariableName", VARTYPE(VT_BSTR)},
              {"meVariableType", VARTYPE(VT_I4)},
              {"moValue", VARTYPE(VT_VARIANT)}}},
            {"SearchObject",
             Guid::literal("{D11E89A2-5C30-45F6-B400-EC018B25283B}"),
             {{"meObjectType", VARTYPE(VT_I4)},
              {"mlObjectID", VARTYPE(VT_I4)},
              {"mlParentProjectID", VARTYPE(VT_I4)},
              {"moName", VARTYPE(VT_BSTR)},
              {"moLockedBy", VARTYPE(VT_BSTR)},
              {"mulSize", VARTYPE(VT_UI4)},
              {"moState", VARTYPE(VT_BSTR)},
              {"moModified", VARTYPE(VT_DATE)},
              {"moDomain", VARTYPE(VT_BSTR)},
              {"moPath", VARTYPE(VT_BSTR)},
              {"mlVersion", VARTYPE(VT_I4)},
              {"mlShared", VARTYPE(VT_I4)},
              {"mlUserID", VARTYPE(VT_I4)},
              {"mbLink", VARTYPE(VT_BOOL)},
              {"moDocType", VARTYPE(VT_BSTR)},
              {"moViewID", VARTYPE(VT_BSTR)}}},
        };
        // The library id and the version 1, 0 must equal those apiRecord asks with. The table is a
        // local of this function, so whatever is needed after the call has to be copied during it.
        hs::com::registerRecordTypes(kVelmoraApiLibrary, 1, 0, table);
    });
}

namespace {

// Applying the function twice with the same key returns the original text, which is why both
// directions share it. With a key value of 0x13, for example, 0x41 becomes 0x52, and 0x52 becomes
// 0x41 again. The length does not change, and an empty text stays empty.
QString xorWithKey(const QString &text)
{
    // The copy shares its data with the argument until the first character is written; then it
    // gets a buffer of its own, and the argument stays as it was.
    QString out = text;
    // The length is taken from the array type, so kScrambleKey must be visible here as an array.
    // With a pointer the division would give a wrong length.
    constexpr size_t keyLength = sizeof(kScrambleKey) / sizeof(kScrambleKey[0]);
    // The key starts over when the text is longer than it is. The mask keeps the low 16 bits, the
    // width of a QString character. A character equal to its key value becomes 0, so the result
    // has to be handled by its length and not as a text that ends at the first zero.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = QChar(char16_t(out[i].unicode() ^ (kScrambleKey[size_t(i) % keyLength] & 0xFFFF)));
    return out;
}

} // namespace

QString scramblePassword(const QString &password)
{
    // Exactly ten units are read, so the prefix array needs no terminator but must hold at least
    // ten. The result is ten characters longer than the password: 8 become 18, and an empty
    // password still gives 10.
    QString text = QString::fromUtf16(kScramblePrefix, 10) + password;
    QString out = xorWithKey(text);
    // The joined text contains the password in plain form. It is never empty because of the
    // prefix, so xorWithKey has made its own buffer by now and no longer shares this one, which
    // lets wipe overwrite it.
    wipe(text);
    return out;
}

QString unscramblePassword(const QString &scrambled)
{
    // The key has to run over the whole text, prefix included, because the position of a character
    // decides which key value belongs to it. Cutting the ten characters off first would shift the
    // key.
    QString plain = xorWithKey(scrambled);
    // The prefix is removed by its length alone and its content is not compared. A text of 18
    // characters gives the last 8; one of ten or fewer gives an empty string, so an empty password
    // and a text that is too short look the same to the caller.
    QString out = plain.size() > 10 ? plain.mid(10) : QString();
    // The part taken by mid has its own buffer, so overwriting the plain text does not touch the
    // result.
    wipe(plain);
    return out;
}

void wipe(QString &text)
{
    // Only a text whose data no other copy shares can be overwritten here.
    if (!text.isEmpty() && text.isDetached())
        text.fill(QChar(0));
    // The text is emptied in either case, but only after the overwriting, because clearing first
    // would give up the buffer with its contents. Where the data is shared, this drops just the
    // caller's reference and the other holders keep the text.
    text.clear();
}

} // namespace hs::lathewire
