#pragma once
// A serial-number generator's definition as the module edits it: a new
// definition, filling one from edited fields, the data block of a generator
// in an export file, and the two data sources the generator dialog reads and
// writes through (the vault, or an export file).

#include "outside/querion/spvariables.h"
#include "shared/infra/querionlink/storedchange.h"

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class ExportFileDocument;
class ObjectFileItem;
class QWidget;
class VaultInfo;

namespace relicbox {

// The generator kinds.
enum SerNoType : long { sntString = 1, sntFile = 2, sntAddIn = 3, sntList = 4 };
inline constexpr int kMaxSerNoName = 50;
inline constexpr int kMaxSerNoData = 300;
// The export item kind of serial-number generators.
inline constexpr int kItemKindSerialNumber = 17;

// A definition for a new generator.
SerNoDef gvNewSerNoDef();
// Puts edited fields into a definition: the name and data cut to their
// limits; a list text split into values at each line feed (every value
// trimmed and cut). `keepData` leaves the data text of a list as it was.
void gvFillSerNoDef(SerNoDef &def, const QString &name, long type, const QString &data, bool keepData);
// The values joined by "\r\n".
QString gvJoinValues(const SerNoDef &def);

// The data block of a generator (the name is the item's); false on a write
// failure.
bool gbWriteSerNoBlock(const SerNoDef &def, QByteArray &out);
// Reads a block into the definition (name and id are left alone).
// E_VONK_IO_ERROR for another block version, a count or length beyond the
// bytes left, or a short block.
HRESULT ghReadSerNoBlock(const QByteArray &bytes, SerNoDef &def);
// The export item of a definition (kind 17, named after it, its block as
// data; one reference for the caller); E_VONK_IO_ERROR when the block
// cannot be written.
HRESULT ghBuildSerNoItem(const SerNoDef &def, ObjectFileItem *&item);

// What the generator dialog reads and writes through.
class SerNoDlgCallback
{
public:
    virtual ~SerNoDlgCallback() = default;
    virtual HRESULT mhGet(QString &name, long &type, QString &data, std::int64_t &counter, QStringList &addIns) = 0;
    // `counter` only when the user changed it.
    virtual HRESULT mhSave(const QString &name, long type, const QString &data,
                           std::optional<std::int64_t> counter) = 0;
    // Turns a generator that reads its values from a file into a list
    // generator (stored); false when it did not happen.
    virtual bool mbConvertFileToList(QWidget *parent, const QString &name, QString &data, std::int64_t counter) = 0;
    const SerNoDef &definition() const { return m_def; }

protected:
    explicit SerNoDlgCallback(const SerNoDef &def) : m_def(def) {}
    SerNoDef m_def;
};

// A generator of the vault.
class SerNoDlgCallbackDb final : public SerNoDlgCallback
{
public:
    SerNoDlgCallbackDb(const SerNoDef &def, VaultInfo *vault);
    ~SerNoDlgCallbackDb() override;
    HRESULT mhGet(QString &name, long &type, QString &data, std::int64_t &counter, QStringList &addIns) override;
    HRESULT mhSave(const QString &name, long type, const QString &data, std::optional<std::int64_t> counter) override;
    // Reads the file's values through the vault client object (logged in as
    // the vault's user) and stores them as a list with the counter plus 1.
    // A failure other than a cancel is shown.
    bool mbConvertFileToList(QWidget *parent, const QString &name, QString &data, std::int64_t counter) override;

private:
    RefPtr<VaultInfo> m_vault;
    // The vault's history of the generator as mhGet read it: a save asks
    // before it overwrites another program's save (kStoredChangeDeclined
    // when the user says No).
    hs::StoredChangeGuard m_stored;
    QString m_loadedName;
};

// A generator inside an export file.
class SerNoDlgCallbackFile final : public SerNoDlgCallback
{
public:
    SerNoDlgCallbackFile(const SerNoDef &def, ExportFileDocument *doc);
    ~SerNoDlgCallbackFile() override;
    HRESULT mhGet(QString &name, long &type, QString &data, std::int64_t &counter, QStringList &addIns) override;
    // A failed write leaves the definition as it was.
    HRESULT mhSave(const QString &name, long type, const QString &data, std::optional<std::int64_t> counter) override;
    // An export file has no vault to read the file's values from.
    bool mbConvertFileToList(QWidget *, const QString &, QString &, std::int64_t) override { return false; }

private:
    ExportFileDocument *m_doc; // referenced
};

} // namespace relicbox
