// The readers of a web API server's answers. The first input byte chooses
// the reader; the rest is the answer.
// - The vault list: a document is read or refused; what it reads, written
//   again as a plain list, reads back to the same records.
// - The file server root: the path read holds no quote, and written as the
//   client sends it, it reads back unchanged.
// - The indexing user: the id read, written as a number, reads back the same.

#include "fuzz/fuzz_support.h"

#include "modules/webservers/webapiclient.h"

#include <QByteArray>
#include <QString>

using netharbor::VaultRegInfo;
using netharbor::WebAPIClient;

namespace {

// Every character but letters and digits as a character reference, so the
// text reads back exactly (line ends and blanks included).
QByteArray escaped(const QString &text)
{
    QByteArray out;
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += char(c);
        else
            out += "&#" + QByteArray::number(quint32(c)) + ';';
    }
    return out;
}

QByteArray element(const char *name, const QString &text)
{
    return QByteArray("<") + name + '>' + escaped(text) + "</" + name + '>';
}

QByteArray write(const QList<VaultRegInfo> &vaults)
{
    QByteArray out = "<ArrayOfVaultProperties>";
    for (const VaultRegInfo &v : vaults) {
        out += "<VaultProperties>";
        out += element("Name", v.Name);
        out += element("DatabaseName", v.DatabaseName);
        out += element("DatabaseServer", v.DatabaseServer);
        out += element("ArchiveServer", v.ArchiveServer);
        // The port is read as a signed number and kept as its bits.
        out += element("ArchiveServerPort", QString::number(std::int32_t(v.ArchiveServerPort)));
        out += element("IndexingUserId", QString::number(v.IndexingUserId));
        out += element("CommandTimeOut", QString::number(v.CommandTimeOut));
        out += "</VaultProperties>";
    }
    return out + "</ArrayOfVaultProperties>";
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
    if (size == 0)
        return 0;
    const QByteArray answer(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        QList<VaultRegInfo> vaults;
        if (!WebAPIClient::moReadVaults(answer, vaults).success) {
            HS_FUZZ_CHECK(vaults.isEmpty());
            return 0;
        }
        QList<VaultRegInfo> again;
        HS_FUZZ_CHECK(WebAPIClient::moReadVaults(write(vaults), again).success);
        HS_FUZZ_CHECK(again.size() == vaults.size());
        for (qsizetype i = 0; i < vaults.size(); ++i)
            HS_FUZZ_CHECK(same(vaults[i], again[i]));
        return 0;
    }
    case 1: {
        const QString path = WebAPIClient::moReadFileServerRoot(QString::fromUtf8(answer));
        HS_FUZZ_CHECK(!path.contains(QLatin1Char('"')));
        QString sent = path;
        sent.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        HS_FUZZ_CHECK(WebAPIClient::moReadFileServerRoot(QLatin1Char('"') + sent + QLatin1Char('"')) == path);
        return 0;
    }
    default: {
        const int id = WebAPIClient::miReadIndexingUser(QString::fromUtf8(answer));
        HS_FUZZ_CHECK(WebAPIClient::miReadIndexingUser(QLatin1Char('"') + QString::number(id) + QLatin1Char('"'))
                      == id);
        return 0;
    }
    }
}
