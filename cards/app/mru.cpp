/*
 * Keeps the recent-cards list in memory as rows sorted by time and moves it to and from two
 * multi-string registry values. Loading reads the card files first, then the vault's cards, parses
 * each text into a row and inserts it by time; saving splits the rows again by whether the card id
 * is 0. The vault passed to the load is remembered and picks the key for the next save, so a load
 * must come before a save that should store vault cards. Readers such as the menu take rows from
 * the newest end.
 */
#include "cards/app/mru.h"

#include "platform/registry.h"
#include "shared/infra/settings.h"

#include <QAction>
#include <QMenu>

#include <cstddef>

namespace {

const QString kValue = QStringLiteral("FormwrightMru");

// Appends to `out`, so two lists can be read into one. A key without the value still counts as
// read; false means the key did not open.
bool readList(const QString &path, QStringList &out)
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, path, KEY_READ | KEY_WRITE, true))
        return false;
    QStringList values;
    if (key.mbGetMultiString(kValue, values))
        out += values;
    return true;
}

bool writeList(const QString &path, const QStringList &list)
{
    Registry key;
    return key.mbOpen(HKEY_CURRENT_USER, path, KEY_READ | KEY_WRITE, true) && key.mbSetMultiString(kValue, list);
}

} // namespace

QString gsRegistryKeyComponent(const QString &name)
{
    QString out;
    out.reserve(name.size());
    // Escaping "%" as well keeps the results distinct: "\" becomes "%5C", while a name that is
    // literally "%5C" becomes "%255C".
    for (QChar c : name) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else if (c == QChar(0))
            out += QStringLiteral("%00");
        else
            out += c;
    }
    return out;
}

// The name goes in last, so a "%1" inside it is not taken for a placeholder.
QString MruRow::moFormat() const { return QStringLiteral("%1|%2|%3|%4").arg(time).arg(cardId).arg(folderId).arg(name); }

bool MruRow::mbParse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    // A text with more or fewer than four fields leaves the row untouched.
    if (parts.size() != 4)
        return false;
    time = parts[0].toLongLong();
    cardId = parts[1].toInt();
    folderId = parts[2].toInt();
    name = parts[3];
    return true;
}

bool MruRow::mbSameCard(const MruRow &other) const
{
    if (cardId == 0 && other.cardId == 0)
        return name.compare(other.name, Qt::CaseInsensitive) == 0;
    // A card id names one card of the vault wherever its folder is: the
    // folder recorded for it changes when the card is saved into another
    // folder, saved as a search or template card (which keep no folder) or
    // exported, and the card must not stand in the list twice.
    return cardId != 0 && other.cardId != 0 && cardId == other.cardId;
}

QString MruRowList::soFileKey() { return hs::productRootKey() + QStringLiteral("\\Formwright"); }

QString MruRowList::soVaultKey(const QString &vault)
{
    return hs::productRootKey() + QStringLiteral("\\Vaults\\") + gsRegistryKeyComponent(vault);
}

void MruRowList::mvInsert(const MruRow &row)
{
    auto it = m_rows.begin();
    // `<=` walks past equal times, so of two rows with time 50 the later insert counts as newer.
    while (it != m_rows.end() && it->time <= row.time)
        ++it;
    m_rows.insert(it, row);
}

bool MruRowList::mbRemove(const MruRow &row)
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        if (it->mbSameCard(row)) {
            m_rows.erase(it);
            return true;
        }
    }
    return false;
}

bool MruRowList::mbLoad(const QString &vault)
{
    m_vault = vault;
    QStringList texts;
    if (!readList(soFileKey(), texts))
        return false;
    if (!vault.isEmpty() && !readList(soVaultKey(vault), texts))
        return false;
    // The old rows go only after both reads have succeeded.
    m_rows.clear();
    for (const QString &text : texts) {
        MruRow row;
        if (row.mbParse(text))
            mvInsert(row);
    }
    // A list stored with a card twice keeps its newest entry.
    for (std::size_t newer = m_rows.size(); newer-- > 0;) {
        // With A, B, A the pass from index 2 erases index 0, and `newer` follows its entry to 1.
        for (std::size_t older = newer; older-- > 0;) {
            if (m_rows[older].mbSameCard(m_rows[newer])) {
                m_rows.erase(m_rows.begin() + std::ptrdiff_t(older));
                --newer; // the newer entry moved down by one
            }
        }
    }
    return true;
}

bool MruRowList::mbSave()
{
    QStringList files, cards;
    for (const MruRow &row : m_rows) {
        if (row.name.contains(QLatin1Char('|')))
            continue;
        (row.cardId == 0 ? files : cards).append(row.moFormat());
    }
    // Rows are oldest first, so trimming the front of eight files drops the two oldest.
    while (files.size() > kMaxStored)
        files.removeFirst();
    while (cards.size() > kMaxStored)
        cards.removeFirst();
    if (!writeList(soFileKey(), files))
        return false;
    return m_vault.isEmpty() || writeList(soVaultKey(m_vault), cards);
}

std::vector<MruRow> MruRowList::moNewest(int count) const
{
    std::vector<MruRow> out;
    for (auto it = m_rows.rbegin(); it != m_rows.rend() && int(out.size()) < count; ++it)
        out.push_back(*it);
    return out;
}

void MruRowList::mvFillMenu(QMenu *menu) const
{
    if (!menu)
        return;
    for (QAction *a : menu->actions()) {
        const int id = a->data().toInt();
        if (id >= kFirstCommand && id <= kLastCommand) {
            menu->removeAction(a);
            delete a;
        }
    }
    // The separator of the previous fill is left next to the one before the entries; one of the
    // pair goes, or separators would pile up.
    QList<QAction *> actions = menu->actions();
    const qsizetype count = actions.size();
    if (count >= 3 && actions[count - 2]->isSeparator() && actions[count - 3]->isSeparator()) {
        QAction *extra = actions[count - 3];
        menu->removeAction(extra);
        delete extra;
    }
    actions = menu->actions();
    QAction *last = actions.isEmpty() ? nullptr : actions.last();
    const std::vector<MruRow> newest = moNewest(kMaxMenu);
    for (int i = 0; i < int(newest.size()); ++i) {
        auto *action = new QAction(QStringLiteral("%1 ").arg(i + 1) + newest[size_t(i)].name, menu);
        action->setData(kFirstCommand + i);
        menu->insertAction(last, action);
    }
    if (!newest.empty())
        menu->insertSeparator(last);
}
