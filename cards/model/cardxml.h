#pragma once
// CardXmlFile: a whole card as an XML document (".crdx"): the card's
// settings, file extensions and default values, every control with its
// properties (tab pages and combo-box rows as child elements, control logic
// as hexadecimal), and, once each, the fonts, card lists and images the
// controls use. It is the XML twin of the binary card file and is driven by
// the same sequence: open, header, controls (parents before children), close.
//
// The reader takes outside bytes: it refuses document type declarations and
// entity references (no DTD is ever processed), caps the size of the file,
// the depth of elements and the number of nodes, and replaces the caller's
// card only when the whole file was read.

#include "cards/model/carddoc.h"

#include "platform/hresult.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class SpMgr;

// A card list as the XML file carries it (never with its password).
struct CardXmlList
{
    std::int32_t mlID = 0;
    QString moName;
    std::int32_t mlType = 1; // 1 text, 2 from an SQL database, 3 text with alias
    QString moServer, moDatabase, moUser, moRegistryKey;
    std::int32_t mlRefreshKind = 0; // 1 on a registry key, else by timer
    std::int32_t mlTimer = 0;
    std::vector<std::pair<QString, QString>> moRows; // value, alias
    bool operator==(const CardXmlList &) const = default;
};

// Where the writer fetches the lists and images the controls use.
class CardXmlSource
{
public:
    virtual ~CardXmlSource() = default;
    virtual HRESULT mhGetList(std::int32_t id, CardXmlList &list) = 0;
    virtual HRESULT mhGetImage(const QString &name, QByteArray &bytes) = 0;
};

// Lists through the vault's data-access manager; images through a function
// of the caller (the archive server's file transfer).
class DbCardXmlSource : public CardXmlSource
{
public:
    using ImageFetch = HRESULT (*)(void *context, const QString &name, QByteArray &bytes);
    DbCardXmlSource(SpMgr *manager, ImageFetch images = nullptr, void *context = nullptr)
        : m_manager(manager)
        , m_images(images)
        , m_context(context)
    {}
    HRESULT mhGetList(std::int32_t id, CardXmlList &list) override;
    HRESULT mhGetImage(const QString &name, QByteArray &bytes) override;

private:
    SpMgr *m_manager;
    ImageFetch m_images;
    void *m_context;
};

// A default value of the card header by variable name.
struct CardXmlDefault
{
    QString moName;
    std::int32_t mlType = 0;
    QString moValue;
    bool operator==(const CardXmlDefault &) const = default;
};

struct XmlElement;

class CardXmlFile
{
public:
    // Limits of the reader.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    static constexpr int kMaxDepth = 128;
    static constexpr int kMaxNodes = 1000000;

    CardXmlFile();
    ~CardXmlFile();
    CardXmlFile(const CardXmlFile &) = delete;
    CardXmlFile &operator=(const CardXmlFile &) = delete;

    // Writing: the document is built in memory and stored at the path by
    // miClose only (a failed export leaves no file).
    bool mbOpenForWrite(const QString &path);
    // The source may be null: a control with a list or an image then fails.
    bool mbWriteCardHeader(const QSize &size, const CardNfoEx &info, const QStringList &extensions,
                           const std::vector<CardXmlDefault> &defaults, CardXmlSource *source);
    bool mbWriteControl(const CardCtrl &ctrl, std::uint32_t parentId, std::uint32_t &fileId);
    // Writing: stores the document (0, or -1 when it cannot). Reading: 0.
    int miClose();
    // The written document, for callers that keep it in memory.
    QByteArray moGetBytes() const;

    // Reading.
    bool mbOpenForRead(const QString &path);
    bool mbOpenBytes(const QByteArray &bytes);
    bool mbReadCardHeader(std::uint32_t &controlCount, QSize &size, CardNfoEx &info, QStringList &extensions,
                          std::vector<CardXmlDefault> &defaults);
    // The next control, depth first (a tab control before the controls of
    // its pages); false at the end or on a malformed control (then the
    // error is set). `pending` gathers control-logic variables the variable
    // library did not know.
    bool mbReadControl(CFormwrightDoc *doc, std::unique_ptr<CardCtrl> &ctrl, std::uint32_t &fileId,
                       std::uint32_t &parentId, std::int32_t &pageIndex, VarIDList *pending = nullptr);
    // The lists and images the file carries (after the header was read).
    std::vector<CardXmlList> moReadLists() const;
    std::map<QString, QByteArray> moReadImages() const;

    const QString &moGetError() const { return m_error; }
    HRESULT mhGetErrorCode() const { return m_code; }

private:
    struct State;
    bool mbFail(HRESULT code, const QString &why);
    std::unique_ptr<State> d;
    QString m_error;
    HRESULT m_code = S_OK;
};

// The whole document into an XML card file at `path` (written in one go).
bool gbWriteCardXml(CFormwrightDoc &doc, const QString &path, CardXmlSource *source, QString *error = nullptr);
// The same into memory.
bool gbWriteCardXmlBytes(CFormwrightDoc &doc, QByteArray &bytes, CardXmlSource *source, QString *error = nullptr);
// Reads an XML card into the document; the document is replaced only when
// the whole file was read. Default values are matched to variables by name
// through the variable library (those it does not know are dropped);
// `resolveVariables` resolves control-logic variables the same way and fails
// when one stays unknown.
bool gbReadCardXml(CFormwrightDoc &doc, const QByteArray &bytes, QString *error = nullptr,
                   bool resolveVariables = true);

// Text tags: "tag" and "tag_id" of a text that may carry an item id behind
// the separator U+00A4.
void gvSplitTag(const QString &text, QString &tag, QString &tagId);
QString gsJoinTag(const QString &tag, const QString &tagId);
// The font key of a font and colour (fonts with equal keys share an element).
QString gsFontKey(const LOGFONTW &font, COLORREF colour);
