#pragma once
// A reference-counted wide string. Copies share one record (the text, a
// narrow Windows-1252 copy made on first request, and a flag that the
// buffer was handed out for direct writing) until one of them changes;
// every change first gives the object a record of its own. A text whose
// buffer was handed out is never shared: copies of it copy the text, since
// its owner may still write through the buffer.
//
// While a buffer is out, the text ends at its first zero character, as a
// zero-terminated buffer would; the pointer stays valid until the next
// change of the object.
//
// The reference count is atomic, so copies may live on different threads;
// the narrow copy is made without a lock, so threads sharing a record must
// not ask for it at the same time.

#include "platform/hresult.h"
#include "platform/text.h"

#include <QString>

#include <atomic>
#include <cstdint>

struct Guid;

class WStr
{
public:
    // The longest text mvFormat produces.
    static constexpr qsizetype kMaxFormatted = 1023;
    // The largest buffer mpGetBuffer hands out, in characters.
    static constexpr qsizetype kMaxBuffer = 256 * 1024 * 1024;

    WStr();
    WStr(const QString &text);
    // At most `count` characters of `text` (all when count is negative).
    WStr(const char16_t *text, qsizetype count = -1);
    // An 8-bit text in the ANSI code page (Windows-1252); null gives "".
    explicit WStr(const char *ansi);
    // The registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    explicit WStr(const Guid &guid);
    WStr(const WStr &other);
    WStr(WStr &&other) noexcept;
    WStr &operator=(const WStr &other);
    WStr &operator=(WStr &&other) noexcept;
    virtual ~WStr();

    qsizetype miGetLength() const;
    bool isEmpty() const { return miGetLength() == 0; }
    QString toQString() const;

    // Locale-aware comparison (<0, 0, >0) as the system's collation orders.
    int miCompare(const WStr &other) const;
    friend bool operator==(const WStr &a, const WStr &b) { return a.miCompare(b) == 0; }
    friend bool operator!=(const WStr &a, const WStr &b) { return a.miCompare(b) != 0; }
    friend bool operator<(const WStr &a, const WStr &b) { return a.miCompare(b) < 0; }
    friend bool operator<=(const WStr &a, const WStr &b) { return a.miCompare(b) <= 0; }
    friend bool operator>(const WStr &a, const WStr &b) { return a.miCompare(b) > 0; }
    friend bool operator>=(const WStr &a, const WStr &b) { return a.miCompare(b) >= 0; }

    WStr &mvAppend(const QString &text);
    WStr &mvAppend(const char *ansi);
    WStr &operator+=(const QString &text) { return mvAppend(text); }
    WStr &operator+=(const WStr &text) { return mvAppend(text.toQString()); }

    // Parts of the text, clamped to it; a start beyond the end (or a
    // negative count) gives an empty text.
    WStr moLeft(qsizetype count) const;
    WStr moMid(qsizetype start, qsizetype count = -1) const;
    WStr moRight(qsizetype count) const;

    void mvMakeLower();
    void mvMakeUpper();

    // printf-style formatting (hs::format rules) into at most
    // kMaxFormatted characters; the text is replaced.
    template <typename... Args> void mvFormat(const QString &format, const Args &...args)
    {
        mvSetFormatted(hs::format(format, args...));
    }

    // The Windows-1252 copy of the text, zero-terminated, made on the first
    // request and kept with the shared record; characters outside the code
    // page become '?'. Valid until the object changes or goes.
    const char *mpcGetNarrow() const;

    // Sets one character; false (and nothing changed) outside the text.
    bool mbSetAt(qsizetype index, char16_t ch);
    // A writable, zero-terminated buffer of at least `minChars` characters
    // plus the terminator; the text is kept at its start and the rest is
    // zeros. The record becomes this object's own and is marked as handed
    // out. Null, with the text unchanged, when the size cannot be met.
    char16_t *mpGetBuffer(qsizetype minChars);
    bool isBufferHandedOut() const;

    // The GUID the text spells in its registry form. S_OK, or E_INVALIDARG
    // (out unchanged) when the text is not one.
    HRESULT mhToGuid(Guid &out) const;

private:
    struct Record
    {
        std::atomic<int> refs {1};
        QString text;
        QByteArray narrow; // with its terminator; empty until requested
        bool narrowValid = false;
        bool handedOut = false;
    };

    static Record *newRecord(QString text);
    static void release(Record *record);
    static Record *share(Record *record);
    // The text as it stands (up to the first zero while a buffer is out).
    QString current() const;
    // Gives this object a record of its own holding the current text and
    // drops the narrow copy; the caller then changes the text.
    QString &mutableText();
    void mvSetFormatted(const QString &text);

    Record *m_record;
};
