#pragma once
// SpStr: the data layer's text. Wide text (UTF-16) held in a QString; built
// from wide text, from narrow Windows-1252 text, or by copy.

#include <QByteArray>
#include <QString>

class SpStr
{
public:
    SpStr() = default;
    SpStr(const QString &text) : m_text(text) {} // NOLINT: implicit like the wide text it wraps
    SpStr(const char16_t *text) : m_text(text ? QString::fromUtf16(text) : QString()) {} // NOLINT
    explicit SpStr(const char *narrow); // Windows-1252
    SpStr(const SpStr &) = default;
    SpStr(SpStr &&) noexcept = default;
    SpStr &operator=(const SpStr &) = default;
    SpStr &operator=(SpStr &&) noexcept = default;
    SpStr &operator=(const QString &text)
    {
        m_text = text;
        return *this;
    }
    SpStr &operator=(const char16_t *text)
    {
        m_text = text ? QString::fromUtf16(text) : QString();
        return *this;
    }

    bool operator==(const SpStr &o) const { return m_text == o.m_text; }
    bool operator!=(const SpStr &o) const { return m_text != o.m_text; }
    bool operator==(const QString &o) const { return m_text == o; }

    SpStr &operator+=(const SpStr &o)
    {
        m_text += o.m_text;
        return *this;
    }
    SpStr &operator+=(const QString &o)
    {
        m_text += o;
        return *this;
    }

    // Read as wide text; the pointer stays valid until the text changes.
    const char16_t *c_str() const { return reinterpret_cast<const char16_t *>(m_text.utf16()); }
    const QString &moGetText() const { return m_text; }
    operator const QString &() const { return m_text; } // NOLINT
    int GetLength() const { return int(m_text.size()); }
    bool IsEmpty() const { return m_text.isEmpty(); }

    // The narrow (Windows-1252) form; characters outside it become "?".
    QByteArray moGetNarrow() const;

private:
    QString m_text;
};
