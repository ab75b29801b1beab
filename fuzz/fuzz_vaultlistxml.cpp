// The vault list a web API server answers (WebAPIClient::moReadVaults), an
// XML document of vault records.
//
// Property: a refused document gives no records and the reader's message;
// an accepted one, written out again as a plain document (every record of
// the first kind, every field a child element, every character outside
// printable ASCII as a character reference), reads back to the same
// records in the same order.

#include "fuzz/fuzz_support.h"

#include "modules/webservers/webapiclient.h"

#include <QByteArray>
#include <QString>

namespace {

using netharbor::VaultRegInfo;
using netharbor::WebAPIClient;

QString escaped(const QString &text)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x20 && c < 0x7F && c != U'<' && c != U'>' && c != U'&')
            out += QChar(char16_t(c));
        else
            out += QStringLiteral("&#x%1;").arg(std::uint32_t(c), 0, 16);
    }
    return out;
}

QByteArray document(const QList<VaultRegInfo> &vaults)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?><ArrayOfVaultProperties>");
    const auto field = [&xml](const char *name, const QString &value) {
        xml += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), escaped(value));
    };
    for (const VaultRegInfo &v : vaults) {
        xml += QStringLiteral("<VaultProperties>");
        field("Name", v.Name);
        field("DatabaseName", v.DatabaseName);
        field("DatabaseServer", v.DatabaseServer);
        field("ArchiveServer", v.ArchiveServer);
        // The reader takes a signed number; the port keeps its bits.
        field("ArchiveServerPort", QString::number(std::int32_t(v.ArchiveServerPort)));
        field("IndexingUserId", QString::number(v.IndexingUserId));
        field("CommandTimeOut", QString::number(v.CommandTimeOut));
        xml += QStringLiteral("</VaultProperties>");
    }
    xml += QStringLiteral("</ArrayOfVaultProperties>");
    return xml.toUtf8();
}

bool same(const VaultRegInfo &a, const VaultRegInfo &b)
{
    return a.Name == b.Name && a.DatabaseName == b.DatabaseName && a.DatabaseServer == b.DatabaseServer
        && a.ArchiveServer == b.ArchiveServer && a.ArchiveServerPort == b.ArchiveServerPort
        && a.IndexingUserId == b.IndexingUserId && a.CommandTimeOut == b.CommandTimeOut;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<VaultRegInfo> vaults;
    VaultRegInfo stale;
    stale.Name = QStringLiteral("stale");
    vaults.append(stale);
    const netharbor::HttpResult r = WebAPIClient::moReadVaults(xml, vaults);
    if (!r.success) {
        HS_FUZZ_CHECK(vaults.isEmpty() && !r.message.isEmpty() && !r.cancelled);
        return 0;
    }
    HS_FUZZ_CHECK(r.message.isEmpty());
    QList<VaultRegInfo> back;
    const QByteArray again = document(vaults);
    HS_FUZZ_CHECK(WebAPIClient::moReadVaults(again, back).success);
    HS_FUZZ_CHECK(back.size() == vaults.size());
    for (qsizetype i = 0; i < vaults.size(); ++i)
        HS_FUZZ_CHECK(same(back[i], vaults[i]));
    return 0;
}
