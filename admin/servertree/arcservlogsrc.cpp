/*
 * Reads the server's log through its log reader, encodes the records in the local log format and
 * serves the blocks to a viewer one by one. m_records owns the blocks and m_positions holds their
 * start addresses; a Position handed out points into m_positions, so a reload makes earlier ones
 * invalid. The first miGetFirstOfLast loads on demand, and mbSaveCopy writes the same blocks to a
 * file.
 */
#include "admin/servertree/arcservlogsrc.h"

#include "admin/servertree/treetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/vlg.h"

#include "platform/hresult_codes.h"
#include "platform/systime.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

ArcServLogSrc::ArcServLogSrc(IFVServer *server, const QString &displayName, StatusText status)
    : m_server(server)
    , m_name(displayName)
    , m_status(std::move(status))
{}

ArcServLogSrc::~ArcServLogSrc() = default;

LogFileSrc::Position ArcServLogSrc::miGetFirstOfLast()
{
    if (!m_loaded)
        mhLoadAll(nullptr);
    return m_positions.empty() ? nullptr : &m_positions[0];
}

// A null position, or one outside the current table, gives null. With three records, the call on
// the third slot returns that record and sets position to null, which ends the walk.
const void *ArcServLogSrc::mpoGetNextRecord(Position &position)
{
    auto *p = static_cast<const void *const *>(position);
    if (!p || m_positions.empty() || p < m_positions.data() || p >= m_positions.data() + m_positions.size()) {
        position = nullptr;
        return nullptr;
    }
    const void *record = *p;
    ++p;
    position = p == m_positions.data() + m_positions.size() ? nullptr : p;
    return record;
}

bool ArcServLogSrc::mhLoadAll(QWidget *parent)
{
    // Set before the outcome is known: after a failed load miGetFirstOfLast does not try again by
    // itself, only a direct call does.
    m_loaded = true;
    m_records.clear();
    m_positions.clear();
    auto status = [this](const QString &text) {
        if (m_status)
            m_status(text);
    };
    // Starts as a failure so that a null server skips the reading and ends in the common error
    // path below.
    HRESULT hr = E_POINTER;
    ComPtr<IFVLogReader> reader;
    if (m_server)
        hr = m_server.as(reader);
    if (SUCCEEDED(hr) && !reader)
        hr = E_POINTER;
    std::int32_t count = 0;
    if (SUCCEEDED(hr))
        hr = reader->GetRecordCount(&count);
    for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
        // With 45 records the text appears at i = 0, 20 and 40.
        if (i % kStatusStep == 0)
            status(hs::format(QStringLiteral("Reading record %d/%d from the server..."), int(i), int(count)));
        HRESULT code = S_OK;
        std::uint32_t flags = 0;
        double time = 0;
        BStr message, module, details;
        hr = reader->GetRecord(i, &code, &flags, &time, &message, &module, &details);
        if (FAILED(hr))
            break;
        hs::vlg::RecordHeader header;
        VariantTimeToSystemTime(time, &header.time);
        header.status = code;
        header.kind = flags;
        // Module, message and details take the places of module, function
        // and description.
        m_records.push_back(hs::vlg::encode(header, module.toString(), message.toString(), details.toString()));
    }
    status(QString());
    // Filled before hr is checked, so records read ahead of a failure can still be walked although
    // the load returns false.
    for (const QByteArray &r : m_records)
        m_positions.push_back(r.constData());
    if (FAILED(hr)) {
        hs::tree::showError(hr, QString(), MB_OK | MB_ICONERROR);
        (void)parent;
        return false;
    }
    return true;
}

// For example "Log: srv-1.a" becomes "Log__srv_1_a". Letters of any script stay, and the length
// does not change.
QString ArcServLogSrc::moTempBaseName(const QString &displayName)
{
    QString base = displayName;
    for (QChar &c : base) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return base;
}

// Writes what was loaded and loads nothing itself, so mhLoadAll has to run first.
bool ArcServLogSrc::mbSaveCopy(const QString &path)
{
    // The records go to a temporary file beside the target, which replaces
    // the target only once it is written whole: a copy that fails on the
    // way leaves the old file as it was and no temporary file behind.
    // Unbuffered: a write the system refuses is seen here, at the record,
    // and the temporary file is dropped.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        hs::tree::messageBox(QStringLiteral("Could not create temporary log."), MB_OK);
        return false;
    }
    for (const QByteArray &r : m_records) {
        if (out.write(r) != r.size()) {
            out.cancelWriting();
            hs::tree::messageBox(QStringLiteral("Could not write temporary copy of log. Out of disk?"), MB_OK);
            return false;
        }
    }
    if (!out.commit()) {
        hs::tree::messageBox(
            TSS_internal(10, QStringLiteral("TS"), QStringLiteral("Journex"), QStringLiteral("Error saving the file.")),
            MB_OK);
        return false;
    }
    return true;
}
