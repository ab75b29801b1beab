#pragma once
// Column sets that travel outside a vault: ColumnSetEx is a ColumnSet with
// the definitions of the variables its variable columns refer to, and the
// storage blob (format version 3; versions 1 and 2 are read too) that card
// files carry. The blob goes through a ColumnFile stream that its user
// implements (the card editor's wraps its card file).
//
// Blob texts are a signed 32-bit count of UTF-16 units followed by exactly
// that many bytes of Windows-1252 text (cut or zero-filled). A text the code
// page cannot hold is written with '?' in place of what it cannot hold and
// the stream is told (ColumnFile::mvWarn). Every count and length read is
// checked against its limit and, when the stream knows it, against the bytes
// left, before anything is allocated.

#include "outside/querion/spcolumnrecords.h"
#include "outside/querion/spvarrecords.h"
#include "platform/hresult.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The byte stream a blob is written to and read from.
class ColumnFile
{
public:
    virtual ~ColumnFile() = default;
    // Fills the buffer with exactly `count` bytes; a failure code when fewer
    // are available.
    virtual HRESULT mhRead(void *buffer, std::uint32_t count) = 0;
    virtual HRESULT mhWrite(const void *buffer, std::uint32_t count) = 0;
    // The definition of the vault variable with that id; a failure code when
    // there is none.
    virtual HRESULT mhGetVariable(std::int32_t id, VarDefData &def) = 0;
    // The bytes that remain to be read, or -1 when the stream cannot tell.
    virtual qint64 mlBytesLeft() const { return -1; }
    // A text was written with characters the code page cannot hold.
    virtual void mvWarn(const QString &message);
};

class SpMgr;

class ColumnSetEx : public ColumnSet
{
public:
    ColumnSetEx() = default;
    // Deep copies: each set owns its own carried variables.
    ColumnSetEx(const ColumnSetEx &other);
    ColumnSetEx &operator=(const ColumnSetEx &other);
    ~ColumnSetEx() override;

    // Takes a variable definition read from a blob: the first carried
    // variable of the same name (case-sensitive) gives its id, else a new
    // carried variable is made from it. `def`'s id becomes the carried one's.
    void mvStoreVar(VarDefData &def);

    int miGetVarCount() const { return int(m_vars.size()); }
    const VarDefData *mpoGetVar(int index) const { return m_vars.at(std::size_t(index)); }
    // The carried variable with that (temporary) id, or null.
    const VarDefData *mpoFindVar(std::int32_t id) const;

    // Stores the set in the vault as user `uid`: each carried variable is
    // looked up by name and created when the vault has none of that name, its
    // temporary id is replaced by the vault's in the variable and in the
    // columns, then the set is written and its id read back by name. S_OK or
    // the data layer's first failure, unchanged (variables created before a
    // failure stay in the vault).
    HRESULT mhCreate(SpMgr *mgr, long uid);

    // Set once the set was read from a file rather than from the vault.
    bool mbFromFile = false;

protected:
    // A new carried variable with the next temporary id -(count+1).
    VarDefData *mpoAllocVar();
    // Every column of the first list that holds `temporary` gets `real`.
    void mvSetRealVariableID(std::int32_t temporary, std::int32_t real);

private:
    void mvFreeVars();
    std::vector<VarDefData *> m_vars; // owned
};

// The blob's current version.
inline constexpr std::int32_t kColumnSetBlobVersion = 3;

// Reads one blob into a set whose column lists are empty. S_OK, the stream's
// failure, or E_FAIL for a bad version, a bad length or a bad count; a set
// partly filled by a failed read keeps what was read.
HRESULT ghLoadColumnSet(ColumnFile &file, ColumnSetEx &set);
// Writes one blob (version 3). Columns that are not variable columns get the
// variable id 0 in the record. A variable column's definition comes from the
// set's carried variables for a temporary id, else from the stream.
HRESULT ghWriteColumnSet(ColumnFile &file, ColumnSetEx &set);

// A ColumnFile over a byte array (tests, and callers that hold a blob).
class ColumnBufferFile : public ColumnFile
{
public:
    ColumnBufferFile() = default;
    explicit ColumnBufferFile(const QByteArray &bytes) : m_bytes(bytes) {}
    HRESULT mhRead(void *buffer, std::uint32_t count) override;
    HRESULT mhWrite(const void *buffer, std::uint32_t count) override;
    HRESULT mhGetVariable(std::int32_t id, VarDefData &def) override;
    qint64 mlBytesLeft() const override { return m_bytes.size() - m_pos; }
    void mvWarn(const QString &message) override { moWarnings.append(message); }

    const QByteArray &moBytes() const { return m_bytes; }
    // Definitions mhGetVariable answers (owned by the caller).
    std::vector<const VarDefData *> moVariables;
    QStringList moWarnings;

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};
