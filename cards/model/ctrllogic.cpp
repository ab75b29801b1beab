#include "cards/model/ctrllogic.h"

#include "platform/text.h"
#include "shared/infra/archive.h"

#include <QBuffer>
#include <QDate>

#include <cmath>

namespace {

constexpr std::uint32_t kLogicStart = 1234;
constexpr std::uint32_t kLogicEnd = 9876;
constexpr std::uint32_t kNodeStart = 334455;
constexpr std::uint32_t kNodeEnd = 112233;
// Deeper trees than this are not made by the editor; a deeper input is
// malformed (and would otherwise exhaust the stack).
constexpr int kMaxNodeDepth = 64;
// The smallest stored node and value, to check counts before allocating.
constexpr qint64 kMinNodeBytes = 16;
constexpr qint64 kMinValueBytes = 16;

} // namespace

CtrlLogicValue::~CtrlLogicValue()
{
    if (moVarID)
        moVarID->mpTarget = nullptr;
}

void CtrlLogicNode::mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const
{
    for (const auto &child : moChildren)
        child->mvCollectVariableIDs(ids);
    for (const auto &value : moValues)
        ids.emplace(value->mlVariableID, 0);
}

bool CtrlLogicNode::mbWriteArchive(hs::ArchiveWriter &out, CtrlLogicVariableSrc &src) const
{
    out.writeUInt32(kNodeStart);
    out.writeInt32(mlKind);
    out.writeUInt32(std::uint32_t(moChildren.size()));
    for (const auto &child : moChildren) {
        if (!child->mbWriteArchive(out, src))
            return false;
    }
    out.writeUInt32(std::uint32_t(moValues.size()));
    for (const auto &value : moValues) {
        QString name;
        std::int32_t type = 0;
        if (!src.mbGetVariableName(value->mlVariableID, name, type))
            return false;
        out.writeString(name);
        out.writeInt32(type);
        out.writeInt32(value->mlOperator);
        out.writeString(value->moText);
    }
    out.writeUInt32(kNodeEnd);
    return out.ok();
}

bool CtrlLogicNode::mbReadArchive(hs::ArchiveReader &in, CtrlLogicVariableSrc &src, int depth)
{
    if (depth > kMaxNodeDepth)
        return false;
    moChildren.clear();
    moValues.clear();
    std::uint32_t marker = 0, count = 0;
    if (!in.readUInt32(marker) || marker != kNodeStart || !in.readInt32(mlKind) || !in.readUInt32(count))
        return false;
    if (qint64(count) * kMinNodeBytes > in.remaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto child = std::make_unique<CtrlLogicNode>();
        CtrlLogicNode *raw = child.get();
        moChildren.push_back(std::move(child));
        if (!raw->mbReadArchive(in, src, depth + 1))
            return false;
    }
    if (!in.readUInt32(count) || qint64(count) * kMinValueBytes > in.remaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto value = std::make_unique<CtrlLogicValue>();
        CtrlLogicValue *raw = value.get();
        moValues.push_back(std::move(value));
        QString name;
        std::int32_t type = 0;
        if (!in.readString(name) || !in.readInt32(type))
            return false;
        if (!src.mbGetVariableID(name, type, raw->mlVariableID)) {
            raw->moVarID = RefPtr<VarID>(new VarID(name, type, &raw->mlVariableID));
            src.mvAddUnresolved(raw->moVarID);
        }
        if (!in.readInt32(raw->mlOperator) || !in.readString(raw->moText))
            return false;
    }
    return in.readUInt32(marker) && marker == kNodeEnd;
}

void CtrlLogicNode::mvCopyFrom(const CtrlLogicNode &other)
{
    mlKind = other.mlKind;
    moChildren.clear();
    moValues.clear();
    for (const auto &child : other.moChildren) {
        auto copy = std::make_unique<CtrlLogicNode>();
        copy->mvCopyFrom(*child);
        moChildren.push_back(std::move(copy));
    }
    for (const auto &value : other.moValues) {
        auto copy = std::make_unique<CtrlLogicValue>();
        copy->mlVariableID = value->mlVariableID;
        copy->mlOperator = value->mlOperator;
        copy->moText = value->moText;
        moValues.push_back(std::move(copy));
    }
}

void CtrlLogic::mvCopyFrom(const CtrlLogic &other)
{
    if (this == &other)
        return;
    moActions.clear();
    for (const auto &action : other.moActions) {
        auto copy = std::make_unique<CtrlLogicAction>();
        copy->mlActionType = action->mlActionType;
        copy->mvCopyFrom(*action);
        moActions.push_back(std::move(copy));
    }
}

void CtrlLogic::mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const
{
    for (const auto &action : moActions)
        action->mvCollectVariableIDs(ids);
}

bool CtrlLogic::mbWriteArchive(hs::ArchiveWriter &out, CtrlLogicVariableSrc &src) const
{
    out.writeUInt32(kLogicStart);
    out.writeUInt32(std::uint32_t(moActions.size()));
    for (const auto &action : moActions) {
        out.writeInt32(action->mlActionType);
        if (!action->mbWriteArchive(out, src))
            return false;
    }
    out.writeUInt32(kLogicEnd);
    return out.ok();
}

bool CtrlLogic::mbReadArchive(hs::ArchiveReader &in, CtrlLogicVariableSrc &src)
{
    std::uint32_t marker = 0, count = 0;
    if (!in.readUInt32(marker) || marker != kLogicStart || !in.readUInt32(count))
        return false;
    if (qint64(count) * (4 + kMinNodeBytes) > in.remaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto action = std::make_unique<CtrlLogicAction>();
        CtrlLogicAction *raw = action.get();
        moActions.push_back(std::move(action));
        if (!in.readInt32(raw->mlActionType) || !raw->mbReadArchive(in, src))
            return false;
    }
    return in.readUInt32(marker) && marker == kLogicEnd;
}

bool CtrlLogic::mbWriteBytes(QByteArray &bytes, CtrlLogicVariableSrc &src) const
{
    QByteArray buffer;
    hs::ArchiveWriter out(&buffer);
    if (!mbWriteArchive(out, src))
        return false;
    bytes = buffer;
    return true;
}

bool CtrlLogic::mbReadBytes(const QByteArray &bytes, CtrlLogicVariableSrc &src)
{
    hs::ArchiveReader in(bytes);
    return mbReadArchive(in, src);
}

namespace {

struct DateParts
{
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
};

DateParts splitDate(double date)
{
    DateParts p;
    if (!std::isfinite(date) || std::fabs(date) > 2958465.0) // beyond 31 December 9999
        return p;
    double whole = 0;
    const double fraction = std::fabs(std::modf(date, &whole));
    qint64 seconds = qint64(std::llround(fraction * 86400.0));
    qint64 days = qint64(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += date < 0 ? -1 : 1;
    }
    const QDate d = QDate(1899, 12, 30).addDays(days);
    if (!d.isValid())
        return p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    p.hour = int(seconds / 3600);
    p.minute = int(seconds / 60 % 60);
    p.second = int(seconds % 60);
    return p;
}

// The month texts as the vault's clients read them ("Mars" included).
const char *const kMonthNames[] = {"January", "February", "Mars",      "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char *const kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString monthName(int month, bool full)
{
    if (month < 1 || month > 12)
        return QString();
    return QString::fromLatin1(full ? kMonthNames[month - 1] : kMonthAbbreviations[month - 1]);
}

} // namespace

bool gbFormatDate(double date, int code, int mode, QString &text)
{
    text.clear();
    if (date == 0)
        return false;
    const DateParts p = splitDate(date);
    const int yy = p.year < 0 ? -1 : p.year % 100;
    const QString abbr = monthName(p.month, false);
    const QString full = monthName(p.month, true);
    int hour12 = p.hour;
    QString ampm = QStringLiteral("AM");
    if (p.hour > 12) {
        hour12 = p.hour - 12;
        ampm = QStringLiteral("PM");
    }
    bool hasTime = false;
    if (mode == 2 && (code == 0 || code == 100 || code == 109)) {
        text = hs::format(QStringLiteral("%s %02d %04d"), abbr, p.day, p.year);
    } else if (mode == 2 && code == 121) {
        text = hs::format(QStringLiteral("%04d-%02d-%02d"), p.year, p.month, p.day);
    } else {
        switch (code) {
        case 0:
        case 100:
            text = hs::format(QStringLiteral("%s %02d %04d %02d:%02d %s"), abbr, p.day, p.year, hour12, p.minute, ampm);
            hasTime = true;
            break;
        case 1:
            text = hs::format(QStringLiteral("%02d/%02d/%02d"), p.month, p.day, yy);
            break;
        case 2:
            text = hs::format(QStringLiteral("%02d.%02d.%02d"), yy, p.month, p.day);
            break;
        case 3:
            text = hs::format(QStringLiteral("%02d/%02d/%02d"), p.day, p.month, yy);
            break;
        case 4:
            text = hs::format(QStringLiteral("%02d.%02d.%02d"), p.day, p.month, yy);
            break;
        case 5:
            text = hs::format(QStringLiteral("%02d-%02d-%02d"), p.day, p.month, yy);
            break;
        case 6:
            text = hs::format(QStringLiteral("%02d %s %02d"), p.day, abbr, yy);
            break;
        case 7:
            text = hs::format(QStringLiteral("%s %02d, %02d"), abbr, p.day, yy);
            break;
        case 10:
            text = hs::format(QStringLiteral("%02d-%02d-%02d"), p.month, p.day, yy);
            break;
        case 11:
            text = hs::format(QStringLiteral("%02d/%02d/%02d"), yy, p.month, p.day);
            break;
        case 12:
            text = hs::format(QStringLiteral("%02d%02d%02d"), yy, p.month, p.day);
            break;
        case 101:
            text = hs::format(QStringLiteral("%02d/%02d/%04d"), p.month, p.day, p.year);
            break;
        case 102:
            text = hs::format(QStringLiteral("%04d.%02d.%02d"), p.year, p.month, p.day);
            break;
        case 103:
            text = hs::format(QStringLiteral("%02d/%02d/%04d"), p.day, p.month, p.year);
            break;
        case 104:
            text = hs::format(QStringLiteral("%02d.%02d.%04d"), p.day, p.month, p.year);
            break;
        case 105:
            text = hs::format(QStringLiteral("%02d-%02d-%04d"), p.day, p.month, p.year);
            break;
        case 106:
            text = hs::format(QStringLiteral("%02d %s %04d"), p.day, abbr, p.year);
            break;
        case 107:
            text = hs::format(QStringLiteral("%s %02d, %04d"), abbr, p.day, p.year);
            break;
        case 109:
            text = hs::format(QStringLiteral("%s %02d %04d %02d:%02d:%02d:000 %s"), abbr, p.day, p.year, hour12,
                              p.minute, p.second, ampm);
            hasTime = true;
            break;
        case 110:
            text = hs::format(QStringLiteral("%02d-%02d-%04d"), p.month, p.day, p.year);
            break;
        case 111:
            text = hs::format(QStringLiteral("%04d/%02d/%02d"), p.year, p.month, p.day);
            break;
        case 112:
            text = hs::format(QStringLiteral("%04d%02d%02d"), p.year, p.month, p.day);
            break;
        case 120:
            text = hs::format(QStringLiteral("%04d-%02d-%02d"), p.year, p.month, p.day);
            break;
        case 121:
            text = hs::format(QStringLiteral("%04d-%02d-%02d %02d:%02d:%02d.000"), p.year, p.month, p.day, p.hour,
                              p.minute, p.second);
            hasTime = true;
            break;
        default: // 113 and every other code
            if (mode == 2) {
                text = hs::format(QStringLiteral("%02d %s %04d"), p.day, full, p.year);
            } else {
                text = hs::format(QStringLiteral("%02d %s %04d %02d:%02d:%02d:000"), p.day, full, p.year, p.hour,
                                  p.minute, p.second);
                hasTime = true;
            }
            break;
        }
    }
    if (mode == 2)
        return true;
    if (mode == 1 && !hasTime)
        text += hs::format(QStringLiteral(" %02d:%02d:%02d"), p.hour, p.minute, p.second);
    else if (mode == 3 && !hasTime)
        text += hs::format(QStringLiteral(" %02d:%02d"), p.hour, p.minute);
    return true;
}
