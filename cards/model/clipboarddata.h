#pragma once
// The card editor's clipboard payload ("QmrFormwright"): a set of controls
// with all their properties, children and control logic, and the bounded
// byte stream it travels in. Control logic leaves the program with variable
// names and types and is resolved against the logged-in vault on the way
// back (VarSrc, gbResolveVariableIDs).
//
// Payload: WORD 256, then a control list: uint32 count and per control its
// fields in a fixed order, the length and bytes of its control logic in
// archive form, and its children as a control list. Every read checks the
// block's end before it copies or allocates; a short or malformed block fails
// the paste without reading past the block.

#include "cards/model/ctrllogic.h"

#include "platform/gditypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class CardCtrl;
class CFormwrightDoc;
class VarLib;

// Variable references of control logic through the variable library.
class VarSrc : public CtrlLogicVariableSrc
{
public:
    VarSrc(VarLib &lib, VarIDList *pending) : m_lib(lib), m_pending(pending) {}
    bool mbGetVariableID(const QString &name, std::int32_t type, std::int32_t &id) override;
    bool mbGetVariableName(std::int32_t id, QString &name, std::int32_t &type) override;
    void mvAddUnresolved(const RefPtr<VarID> &ref) override;

private:
    VarLib &m_lib;
    VarIDList *m_pending;
};

// Resolves the pending references (emptying the list). The names that stay
// unknown are shown in one message, "Failed to load the following
// variables", and the result is false.
bool gbResolveVariableIDs(VarIDList &pending, VarLib &lib);

class ClipboardData
{
public:
    enum ClipboardDataException { ReadOverrun = 0, WriteOverrun = 1 };
    enum class Mode { Measure, Write, Read };

    // Measuring: counts the bytes writes would take.
    ClipboardData();
    // Writing into a block of `capacity` bytes.
    ClipboardData(unsigned char *block, std::size_t capacity);
    // Reading a block.
    ClipboardData(const unsigned char *block, std::size_t size);

    Mode meMode() const { return m_mode; }
    // Measuring: the running count; else the block's size.
    std::size_t miSize() const { return m_size; }
    std::size_t miPosition() const { return m_pos; }

    void mvWriteByte(std::uint8_t v) { mvWriteRaw(&v, 1); }
    void mvWriteWord(std::uint16_t v);
    void mvWriteInt(std::int32_t v);
    void mvWriteUInt(std::uint32_t v) { mvWriteInt(std::int32_t(v)); }
    void mvWriteDouble(double v);
    void mvWriteString(const QString &text);
    void mvWriteRaw(const void *data, std::size_t size);

    std::uint8_t mbyReadByte();
    std::uint16_t mwReadWord();
    std::int32_t miReadInt();
    std::uint32_t muReadUInt() { return std::uint32_t(miReadInt()); }
    double mdReadDouble();
    QString moReadString();
    void mvReadRaw(void *out, std::size_t size);
    // Throws ReadOverrun unless `size` bytes remain.
    void mvNeed(std::size_t size) const;

private:
    Mode m_mode;
    unsigned char *m_out = nullptr;
    const unsigned char *m_in = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
};

class ClipboardObject
{
public:
    virtual ~ClipboardObject() = default;
    virtual bool mbRead(ClipboardData &data, std::size_t size) = 0;
    virtual bool mbWrite(ClipboardData &data) = 0;
};

class FormwrightClipboardData : public ClipboardObject
{
public:
    // `controls` are copied from, or filled when pasting (the caller owns
    // them either way); pasted controls belong to `doc`.
    FormwrightClipboardData(std::vector<CardCtrl *> &controls, CFormwrightDoc *doc, VarLib &lib);

    bool mbRead(ClipboardData &data, std::size_t size) override;
    bool mbWrite(ClipboardData &data) override;

    // The whole payload, measured and then written at its exact size; an
    // empty array when the copy fails.
    QByteArray moCopy();
    // Pastes from bytes; false (with the controls read so far in the list)
    // when the payload is malformed or a variable stays unknown.
    bool mbPaste(const QByteArray &bytes);

private:
    bool mbWriteControls(ClipboardData &out, const std::vector<CardCtrl *> &controls, VarSrc &src);
    bool mbReadControls(std::vector<CardCtrl *> &controls, ClipboardData &in, VarSrc &src, int depth);

    std::vector<CardCtrl *> &m_controls;
    CFormwrightDoc *m_doc;
    VarLib &m_lib;
};
