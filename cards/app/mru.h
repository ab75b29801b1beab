#pragma once
// The recent-cards list: vault cards by id and card files by path, stored
// per user in the registry (card files for every vault under the program's
// key, vault cards under the vault's key), at most six of each, oldest
// first. The list is reloaded before every change so that several running
// editors share it.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QMenu;

struct MruRow
{
    std::int32_t cardId = 0; // 0 for a card file
    std::int32_t folderId = 0;
    QString name; // card name, or the card file's path
    std::int64_t time = 0; // seconds since 1970 (UTC)

    // "time|card id|folder id|name". A name holding "|" cannot be stored.
    QString moFormat() const;
    // Exactly four fields separated by single "|"; numbers that do not read
    // count as 0.
    bool mbParse(const QString &text);
    // Card files by path without regard to case; vault cards by id (a
    // card keeps its id when its folder changes).
    bool mbSameCard(const MruRow &other) const;
};

class MruRowList
{
public:
    static constexpr int kMaxStored = 6;
    static constexpr int kMaxMenu = 6;
    static constexpr int kMaxStartPage = 7;
    static constexpr int kFirstCommand = 109;
    static constexpr int kLastCommand = 116;
    static constexpr int kClearCommand = 117;

    // The registry keys: the card-file list and a vault's list.
    static QString soFileKey();
    static QString soVaultKey(const QString &vault);

    // Reads both lists; a card stored twice keeps its newest entry.
    bool mbLoad(const QString &vault);
    bool mbSave();
    // Inserts by time (after entries of the same time).
    void mvInsert(const MruRow &row);
    // Removes the first entry of the same card; false when there is none.
    bool mbRemove(const MruRow &row);
    void mvClear() { m_rows.clear(); }
    // The File menu: entries 109.. before the menu's last item, newest first.
    void mvFillMenu(QMenu *menu) const;
    // Newest first, at most `count`.
    std::vector<MruRow> moNewest(int count) const;

    const std::vector<MruRow> &rows() const { return m_rows; }
    const QString &vault() const { return m_vault; }

private:
    std::vector<MruRow> m_rows; // oldest first
    QString m_vault;
};

// A vault or card name as one registry key component: "\" and "%" (and a
// NUL) are escaped so that the name can never reach another key.
QString gsRegistryKeyComponent(const QString &name);
