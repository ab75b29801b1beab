/*
 * Carries a card between a document in memory and its XML form, with a small element tree standing
 * between the two. Writing grows the tree in a fixed order, opening first, then the header, then
 * the controls with parents before children, and turns it into text at the end. Reading parses the
 * text into the same kind of tree, and the header call also lists the controls and loads the fonts
 * that the control calls then draw on. Both directions share one state object whose mode decides
 * which calls are accepted. The three functions at the end run these calls in order, and the
 * reading one replaces the document's controls only after the whole file has been read and
 * checked.
 */
#include "cards/model/cardxml.h"

#include "cards/model/cardflags.h"
#include "cards/model/cardscale.h"
#include "cards/model/clipboarddata.h"
#include "cards/model/varlib.h"
#include "controls/dpihelper.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "platform/hresult_codes.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace {

// Stands between a text and its number in memory; the file keeps the two apart as the attributes
// "tag" and "tag_id".
constexpr char16_t kTagSeparator = u'\u00A4';
// Limits the walk over the controls in mbReadCardHeader. It counts controls lying on pages of
// other controls, not XML elements: top controls have depth 0, depth 64 still passes and 65 is
// refused.
constexpr int kMaxNesting = 64;

// The position of a name is its CardType value: the writer indexes the table with the type and the
// reader casts the found position back. The bounds 4 and 5 in those two places go with the five
// entries, so a new type needs all three changed.
const char *const kCardTypes[] = {"file", "folder", "template", "search", "item"};
// Indexed by mlResultType in the same way, for search cards; the order of the entries is part of
// the file format.
const char *const kResultTypes[] = {"file", "folder", "user", "item", "item_folder"};

// A trimmed decimal; `fallback` when empty or not a number.
std::int64_t toInt(const QString &text, std::int64_t fallback = 0)
{
    // A number that does not fit 64 bits also clears `ok` and gives the fallback.
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok ? v : fallback;
}

QString faceName(const LOGFONTW &f)
{
    // The field need not end in a zero when the name fills it, so the count also stops at
    // LF_FACESIZE.
    int n = 0;
    while (n < LF_FACESIZE && f.lfFaceName[n])
        ++n;
    return QString::fromUtf16(f.lfFaceName, n);
}

void setFaceName(LOGFONTW &f, const QString &name)
{
    // Clearing the whole field first means no characters of a longer, earlier name are left behind
    // the new one.
    std::fill(std::begin(f.lfFaceName), std::end(f.lfFaceName), char16_t(0));
    // A longer name is cut, so that the last place stays zero and the name remains terminated.
    const int n = std::min<int>(int(name.size()), LF_FACESIZE - 1);
    for (int i = 0; i < n; ++i)
        f.lfFaceName[i] = name.at(i).unicode();
}

QString hexOf(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

// Two hexadecimal digits per byte; false on an odd count or a non-digit.
bool bytesOfHex(const QString &text, QByteArray &out)
{
    if (text.size() % 2 != 0)
        return false;
    // After a bad digit further on, `out` holds the bytes decoded so far, so a caller may use it
    // only when the result is true. An empty text is valid and gives no bytes.
    out.clear();
    out.reserve(text.size() / 2);
    const auto digit = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return int(u - u'0');
        if (u >= u'a' && u <= u'f')
            return int(u - u'a' + 10);
        if (u >= u'A' && u <= u'F')
            return int(u - u'A' + 10);
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int hi = digit(text.at(i));
        const int lo = digit(text.at(i + 1));
        if (hi < 0 || lo < 0)
            return false;
        // "1F" gives hi 1 and lo 15, so 1 * 16 + 15 = 31.
        out.append(char(hi * 16 + lo));
    }
    return true;
}

// The image file name an icon control shows.
QString imageName(const QString &text) { return text.mid(text.lastIndexOf(QLatin1Char('\\')) + 1); }

} // namespace

// A small element tree: what the file holds, in document order.
struct XmlElement
{
    QString name;
    // A list and not a map, so that attributes are written in the order they were first set.
    std::vector<std::pair<QString, QString>> attrs;
    // Each child is its own heap object, so the plain pointers kept in State stay valid while this
    // vector grows.
    std::vector<std::unique_ptr<XmlElement>> children;
    QString cdata;
    // Tells an empty CDATA section from none at all; an image of zero bytes still gets its
    // section.
    bool hasCdata = false;

    // The new element belongs to this one; the caller gets a pointer to fill it in and must not
    // delete it.
    XmlElement *add(const QString &childName)
    {
        children.push_back(std::make_unique<XmlElement>());
        children.back()->name = childName;
        return children.back().get();
    }
    // The first child of that name, compared without regard to case.
    XmlElement *find(const QString &childName) const
    {
        for (const auto &c : children)
            if (c->name.compare(childName, Qt::CaseInsensitive) == 0)
                return c.get();
        return nullptr;
    }
    std::vector<XmlElement *> all(const QString &childName) const
    {
        std::vector<XmlElement *> out;
        for (const auto &c : children)
            if (c->name.compare(childName, Qt::CaseInsensitive) == 0)
                out.push_back(c.get());
        return out;
    }
    // Setting a key twice replaces the value in place, so an attribute is not written twice, which
    // would make the XML malformed. Keys are compared with regard to case, unlike child names.
    void set(const QString &key, const QString &value)
    {
        for (auto &a : attrs)
            if (a.first == key) {
                a.second = value;
                return;
            }
        attrs.emplace_back(key, value);
    }
    bool has(const QString &key) const
    {
        for (const auto &a : attrs)
            if (a.first == key)
                return true;
        return false;
    }
    // The attribute's text; `fallback` when it is missing or empty.
    QString get(const QString &key, const QString &fallback = QString()) const
    {
        for (const auto &a : attrs)
            if (a.first == key)
                return a.second.isEmpty() ? fallback : a.second;
        return fallback;
    }
    // Writes the element and everything below it. Attributes have to follow the start tag
    // directly, and the CDATA comes before the children whatever the order in which they were
    // added.
    void write(QXmlStreamWriter &w) const
    {
        w.writeStartElement(name);
        for (const auto &a : attrs)
            w.writeAttribute(a.first, a.second);
        if (hasCdata)
            w.writeCDATA(cdata);
        for (const auto &c : children)
            c->write(w);
        w.writeEndElement();
    }
};

namespace {

// Parses the bytes into an element tree, refusing document type
// declarations, entity references and documents over the limits.
std::unique_ptr<XmlElement> parseXml(const QByteArray &bytes, QString &why)
{
    // Checked before parsing, since callers of mbOpenBytes come here without the size check that
    // mbOpenForRead makes.
    if (bytes.size() > CardXmlFile::kMaxFileBytes) {
        why = QStringLiteral("The file is too large.");
        return nullptr;
    }
    QXmlStreamReader r(bytes);
    r.setNamespaceProcessing(false);
    std::unique_ptr<XmlElement> root;
    // The open elements, innermost last. Its size is the current depth, and its pointers lead into
    // the tree that `root` owns.
    std::vector<XmlElement *> stack;
    int nodes = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        // A document type comes before the document element, so parsing stops before any entity it
        // declares could be used. The predefined entities, such as the one for an ampersand, do
        // not arrive here because the reader turns them into text.
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            why = QStringLiteral("The file declares a document type or entities.");
            return nullptr;
        case QXmlStreamReader::StartElement: {
            // Counted before the element is created: element number kMaxNodes still passes and the
            // next is refused. The stack holds the parents only, so kMaxDepth levels are allowed.
            if (++nodes > CardXmlFile::kMaxNodes || int(stack.size()) >= CardXmlFile::kMaxDepth) {
                why = QStringLiteral("The file is nested too deeply or holds too many elements.");
                return nullptr;
            }
            XmlElement *e = nullptr;
            if (stack.empty()) {
                if (root) {
                    why = QStringLiteral("The file has more than one document element.");
                    return nullptr;
                }
                root = std::make_unique<XmlElement>();
                e = root.get();
                e->name = r.name().toString();
            } else {
                e = stack.back()->add(r.name().toString());
            }
            for (const QXmlStreamAttribute &a : r.attributes())
                e->attrs.emplace_back(a.qualifiedName().toString(), a.value().toString());
            stack.push_back(e);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text outside CDATA is dropped, and with it the line breaks and indents of a
            // formatted file. Values therefore live in attributes and CDATA sections only.
            if (r.isCDATA() && !stack.empty()) {
                // Appended, not assigned, because one element may hold several CDATA sections that
                // together make its value.
                stack.back()->cdata += r.text();
                stack.back()->hasCdata = true;
            }
            break;
        default:
            break;
        }
    }
    // A file that ends early also sets the reader's error, so a half built tree is thrown away
    // here and not returned.
    if (r.hasError() || !root) {
        why = r.hasError() ? r.errorString() : QStringLiteral("The file has no document element.");
        return nullptr;
    }
    return root;
}

} // namespace

// Cuts at the first separator: "Name", separator, "12" gives the tag "Name" and the id "12".
// Without a separator the id is empty, while a separator with no digits after it gives "0". That
// difference lets gsJoinTag put the separator back only where there was one.
void gvSplitTag(const QString &text, QString &tag, QString &tagId)
{
    const qsizetype at = text.indexOf(QChar(kTagSeparator));
    if (at < 0) {
        tag = text;
        tagId.clear();
        return;
    }
    tag = text.left(at);
    // Leading digits of what follows; none give 0.
    const QString rest = text.mid(at + 1);
    // isDigit also accepts the digits of other scripts, so the test against 128 keeps the run to 0
    // to 9.
    qsizetype n = 0;
    while (n < rest.size() && rest.at(n).isDigit() && rest.at(n).unicode() < 128)
        ++n;
    // Going through a number drops leading zeros, so "012" becomes "12". A run of digits too long
    // for 64 bits gives 0.
    tagId = QString::number(n ? rest.left(n).toLongLong() : 0);
}

// The reverse of gvSplitTag. An id that is empty or not a number means that the text had no
// separator, and the tag is returned alone.
QString gsJoinTag(const QString &tag, const QString &tagId)
{
    bool ok = false;
    const qlonglong id = tagId.trimmed().toLongLong(&ok);
    if (!ok)
        return tag;
    return tag + QChar(kTagSeparator) + QString::number(id);
}

// Builds a text from all font fields and the colour, so that two controls with the same look give
// the same key and writeFont can share one font element between them.
QString gsFontKey(const LOGFONTW &f, COLORREF colour)
{
    QString key;
    // The line break after each value keeps neighbours apart: 1 and 23 must not give the same key
    // as 12 and 3.
    const auto add = [&key](qlonglong v) { key += QString::number(v) + QLatin1Char('\n'); };
    add(f.lfCharSet);
    add(f.lfClipPrecision);
    add(f.lfEscapement);
    key += faceName(f) + QLatin1Char('\n');
    add(f.lfHeight);
    add(f.lfItalic);
    add(f.lfOrientation);
    add(f.lfOutPrecision);
    add(f.lfPitchAndFamily);
    add(f.lfQuality);
    add(f.lfStrikeOut);
    add(f.lfUnderline);
    add(f.lfWeight);
    add(f.lfWidth);
    add(qlonglong(colour));
    return key;
}

// Finds one list by fetching them all and keeping the one with the wanted id, then copies its
// fields into the plain form that writeList uses.
HRESULT DbCardXmlSource::mhGetList(std::int32_t id, CardXmlList &out)
{
    SpPicklore *lists = m_manager ? m_manager->mpoGetSp<SpPicklore>() : nullptr;
    if (!lists)
        return E_POINTER;
    // The pointers filled in here belong to this method, so each has to be either kept or deleted
    // below.
    std::vector<SpPicklore::CardList *> all;
    const HRESULT hr = lists->mhGetLists(all);
    if (FAILED(hr))
        return hr;
    std::unique_ptr<SpPicklore::CardList> list;
    // The loop runs on after a match, since leaving it early would leak the remaining lists. A
    // second list with the same id is deleted like the others.
    for (SpPicklore::CardList *l : all) {
        if (l->mlID == id && !list)
            list.reset(l);
        else
            delete l;
    }
    if (!list)
        return E_INVALIDARG;
    // Reset only once the list is found, so a failure up to this point leaves the caller's object
    // as it was. If reading the rows fails later, `out` already holds the other fields.
    out = CardXmlList();
    out.mlID = id;
    out.moName = list->moName.moGetText();
    out.mlType = std::int32_t(list->mlType);
    out.moServer = list->moServer.moGetText();
    out.moDatabase = list->moDatabase.moGetText();
    out.moUser = list->moLogin.moGetText();
    out.mlRefreshKind = std::int32_t(list->mlRefreshByKey);
    out.moRegistryKey = list->moRegistryKey.moGetText();
    out.mlTimer = std::int32_t(list->mlRefreshMinutes);
    // Type 2 is the list that writeList writes as "SQL", with a server and database in place of
    // rows, so no rows are fetched for it.
    if (out.mlType != 2) {
        std::vector<SpPicklore::CardListRow> rows;
        const HRESULT rowsHr = lists->mhGetRows(id, rows);
        if (FAILED(rowsHr))
            return rowsHr;
        for (const SpPicklore::CardListRow &r : rows)
            out.moRows.emplace_back(r.moValue.moGetText(), r.moAlias.moGetText());
    }
    return S_OK;
}

HRESULT DbCardXmlSource::mhGetImage(const QString &name, QByteArray &bytes)
{
    // The context pointer is handed back to the callback unchanged. Without a callback an image
    // cannot be had, and the write of a card with an image control fails.
    return m_images ? m_images(m_context, name, bytes) : E_POINTER;
}

// What one open file needs, for either direction. The open calls create it and miClose drops it,
// so a null `d` means that nothing is open. `root` owns the tree, and the other element pointers
// lead into it.
struct CardXmlFile::State
{
    int mode = 0; // 0 reading, 1 writing
    QString path;
    std::unique_ptr<XmlElement> root; // "settings"
    // This and the three section pointers after it belong to the tree. A null section does not
    // exist: the writer adds it on first use, and the reader takes it as empty.
    XmlElement *card = nullptr;
    XmlElement *images = nullptr;
    XmlElement *controls = nullptr;
    XmlElement *lists = nullptr;
    // Writing: the element of each control by the id it was given, where mbWriteControl looks up
    // the parent of a later control.
    std::map<std::int32_t, XmlElement *> elements;
    // Writing: the id of each font already in the file, by its gsFontKey.
    std::map<QString, std::int32_t> fonts;
    // Writing: names of the images already stored, in lower case, so that names differing only in
    // case share one image.
    std::set<QString> imageNames;
    // Fonts and controls draw on the same counter. It starts at 2 because a parent id of 1 means
    // the card itself.
    std::int32_t nextId = 2;
    // Not owned. It has to stay alive until the last control is written, since lists and images
    // are fetched as the controls need them.
    CardXmlSource *source = nullptr;
    // Reading: every control depth first with its parent id and page index,
    // and the fonts by id.
    struct Item
    {
        // Points into the tree, so the items are usable only as long as `root` lives.
        XmlElement *element;
        std::uint32_t parent;
        std::int32_t page;
    };
    std::vector<Item> items;
    // The item mbReadControl hands out next; mbReadCardHeader sets it back to 0.
    std::size_t next = 0;
    std::map<std::int64_t, std::pair<LOGFONTW, COLORREF>> fontsById;

    std::int32_t writeFont(const LOGFONTW &f, COLORREF colour);
    HRESULT writeList(std::int32_t id, QString &name);
    HRESULT writeImage(const QString &name);
};

// Returns the id under which the font stands in the file and adds the element only when no equal
// font and colour were written before. The height must already be unscaled, as it goes into both
// the key and the file.
std::int32_t CardXmlFile::State::writeFont(const LOGFONTW &f, COLORREF colour)
{
    const QString key = gsFontKey(f, colour);
    const auto it = fonts.find(key);
    if (it != fonts.end())
        return it->second;
    XmlElement *section = card->find(QStringLiteral("fonts"));
    if (!section)
        section = card->add(QStringLiteral("fonts"));
    XmlElement *e = section->add(QStringLiteral("font"));
    const std::int32_t id = nextId++;
    e->set(QStringLiteral("id"), QString::number(id));
    e->set(QStringLiteral("name"), faceName(f));
    // A value equal to `skip` is left out. mbReadCardHeader fills in the same value for a missing
    // attribute, 1 for the character set and 0 for the others, so the two sides have to change
    // together.
    const auto opt = [e](const char *key, qlonglong value, qlonglong skip = 0) {
        if (value != skip)
            e->set(QString::fromLatin1(key), QString::number(value));
    };
    opt("charset", f.lfCharSet, 1);
    opt("clip_precision", f.lfClipPrecision);
    opt("escapement", f.lfEscapement);
    opt("height", f.lfHeight);
    opt("italic", f.lfItalic);
    opt("orientation", f.lfOrientation);
    opt("out_precision", f.lfOutPrecision);
    opt("pitch_family", f.lfPitchAndFamily);
    opt("quality", f.lfQuality);
    opt("strikeout", f.lfStrikeOut);
    opt("underline", f.lfUnderline);
    opt("weight", f.lfWeight);
    opt("width", f.lfWidth);
    // A COLORREF holds red in its lowest byte, while the file has red first: the value 0x0000FF is
    // written as "FF0000". Black is left out, and the reader starts from 0.
    if (colour != 0)
        e->set(QStringLiteral("color"),
               QString::asprintf("%02X%02X%02X", unsigned(colour & 0xFF), unsigned((colour >> 8) & 0xFF),
                                 unsigned((colour >> 16) & 0xFF)));
    fonts[key] = id;
    return id;
}

// Makes sure that the list is in the "lists" section and returns its name, by which a control
// refers to it. The name stays empty when the list has none.
HRESULT CardXmlFile::State::writeList(std::int32_t id, QString &name)
{
    name.clear();
    if (!source)
        return E_POINTER;
    if (!lists)
        lists = root->add(QStringLiteral("lists"));
    // Several controls may use one list. One that is already in the tree is not fetched from the
    // source again.
    for (XmlElement *l : lists->all(QStringLiteral("list")))
        if (toInt(l->get(QStringLiteral("id"))) == id) {
            name = l->get(QStringLiteral("name"));
            return S_OK;
        }
    CardXmlList list;
    const HRESULT hr = source->mhGetList(id, list);
    if (FAILED(hr))
        return hr;
    // A list without a name could not be found again by the reader, so it is not written. This
    // counts as success, with `name` left empty.
    if (list.moName.isEmpty())
        return S_OK;
    XmlElement *e = lists->add(QStringLiteral("list"));
    e->set(QStringLiteral("name"), list.moName);
    e->set(QStringLiteral("id"), QString::number(id));
    // The reader maps these words back to 2, 3 and 1, so a type other than 2 or 3 comes back as 1.
    e->set(QStringLiteral("type"),
           list.mlType == 2       ? QStringLiteral("SQL")
               : list.mlType == 3 ? QStringLiteral("text_alias")
                                  : QStringLiteral("text"));
    if (list.mlType == 2) {
        e->set(QStringLiteral("server"), list.moServer);
        e->set(QStringLiteral("db"), list.moDatabase);
        e->set(QStringLiteral("user"), list.moUser);
        e->set(QStringLiteral("refresh"),
               list.mlRefreshKind == 1 ? QStringLiteral("registry") : QStringLiteral("timer"));
        if (list.mlRefreshKind != 0 && !list.moRegistryKey.isEmpty())
            e->set(QStringLiteral("reg_key"), list.moRegistryKey);
        if (list.mlRefreshKind == 0)
            e->set(QStringLiteral("timer"), QString::number(list.mlTimer));
    } else {
        // The index is written out because moReadLists orders the rows by it and not by their
        // place in the file.
        int index = 0;
        for (const auto &[value, alias] : list.moRows) {
            XmlElement *row = e->add(QStringLiteral("row"));
            row->set(QStringLiteral("index"), QString::number(index++));
            row->set(QStringLiteral("value"), value);
            if (list.mlType == 3)
                row->set(QStringLiteral("alias"), alias);
        }
    }
    name = list.moName;
    return S_OK;
}

// Stores the image as hexadecimal digits in CDATA, once for each name without regard to case. The
// name is remembered only after the bytes were fetched, so a failed image is not taken for a
// stored one.
HRESULT CardXmlFile::State::writeImage(const QString &name)
{
    const QString lower = name.toLower();
    if (imageNames.count(lower))
        return S_OK;
    if (!source)
        return E_POINTER;
    QByteArray bytes;
    const HRESULT hr = source->mhGetImage(name, bytes);
    if (FAILED(hr))
        return hr;
    if (!images)
        images = card->add(QStringLiteral("images"));
    XmlElement *e = images->add(QStringLiteral("image"));
    e->set(QStringLiteral("name"), name);
    e->cdata = hexOf(bytes);
    e->hasCdata = true;
    imageNames.insert(lower);
    return S_OK;
}

CardXmlFile::CardXmlFile() = default;
CardXmlFile::~CardXmlFile() = default;

// Keeps the code and text for the caller to ask for, and returns false so that a failing method
// can leave in one statement.
bool CardXmlFile::mbFail(HRESULT code, const QString &why)
{
    m_code = code;
    m_error = why;
    return false;
}

// Only builds the start of the tree and remembers the path; the disk is not touched before
// miClose. An empty path means that the result is wanted as bytes. A file that was open before is
// dropped unwritten.
bool CardXmlFile::mbOpenForWrite(const QString &path)
{
    d = std::make_unique<State>();
    d->mode = 1;
    d->path = path;
    d->root = std::make_unique<XmlElement>();
    d->root->name = QStringLiteral("settings");
    d->card = d->root->add(QStringLiteral("cards"))->add(QStringLiteral("card"));
    m_error.clear();
    m_code = S_OK;
    return true;
}

bool CardXmlFile::mbWriteCardHeader(const QSize &size, const CardNfoEx &info, const QStringList &extensions,
                                    const std::vector<CardXmlDefault> &defaults, CardXmlSource *source)
{
    if (!d || d->mode != 1)
        return mbFail(E_UNEXPECTED, QStringLiteral("No card XML file is open for writing."));
    // Set here for the controls that follow, so the header has to be written before any control
    // with an image or a list.
    d->source = source;
    XmlElement *c = d->card;
    // Sizes go into the file without the screen's scaling, and mbReadCardHeader scales them for
    // the screen that it runs on.
    c->set(QStringLiteral("width"), QString::number(unscaleX(size.width())));
    c->set(QStringLiteral("height"), QString::number(unscaleY(size.height())));
    c->set(QStringLiteral("name"), info.moName.moGetText());
    c->set(QStringLiteral("resizable"), info.mbResizable ? QStringLiteral("1") : QStringLiteral("0"));
    const int type = int(info.meType);
    if (type >= 0 && type <= 4)
        c->set(QStringLiteral("type"), QString::fromLatin1(kCardTypes[type]));
    if (type == CardType_Search && info.mlResultType >= 0 && info.mlResultType <= 4)
        c->set(QStringLiteral("result_type"), QString::fromLatin1(kResultTypes[info.mlResultType]));
    if (info.meType == CardType_File && !extensions.isEmpty()) {
        XmlElement *ext = c->add(QStringLiteral("extensions"));
        for (const QString &e : extensions)
            ext->add(QStringLiteral("ext"))->set(QStringLiteral("name"), e.toLower());
    }
    if (!defaults.empty()) {
        XmlElement *values = c->add(QStringLiteral("default_values"));
        for (const CardXmlDefault &v : defaults) {
            XmlElement *e = values->add(QStringLiteral("default"));
            e->set(QStringLiteral("att"), v.moName);
            e->set(QStringLiteral("vartype"), QString::number(v.mlType));
            // The value goes into CDATA, the one place besides attributes from which parseXml
            // keeps text.
            e->cdata = v.moValue;
            e->hasCdata = true;
        }
    }
    return true;
}

// Adds one control and returns its new id, which the caller passes as `parentId` for the controls
// lying on it. Parents must therefore be written first, and 1 stands for the card. After a failure
// the tree may hold part of the control, so the caller should give up the whole file.
bool CardXmlFile::mbWriteControl(const CardCtrl &ctrl, std::uint32_t parentId, std::uint32_t &fileId)
{
    if (!d || d->mode != 1)
        return mbFail(E_UNEXPECTED, QStringLiteral("No card XML file is open for writing."));
    const std::int32_t id = d->nextId++;
    fileId = std::uint32_t(id);
    XmlElement *e = nullptr;
    if (parentId == 1) {
        if (!d->controls)
            d->controls = d->card->add(QStringLiteral("controls"));
        e = d->controls->add(QStringLiteral("control"));
    } else {
        const auto it = d->elements.find(std::int32_t(parentId));
        if (it == d->elements.end())
            return mbFail(E_FAIL, QStringLiteral("The parent of a control was not written."));
        XmlElement *page = nullptr;
        // The pages come from the lines of the parent's text, so a control can lie only on a page
        // for which its tab control has a line.
        for (XmlElement *p : it->second->all(QStringLiteral("page")))
            if (toInt(p->get(QStringLiteral("index")), -1) == ctrl.mlPageIndex) {
                page = p;
                break;
            }
        if (!page)
            return mbFail(E_FAIL, QStringLiteral("A control lies on a page its tab control does not have."));
        e = page->add(QStringLiteral("control"));
    }
    // Recorded for its children, which look up their parent here.
    d->elements[id] = e;

    // The "tag" attribute is set even for an empty text, but "tag_id" only when the text had a
    // separator. A missing "tag_id" thus tells the reader to leave the separator out.
    const auto tagOn = [](XmlElement *el, const QString &text) {
        QString tag, tagId;
        gvSplitTag(text, tag, tagId);
        el->set(QStringLiteral("tag"), tag);
        if (!tagId.isEmpty())
            el->set(QStringLiteral("tag_id"), tagId);
    };
    // These types keep one entry per line in their text. Each line becomes a child element of its
    // own, where other types have a single tag.
    const bool lines = ctrl.mlType == kCtrlComboSimple || ctrl.mlType == kCtrlComboDropDown
        || ctrl.mlType == kCtrlComboDropList || ctrl.mlType == kCtrlTab;
    if (lines) {
        // A tab control always has its pages written: a text without a line
        // break is one page, an empty text one page without a name (the
        // reader makes such a page's text empty again), so that controls on
        // that page have it to lie on.
        if (!ctrl.moText.isEmpty() || ctrl.mlType == kCtrlTab) {
            // The line number becomes the index: a tab text of two lines gives pages 0 and 1, the
            // numbers that mlPageIndex of the children refers to.
            const QStringList parts = ctrl.moText.split(QLatin1Char('\n'));
            const QString child = ctrl.mlType == kCtrlTab ? QStringLiteral("page") : QStringLiteral("row");
            for (qsizetype i = 0; i < parts.size(); ++i) {
                XmlElement *line = e->add(child);
                line->set(QStringLiteral("index"), QString::number(i));
                tagOn(line, parts.at(i));
            }
        }
    } else if (!ctrl.moText.isEmpty()) {
        QString text = ctrl.moText;
        // Outside the list types a text is one line. A carriage return followed by a line feed
        // becomes two blanks.
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        tagOn(e, text);
    }
    e->set(QStringLiteral("type"), gsCtrlTypeXmlName(ctrl.mlType));
    // The control's tag keeps the whole text, while the image is stored under the part after the
    // last backslash: "pics\a.png" is stored as "a.png".
    if (ctrl.mlType == kCtrlImage && !ctrl.moText.isEmpty()) {
        const HRESULT hr = d->writeImage(imageName(ctrl.moText));
        if (FAILED(hr))
            return mbFail(hr,
                          QStringLiteral("Can't access the file '%1'. Make sure the archive server is started.")
                              .arg(imageName(ctrl.moText)));
    }
    e->set(QStringLiteral("id"), QString::number(id));
    e->set(QStringLiteral("x"), QString::number(unscaleX(ctrl.moRect.left)));
    e->set(QStringLiteral("y"), QString::number(unscaleY(ctrl.moRect.top)));
    // The difference of two unscaled edges, not the unscaled width. The reader adds it to x again
    // before scaling, so it gets exactly the right edge that was unscaled here and rounding does
    // not shift it.
    e->set(QStringLiteral("width"), QString::number(unscaleX(ctrl.moRect.right) - unscaleX(ctrl.moRect.left)));
    // A drop-down combo is written with the height of its open list, as in
    // the binary card file.
    const bool dropDown = ctrl.mlType == kCtrlComboDropDown || ctrl.mlType == kCtrlComboDropList;
    // The control's own bottom is ignored for these types: with a top of 40 the bottom is taken as
    // 200 before unscaling.
    const std::int32_t bottom = dropDown ? ctrl.moRect.top + 160 : ctrl.moRect.bottom;
    e->set(QStringLiteral("height"), QString::number(unscaleY(bottom) - unscaleY(ctrl.moRect.top)));
    // Works on a copy, so the control keeps its screen height. Unscaling comes before writeFont so
    // that the key and the file hold the same number.
    LOGFONTW font = ctrl.moFont;
    font.lfHeight = unscaleFont(font.lfHeight);
    e->set(QStringLiteral("font"), QString::number(d->writeFont(font, ctrl.mlColour)));
    // Empty texts and, below, zero numbers are left out; the reader gets the same empty text or 0
    // for a missing attribute.
    const auto text = [e](const char *key, const QString &value) {
        if (!value.isEmpty())
            e->set(QString::fromLatin1(key), value);
    };
    const auto number = [e](const char *key, qlonglong value) {
        if (value != 0)
            e->set(QString::fromLatin1(key), QString::number(value));
    };
    text("att", ctrl.moVariable);
    text("cmd", ctrl.moCommand);
    // Packs the style bits and the separate switches into one number. mbReadControl takes it apart
    // with the same constants, so a new switch has to be added in both places.
    std::uint32_t flags = std::uint32_t(ctrl.mlOptionBits) & kFlagStyleMask;
    if (ctrl.mbHasMin)
        flags |= kFlagHasMin;
    if (ctrl.mbHasMax)
        flags |= kFlagHasMax;
    if (ctrl.mbAllConfigurations)
        flags |= kFlagAllConfigs;
    if (ctrl.mbMultiLine)
        flags |= kFlagMultiLine;
    if (ctrl.mbReadOnly)
        flags |= kFlagReadOnly;
    if (ctrl.mbPreview)
        flags |= kFlagPreview;
    if (ctrl.mbDefaultOverwrites)
        flags |= kFlagOverwrites;
    // The mode is written as one bit of three. The reader looks at the second and third bit and
    // takes everything else as mode 0, which is also what a mode outside 0 to 2 becomes.
    if (ctrl.mlConfigMode == 0)
        flags |= kFlagConfigAll;
    else if (ctrl.mlConfigMode == 1)
        flags |= kFlagConfigAt;
    else if (ctrl.mlConfigMode == 2)
        flags |= kFlagConfigExcluded;
    if (ctrl.mbShowInWeb)
        flags |= kFlagShowInWeb;
    if (ctrl.mbExact)
        flags |= kFlagExact;
    number("flags", flags);
    number("vartype", ctrl.mlVariableType);
    text("serial", ctrl.moSerialName);
    text("default", ctrl.moDefault);
    text("folder_att", ctrl.moSourceVariable);
    number("special_def_val", ctrl.mlSpecialValue);
    number("special_def_index", ctrl.mlSpecialIndex);
    text("special_def_extra", ctrl.moSpecialExtra);
    number("default_type", ctrl.mlDefaultType);
    number("default_special_value", ctrl.mlDefaultSpecial);
    text("default_skip_cfg", ctrl.moGetConfigurations());
    text("formula", ctrl.moFormula);
    // Written even when the limit is 0, since the flag says that there is one. The format keeps
    // six places after the point, so 0.1234567 is stored as 0.123457.
    if (ctrl.mbHasMin)
        e->set(QStringLiteral("min"), QString::asprintf("%f", ctrl.mdMin));
    if (ctrl.mbHasMax)
        e->set(QStringLiteral("max"), QString::asprintf("%f", ctrl.mdMax));
    // The logic is stored in its binary form as hexadecimal digits. A variable that cannot be
    // written fails the control and with it the card; a control without actions gets no element.
    if (!ctrl.moLogic.moActions.empty()) {
        QByteArray bytes;
        VarSrc src(VarLib::instance(), nullptr);
        if (!ctrl.moLogic.mbWriteBytes(bytes, src))
            return mbFail(E_FAIL,
                          QStringLiteral("The control logic of \"%1\" names an unknown variable.").arg(ctrl.moText));
        XmlElement *logic = e->add(QStringLiteral("logic"));
        logic->cdata = hexOf(bytes);
        logic->hasCdata = true;
    }
    // mlCardListID counts only with this special value, and the reader makes the same test before
    // it looks for a list.
    if (ctrl.mlSpecialValue == 104) {
        QString name;
        const HRESULT hr = d->writeList(ctrl.mlCardListID, name);
        if (FAILED(hr))
            return mbFail(hr, QStringLiteral("The card list %1 could not be read.").arg(ctrl.mlCardListID));
        // The control refers to its list by name, since that is how mbReadControl searches the
        // "lists" section.
        e->set(QStringLiteral("list"), name);
    }
    if (ctrl.moListByVar.mlVariableID >= 2) {
        XmlElement *controlled = e->add(QStringLiteral("controlled_list"));
        controlled->set(QStringLiteral("att"), ctrl.moListByVar.moVariable);
        for (const auto &[value, list] : ctrl.moListByVar.moValueToList) {
            XmlElement *l = controlled->add(QStringLiteral("list"));
            l->set(QStringLiteral("value"), value);
            l->set(QStringLiteral("id"), QString::number(list));
            // Not used here, because the entry refers to its list by id. The call is made so that
            // the list itself ends up in the "lists" section.
            QString name;
            const HRESULT hr = d->writeList(list, name);
            if (FAILED(hr))
                return mbFail(hr, QStringLiteral("The card list %1 could not be read.").arg(list));
        }
    }
    return true;
}

// Turns the tree into text without changing it, so it may be called before miClose, which drops
// the tree. The result is empty when nothing is open.
QByteArray CardXmlFile::moGetBytes() const
{
    QByteArray out;
    if (!d || !d->root)
        return out;
    QXmlStreamWriter w(&out);
    // The added line breaks and indents are plain text, which parseXml ignores.
    w.setAutoFormatting(true);
    w.writeStartDocument(QStringLiteral("1.0"));
    d->root->write(w);
    w.writeEndDocument();
    return out;
}

// Writes the file in write mode and ends either mode. Returns 0 on success and -1 when nothing was
// open or the write failed.
int CardXmlFile::miClose()
{
    if (!d)
        return -1;
    int result = 0;
    if (d->mode == 1) {
        const QByteArray bytes = moGetBytes();
        if (!d->path.isEmpty()) {
            // QSaveFile writes beside the target and replaces it only in commit, so a failed or
            // short write leaves an existing file as it was.
            QSaveFile file(d->path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                mbFail(E_FAIL, file.errorString());
                result = -1;
            }
        }
    }
    // Dropped after a failure too, so a second call cannot retry the write. The error text lies
    // outside the state and can still be read.
    d.reset();
    return result;
}

bool CardXmlFile::mbOpenForRead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return mbFail(E_FAIL, file.errorString());
    // Checked before readAll so that an oversized file is not loaded into memory first.
    if (file.size() > kMaxFileBytes)
        return mbFail(E_VONK_INVALID_FILE, QStringLiteral("The file is too large."));
    return mbOpenBytes(file.readAll());
}

// Parses the bytes and finds the sections, but reads no values yet; mbReadCardHeader has to follow
// before the controls. Whatever was open before is dropped, even when the new bytes are refused.
bool CardXmlFile::mbOpenBytes(const QByteArray &bytes)
{
    d.reset();
    m_error.clear();
    m_code = S_OK;
    QString why;
    std::unique_ptr<XmlElement> root = parseXml(bytes, why);
    if (!root)
        return mbFail(E_VONK_INVALID_FILE, why);
    // The name of the document element is not checked. The first "card" in the first "cards" is
    // taken and further ones are ignored.
    XmlElement *cards = root->find(QStringLiteral("cards"));
    XmlElement *card = cards ? cards->find(QStringLiteral("card")) : nullptr;
    if (!card)
        return mbFail(E_INVALIDARG, QStringLiteral("The file holds no card."));
    d = std::make_unique<State>();
    d->mode = 0;
    d->card = card;
    // These three sections may be missing and are then null.
    d->lists = root->find(QStringLiteral("lists"));
    d->images = card->find(QStringLiteral("images"));
    d->controls = card->find(QStringLiteral("controls"));
    // Moving the pointer does not move the elements, so the sections found above stay valid.
    d->root = std::move(root);
    return true;
}

// Reads the card's own values and also prepares the controls: it fills the fonts and the flat item
// list without which mbReadControl has nothing to return. After a failure some of the outputs may
// already be set.
bool CardXmlFile::mbReadCardHeader(std::uint32_t &controlCount, QSize &size, CardNfoEx &info, QStringList &extensions,
                                   std::vector<CardXmlDefault> &defaults)
{
    if (!d || d->mode != 0)
        return mbFail(E_UNEXPECTED, QStringLiteral("No card XML file is open for reading."));
    const XmlElement *c = d->card;
    // A width or height that is missing or not a number counts as 100 before scaling.
    const auto dimension = [c](const char *key) {
        const QString v = c->get(QString::fromLatin1(key)).trimmed();
        bool ok = false;
        const int n = v.toInt(&ok);
        return ok ? n : 100;
    };
    size = QSize(scaleX(dimension("width")), scaleY(dimension("height")));
    info.moName = c->get(QStringLiteral("name"));
    info.mbResizable = toInt(c->get(QStringLiteral("resizable"))) != 0;
    const QString type = c->get(QStringLiteral("type"));
    // Names are compared exactly, with regard to case, and -1 stays for an unknown or missing one,
    // which is refused.
    int cardType = -1;
    for (int i = 0; i < 5; ++i)
        if (type == QLatin1String(kCardTypes[i]))
            cardType = i;
    if (cardType < 0)
        return mbFail(E_VONK_INVALID_FILE, QStringLiteral("The card type \"%1\" is not known.").arg(type));
    info.meType = CardType(cardType);
    if (info.meType == CardType_Search) {
        const QString result = c->get(QStringLiteral("result_type"));
        int resultType = -1;
        for (int i = 0; i < 5; ++i)
            if (result == QLatin1String(kResultTypes[i]))
                resultType = i;
        if (resultType < 0)
            return mbFail(E_VONK_INVALID_FILE,
                          QStringLiteral("The search result type \"%1\" is not known.").arg(result));
        info.mlResultType = resultType;
    }
    extensions.clear();
    // A file card without "extensions" has an empty list: the writer leaves
    // the element out for an empty list, so refusing it would refuse a card
    // this program saved.
    if (info.meType == CardType_File)
        if (const XmlElement *ext = c->find(QStringLiteral("extensions")))
            for (const XmlElement *e : ext->all(QStringLiteral("ext")))
                extensions.append(e->get(QStringLiteral("name")));
    defaults.clear();
    if (const XmlElement *values = c->find(QStringLiteral("default_values")))
        for (const XmlElement *e : values->all(QStringLiteral("default")))
            defaults.push_back(
                {e->get(QStringLiteral("att")), std::int32_t(toInt(e->get(QStringLiteral("vartype")))), e->cdata});

    // Fonts by id.
    d->fontsById.clear();
    if (const XmlElement *fonts = c->find(QStringLiteral("fonts")))
        for (const XmlElement *f : fonts->all(QStringLiteral("font"))) {
            LOGFONTW font;
            const auto v = [f](const char *key, qlonglong fallback = 0) {
                return toInt(f->get(QString::fromLatin1(key)), fallback);
            };
            setFaceName(font, f->get(QStringLiteral("name")));
            // The fallback 1 matches the value that writeFont leaves out.
            font.lfCharSet = std::uint8_t(v("charset", 1));
            font.lfClipPrecision = std::uint8_t(v("clip_precision"));
            font.lfEscapement = std::int32_t(v("escapement"));
            font.lfHeight = scaleFont(std::int32_t(v("height")));
            font.lfItalic = std::uint8_t(v("italic"));
            font.lfOrientation = std::int32_t(v("orientation"));
            font.lfOutPrecision = std::uint8_t(v("out_precision"));
            font.lfPitchAndFamily = std::uint8_t(v("pitch_family"));
            font.lfQuality = std::uint8_t(v("quality"));
            font.lfStrikeOut = std::uint8_t(v("strikeout"));
            font.lfUnderline = std::uint8_t(v("underline"));
            font.lfWeight = std::int32_t(v("weight"));
            font.lfWidth = std::int32_t(v("width"));
            COLORREF colour = 0;
            const QString rgb = f->get(QStringLiteral("color"));
            QByteArray b;
            // A colour that is not exactly six hexadecimal digits is ignored and leaves black.
            // "FF8000" gives the bytes FF, 80 and 00, and so the value 0x0080FF.
            if (rgb.size() == 6 && bytesOfHex(rgb, b))
                colour = COLORREF(std::uint8_t(b[0])) | (COLORREF(std::uint8_t(b[1])) << 8)
                    | (COLORREF(std::uint8_t(b[2])) << 16);
            // A later font with the same id replaces the earlier one.
            d->fontsById[v("id")] = {font, colour};
        }

    // Every control depth first: a tab control's pages hold the controls
    // that lie on them. Pages are visited in index order, the order the
    // writer gives them, so the controls read back in the order they are
    // written. A control's pages are numbered 0 to N-1, each once, as the
    // writer numbers them: any other index names a page the tab control
    // cannot have.
    d->items.clear();
    d->next = 0;
    bool badPages = false;
    // A std::function, because the lambda has to call itself. It returns false for two different
    // reasons, and badPages tells which of them the message below should name.
    std::function<bool(const XmlElement *, std::uint32_t, std::int32_t, int)> walk =
        [&](const XmlElement *parent, std::uint32_t parentId, std::int32_t page, int depth) {
            if (depth > kMaxNesting)
                return false;
            for (XmlElement *e : parent->all(QStringLiteral("control"))) {
                // A control is listed before the controls on its pages. gbReadCardXml relies on
                // this when it requires a parent to come earlier than its children.
                d->items.push_back({e, parentId, page});
                // A missing or unreadable id becomes 0, which gbReadCardXml refuses later.
                const std::uint32_t id = std::uint32_t(toInt(e->get(QStringLiteral("id"))));
                const std::vector<XmlElement *> pages = e->all(QStringLiteral("page"));
                if (e->get(QStringLiteral("type")).compare(gsCtrlTypeXmlName(kCtrlTab), Qt::CaseInsensitive) != 0) {
                    // Pages of another control: its children are refused
                    // once read (only a tab control holds controls).
                    for (const XmlElement *p : pages)
                        if (!walk(p, id, std::int32_t(toInt(p->get(QStringLiteral("index")), -1)), depth + 1))
                            return false;
                    continue;
                }
                // One slot per page. As N pages each need a free slot from 0 to N-1, passing the
                // loop means that no slot is left null for the walk below. Of three pages, the
                // indexes 0, 2, 2 fail on the taken slot and 0, 1, 3 fail on the range.
                std::vector<const XmlElement *> byIndex(pages.size(), nullptr);
                for (const XmlElement *p : pages) {
                    const std::int64_t index = toInt(p->get(QStringLiteral("index")), -1);
                    if (index < 0 || index >= std::int64_t(pages.size()) || byIndex[std::size_t(index)]) {
                        badPages = true;
                        return false;
                    }
                    byIndex[std::size_t(index)] = p;
                }
                for (std::size_t i = 0; i < byIndex.size(); ++i)
                    if (!walk(byIndex[i], id, std::int32_t(i), depth + 1))
                        return false;
            }
            return true;
        };
    // The top controls get the parent 1, the card itself, and the page -1. A file without a
    // "controls" section is a card without controls.
    if (d->controls && !walk(d->controls, 1, -1, 0))
        return mbFail(E_VONK_INVALID_FILE,
                      badPages ? QStringLiteral("The pages of a tab control are not numbered 0, 1, 2 and so on, each "
                                                "number once.")
                               : QStringLiteral("The controls are nested too deeply."));
    controlCount = std::uint32_t(d->items.size());
    return true;
}

// Builds the next control of the list. False means either the end or an error, and only an error
// sets the error text, so callers count with controlCount. `ctrl` is set on success only, while
// the ids may be set before a failure. `pending` is passed on with the control logic and is
// resolved by the caller.
bool CardXmlFile::mbReadControl(CFormwrightDoc *doc, std::unique_ptr<CardCtrl> &ctrl, std::uint32_t &fileId,
                                std::uint32_t &parentId, std::int32_t &pageIndex, VarIDList *pending)
{
    if (!d || d->mode != 0 || d->next >= d->items.size())
        return false;
    // The position moves on before anything can fail, so a refused control is not returned a
    // second time.
    const State::Item item = d->items[d->next++];
    const XmlElement *e = item.element;
    const QString typeName = e->get(QStringLiteral("type"));
    // 0 marks an unknown type; the names of the types 1 to 16 are tried without regard to case.
    std::int32_t type = 0;
    for (std::int32_t t = 1; t <= 16; ++t)
        if (typeName.compare(gsCtrlTypeXmlName(t), Qt::CaseInsensitive) == 0)
            type = t;
    if (type == 0)
        return mbFail(E_VONK_INVALID_FILE, QStringLiteral("A control has the unknown type \"%1\".").arg(typeName));
    auto c = std::make_unique<CardCtrl>(doc);
    c->mlType = type;
    c->mbDefaultsApplied = true; // the file holds the control's texts
    const auto num = [e](const char *key) { return toInt(e->get(QString::fromLatin1(key))); };
    const auto str = [e](const char *key) { return e->get(QString::fromLatin1(key)); };
    fileId = std::uint32_t(num("id"));
    parentId = item.parent;
    pageIndex = item.page;
    c->mlPageIndex = item.parent == 1 ? -1 : item.page;
    const int x = int(num("x")), y = int(num("y"));
    const int w = int(num("width")), h = int(num("height"));
    // Scales the edges and not the width, the counterpart of how mbWriteControl measures them.
    c->moRect = hs::Rect(scaleX(x), scaleY(y), scaleX(x + w), scaleY(y + h));
    if (type == kCtrlTab || type == kCtrlComboSimple || type == kCtrlComboDropDown || type == kCtrlComboDropList) {
        // Ordered by index, so the place of a row in the file does not matter. For a repeated
        // index the later row counts.
        std::map<std::int64_t, QString> lines;
        for (const XmlElement *l : e->all(type == kCtrlTab ? QStringLiteral("page") : QStringLiteral("row")))
            lines[toInt(l->get(QStringLiteral("index")), -1)] =
                gsJoinTag(l->get(QStringLiteral("tag")), l->get(QStringLiteral("tag_id")));
        QStringList joined;
        // Stops at the first gap: rows 0, 1 and 3 give a text of two lines. A row without an index
        // is stored under -1 and not reached. The pages of a tab control have no gaps here, as
        // mbReadCardHeader has checked them.
        for (std::int64_t i = 0;; ++i) {
            const auto it = lines.find(i);
            if (it == lines.end())
                break;
            joined.append(it->second);
        }
        c->moText = joined.join(QLatin1Char('\n'));
    } else {
        c->moText = gsJoinTag(str("tag"), str("tag_id"));
    }
    c->moVariable = str("att");
    c->mlVariableType = std::int32_t(num("vartype"));
    c->moCommand = str("cmd");
    c->moSerialName = str("serial");
    c->moDefault = str("default");
    c->moSourceVariable = str("folder_att");
    c->moSpecialExtra = str("special_def_extra");
    c->mvSetConfigurations(str("default_skip_cfg"));
    c->moFormula = str("formula");
    c->mlSpecialValue = std::int32_t(num("special_def_val"));
    c->mlSpecialIndex = std::int32_t(num("special_def_index"));
    c->mlDefaultType = std::int32_t(num("default_type"));
    c->mlDefaultSpecial = std::int32_t(num("default_special_value"));
    const std::uint32_t flags = std::uint32_t(num("flags"));
    c->mlOptionBits = std::int32_t(flags & kFlagStyleMask);
    c->mbHasMin = flags & kFlagHasMin;
    c->mbHasMax = flags & kFlagHasMax;
    c->mbAllConfigurations = flags & kFlagAllConfigs;
    c->mbMultiLine = flags & kFlagMultiLine;
    c->mbReadOnly = flags & kFlagReadOnly;
    c->mbPreview = flags & kFlagPreview;
    c->mbDefaultOverwrites = flags & kFlagOverwrites;
    c->mbShowInWeb = flags & kFlagShowInWeb;
    c->mbExact = flags & kFlagExact;
    // With both bits set the first one wins, and with neither the mode is 0.
    c->mlConfigMode = (flags & kFlagConfigAt) ? 1 : (flags & kFlagConfigExcluded) ? 2 : 0;
    if (c->mbHasMin)
        c->mdMin = str("min").trimmed().toDouble();
    if (c->mbHasMax)
        c->mdMax = str("max").trimmed().toDouble();
    // An id that is not among the fonts is no error; the control keeps the font it was created
    // with.
    const auto font = d->fontsById.find(num("font"));
    if (font != d->fontsById.end())
        c->mvSetFont(font->second.first, font->second.second);
    if (const XmlElement *logic = e->find(QStringLiteral("logic"))) {
        QByteArray bytes;
        if (!bytesOfHex(logic->cdata, bytes))
            return mbFail(E_VONK_INVALID_FILE, QStringLiteral("The control logic of a control is not hexadecimal."));
        VarSrc src(VarLib::instance(), pending);
        if (!c->moLogic.mbReadBytes(bytes, src))
            return mbFail(E_VONK_INVALID_FILE, QStringLiteral("The control logic of a control is malformed."));
    }
    // The list by its name among the file's lists (the file's ids are the
    // vault's the card came from).
    const QString listName = str("list");
    // The first list of that name is taken. If there is none, mlCardListID keeps its initial value
    // and the control is still accepted.
    if (c->mlSpecialValue == 104 && !listName.isEmpty() && d->lists)
        for (const XmlElement *l : d->lists->all(QStringLiteral("list")))
            if (l->get(QStringLiteral("name")) == listName) {
                c->mlCardListID = std::int32_t(toInt(l->get(QStringLiteral("id"))));
                break;
            }
    if (const XmlElement *controlled = e->find(QStringLiteral("controlled_list"))) {
        c->moListByVar.moVariable = controlled->get(QStringLiteral("att"));
        VarDefData def;
        def.moName = c->moListByVar.moVariable;
        // The file names the variable, and its id comes from the library in use. The 0 goes with a
        // search by name, where writeDocument passes 1 to search by id. An unknown variable leaves
        // the id unset but keeps its name and values.
        if (!c->moListByVar.moVariable.isEmpty() && VarLib::instance().mbGetVarDef(def, 0))
            c->moListByVar.mlVariableID = def.mlID;
        // The list ids are taken as they stand in the file. A value that occurs twice keeps the
        // later list.
        for (const XmlElement *l : controlled->all(QStringLiteral("list")))
            c->moListByVar.moValueToList[l->get(QStringLiteral("value"))] =
                std::int32_t(toInt(l->get(QStringLiteral("id"))));
    }
    ctrl = std::move(c);
    return true;
}

// Returns the lists in file order. It needs only an opened file, not the header, and gives an
// empty result when there is no "lists" section.
std::vector<CardXmlList> CardXmlFile::moReadLists() const
{
    std::vector<CardXmlList> out;
    if (!d || !d->lists)
        return out;
    for (const XmlElement *l : d->lists->all(QStringLiteral("list"))) {
        CardXmlList list;
        list.mlID = std::int32_t(toInt(l->get(QStringLiteral("id"))));
        list.moName = l->get(QStringLiteral("name"));
        const QString type = l->get(QStringLiteral("type"));
        // A type that is unknown or missing counts as a plain text list, type 1.
        list.mlType = type == QLatin1String("SQL") ? 2 : type == QLatin1String("text_alias") ? 3 : 1;
        list.moServer = l->get(QStringLiteral("server"));
        list.moDatabase = l->get(QStringLiteral("db"));
        list.moUser = l->get(QStringLiteral("user"));
        list.mlRefreshKind = l->get(QStringLiteral("refresh")) == QLatin1String("registry") ? 1 : 0;
        list.moRegistryKey = l->get(QStringLiteral("reg_key"));
        list.mlTimer = std::int32_t(toInt(l->get(QStringLiteral("timer"))));
        // Sorts the rows by index. Unlike the rows of a combo, a gap does not end the list: the
        // indexes 0, 2 and 5 give three rows in a row. One without an index comes first, and a
        // repeated index keeps the later row.
        std::map<std::int64_t, std::pair<QString, QString>> rows;
        for (const XmlElement *r : l->all(QStringLiteral("row")))
            rows[toInt(r->get(QStringLiteral("index")), -1)] = {r->get(QStringLiteral("value")),
                                                                r->get(QStringLiteral("alias"))};
        for (const auto &[index, row] : rows)
            list.moRows.push_back(row);
        out.push_back(std::move(list));
    }
    return out;
}

std::map<QString, QByteArray> CardXmlFile::moReadImages() const
{
    std::map<QString, QByteArray> out;
    if (!d || !d->images)
        return out;
    for (const XmlElement *i : d->images->all(QStringLiteral("image"))) {
        QByteArray bytes;
        // An image whose digits cannot be read is left out without an error, so a caller that
        // needs it has to check for its name.
        if (bytesOfHex(i->cdata, bytes))
            out[i->get(QStringLiteral("name"))] = bytes;
    }
    return out;
}

namespace {

// Writes the header first, because it hands the source to the file, and then each control before
// its children, because a child is placed through the id its parent was given.
bool writeDocument(CFormwrightDoc &doc, CardXmlFile &file, CardXmlSource *source)
{
    // Default values by variable name, as far as the library knows them.
    std::vector<CardXmlDefault> defaults;
    for (const CardNfoEx::DefVal &v : doc.moInfo().moDefVals) {
        VarDefData def;
        def.mlID = v.mlVariableID;
        // A default for a variable the library does not know is skipped, as it has no name to be
        // stored under.
        if (!VarLib::instance().mbGetVarDef(def, 1))
            continue;
        defaults.push_back({def.moName, def.mlType, v.moValue.moGetText()});
    }
    if (!file.mbWriteCardHeader(QSize(doc.mlWidth, doc.mlHeight), doc.moInfo(), doc.moGetExtensionList(), defaults,
                                source))
        return false;
    std::function<bool(const std::vector<CardCtrl *> &, std::uint32_t)> write =
        [&](const std::vector<CardCtrl *> &controls, std::uint32_t parent) {
            for (const CardCtrl *c : controls) {
                std::uint32_t id = 0;
                if (!file.mbWriteControl(*c, parent, id))
                    return false;
                if (!write(c->moGetChildren(), id))
                    return false;
            }
            return true;
        };
    // The controls at the top have the card itself as parent, which is id 1.
    return write(doc.moGetControls(), 1);
}

} // namespace

// The tree is built completely before miClose touches the disk, so a card that cannot be written
// leaves an existing file unchanged.
bool gbWriteCardXml(CFormwrightDoc &doc, const QString &path, CardXmlSource *source, QString *error)
{
    CardXmlFile file;
    bool ok = file.mbOpenForWrite(path) && writeDocument(doc, file, source);
    if (ok)
        ok = file.miClose() == 0;
    if (!ok && error)
        *error = file.moGetError();
    return ok;
}

bool gbWriteCardXmlBytes(CFormwrightDoc &doc, QByteArray &bytes, CardXmlSource *source, QString *error)
{
    CardXmlFile file;
    // With an empty path miClose writes nothing.
    bool ok = file.mbOpenForWrite(QString()) && writeDocument(doc, file, source);
    if (ok) {
        // Has to come before miClose, which drops the tree. On failure the caller's `bytes` stay
        // as they were.
        bytes = file.moGetBytes();
        file.miClose();
    }
    if (!ok && error)
        *error = file.moGetError();
    return ok;
}

// Reads all controls into local storage, checks them, and only then exchanges the document's
// content. A false result up to that point leaves the document's controls in place and frees those
// read so far.
bool gbReadCardXml(CFormwrightDoc &doc, const QByteArray &bytes, QString *error, bool resolveVariables)
{
    CardXmlFile file;
    // The checks made in this function set no text in `file`, so the general message stands in for
    // them.
    const auto fail = [&]() {
        if (error)
            *error =
                file.moGetError().isEmpty() ? QStringLiteral("The card XML file is malformed.") : file.moGetError();
        return false;
    };
    std::uint32_t count = 0;
    QSize size;
    // Starts from the document's present values, so fields that the file does not hold survive the
    // reading.
    CardNfoEx info = doc.moInfo();
    QStringList extensions;
    std::vector<CardXmlDefault> defaults;
    if (!file.mbOpenBytes(bytes) || !file.mbReadCardHeader(count, size, info, extensions, defaults))
        return fail();
    struct Read
    {
        std::unique_ptr<CardCtrl> ctrl;
        std::uint32_t id;
        std::uint32_t parent;
    };
    std::vector<Read> read;
    std::map<std::uint32_t, std::size_t> byId;
    VarIDList pending;
    for (std::uint32_t i = 0; i < count; ++i) {
        Read r;
        std::int32_t page = -1;
        if (!file.mbReadControl(&doc, r.ctrl, r.id, r.parent, page, &pending))
            return fail();
        // An id below 2 would clash with the card's own id 1, and a repeated one would leave it
        // open which control its children belong to.
        if (r.id < 2 || byId.count(r.id))
            return fail();
        byId[r.id] = read.size();
        read.push_back(std::move(r));
    }
    // Parents are tab controls read before their children (the walk is
    // depth first, so anything else is a damaged file).
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i].parent == 1)
            continue;
        const auto it = byId.find(read[i].parent);
        if (it == byId.end() || it->second >= i || read[it->second].ctrl->mlType != kCtrlTab)
            return fail();
    }
    // Done once for the logic of all controls together, and before the document is changed, so
    // that an unknown variable still leaves the old card in place. Without resolveVariables the
    // collected ids are left unresolved.
    if (resolveVariables && !pending.IsEmpty() && !gbResolveVariableIDs(pending, VarLib::instance())) {
        if (error)
            *error = QStringLiteral("The control logic of the card names unknown variables.");
        return false;
    }
    // Attach children to their parents; the top controls go to the document.
    std::vector<CardCtrl *> ptrs;
    // Kept because the loop below empties the owning pointers. A parent comes before its children,
    // so it has already been handed over when they look it up here, and the numbering further down
    // needs the file order too.
    for (Read &r : read)
        ptrs.push_back(r.ctrl.get());
    std::vector<std::unique_ptr<CardCtrl>> top;
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i].parent == 1) {
            top.push_back(std::move(read[i].ctrl));
        } else {
            // The parent takes over the child, so ownership is released here.
            ptrs[byId[read[i].parent]]->mbAddChild(read[i].ctrl.release());
        }
    }
    // The file's defaults replace the old ones and are not merged with them.
    info.moDefVals.RemoveAll();
    for (const CardXmlDefault &v : defaults) {
        VarDefData def;
        def.moName = v.moName;
        // A default for a variable that the library lacks is skipped and does not fail the
        // reading.
        if (!VarLib::instance().mbGetVarDef(def, 0))
            continue;
        CardNfoEx::DefVal out;
        out.mlVariableID = def.mlID;
        out.moValue = v.moValue;
        out.mlVariableType = v.mlType;
        info.moDefVals.AddTail(out);
    }
    doc.mvDeleteControls();
    for (auto &c : top)
        doc.mpAddCtrl(c.release());
    // Numbers run from 1 in file order, so the controls on a tab control follow directly after it.
    // Children are registered here as well, though only top controls were added to the document
    // above.
    for (std::size_t i = 0; i < ptrs.size(); ++i) {
        ptrs[i]->mvSetNumber(std::int32_t(i + 1));
        doc.mvRegisterCtrl(ptrs[i], true);
    }
    doc.moInfo() = info;
    doc.moCard().mvSetExtensions(extensions);
    doc.mvSyncFromCard(extensions);
    // Already scaled for the screen by mbReadCardHeader.
    doc.mlWidth = size.width();
    doc.mlHeight = size.height();
    return true;
}
