// Search formulas of multi-variable search sources: the defaults of the
// variables a search field stands for, combined into the field's default.

#include "cards/model/cardctrl.h"
#include "cards/model/varlib.h"

#include "outside/querion/spsearch.h"
#include "outside/querion/spvariables.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace {

const QLatin1String kSourcePrefix("@(");

QString variableName(std::int32_t id)
{
    VarDefData def;
    def.mlID = id;
    if (!VarLib::instance().mbGetVarDef(def, 1))
        return QString();
    // Lower case, like the keys made from the parsed names, so both kinds are looked up in levels
    // alike.
    return def.moName.moGetText().toLower();
}

} // namespace

bool CardCtrl::mbHasMultiVariableSource() const
{
    if (moCommand.startsWith(kSourcePrefix))
        return true;
    return std::any_of(m_children.begin(), m_children.end(),
                       [](const CardCtrl *child) { return child->mbHasMultiVariableSource(); });
}

// Replaces moDefault only on a control whose command starts with "@(". The save runs this before
// it writes the controls, because a search card's default type depends on whether moDefault is
// empty.
void CardCtrl::mvBuildSearchFormulas(const UseLevels &levels, const FormulasByName *byName, const FormulasById *byId)
{
    if (!byName || !byId || !moCommand.startsWith(kSourcePrefix))
        return;
    QStringList names, unused3;
    QList<long> ids, unused4;
    bool flag = false;
    long type = 0;
    SpSearch::mzbParseMultiVariableSource(SpStr(moCommand), names, ids, unused3, unused4, flag, type);

    QList<QPair<QString, QString>> pairs;
    for (const QString &name : std::as_const(names)) {
        const QString key = name.toLower();
        if (auto it = byName->find(key); it != byName->end())
            pairs.append({key, it->second});
    }
    for (long id : std::as_const(ids)) {
        if (auto it = byId->find(std::int32_t(id)); it != byId->end())
            pairs.append({variableName(std::int32_t(id)), it->second});
    }
    // No source variable has a default, so a formula combined earlier must not survive.
    if (pairs.isEmpty()) {
        moDefault.clear();
        return;
    }

    // The set of formulas, ascending, each with the flags its check gave.
    std::map<QString, std::uint32_t> formulas;
    bool anyAt = false, anyColon = false;
    for (const auto &[name, value] : std::as_const(pairs)) {
        QString text = value.trimmed();
        if (text.isEmpty())
            continue;
        const auto level = levels.find(name);
        // Level 2 always rewrites the text as an "=" pattern, level 1 only if it has no ":" or
        // "@:" prefix; other levels leave it as trimmed.
        if (level != levels.end()
            && (level->second == 2
                || (level->second == 1 && !text.startsWith(QLatin1Char(':')) && !text.startsWith(QLatin1String("@:")))))
            text = QLatin1Char('=')
                + SpSearch::mzoGetCorrectPattern(SpStr(text), SpSearch::kSyntaxParameters, false).moGetText();
        const std::uint32_t flags = SpSearch::mzoCheckSyntax(SpStr(text)).mulFlags;
        // Keyed by text, so equal defaults of two variables count once and the order of the
        // variables does not affect the result.
        formulas[text] = flags;
        anyAt = anyAt || (flags & 0x80);
        anyColon = anyColon || (flags & 0x40);
    }
    const bool single = formulas.size() == 1;
    const bool anyPrefix = anyAt || anyColon;

    QString joined;
    for (const auto &[formula, flags] : formulas) {
        QString text = formula;
        // Prefixes come off here because one common prefix is put before the whole formula at the
        // end.
        if (flags & 0x80)
            text = text.mid(2);
        else if (flags & 0x40)
            text = text.mid(1);
        // One "@:" part makes the whole formula advanced, so parts in the other syntax are
        // converted to match.
        if (!(flags & 0x20) && !(flags & 0x80) && anyAt) {
            SpStr converted(text);
            SpSearch::mzvConvertSyntaxToAdvanced(converted);
            text = converted.moGetText();
        }
        // With ":x" (flags 0x40) and "y" (flags 1) the parts become "x" and "{y}", and the result
        // is ": x & {y}". If no part had a prefix, "y" would stay bare, since parentheses need a
        // low-bits value above 1 or flag 0x20.
        if (!(flags & 0x20) && anyPrefix && !(flags & 0x40) && !(flags & 0x80)
            && ((flags & 7) != 0 || (flags & 0x18) == 0x10))
            text = QLatin1Char('{') + text + QLatin1Char('}');
        else if (!single && ((flags & 0x20) || (flags & 7) > 1))
            text = QLatin1Char('(') + text + QLatin1Char(')');
        if (!joined.isEmpty())
            joined += QLatin1String(" & ");
        joined += text;
    }
    // Cutting the prefix from ": x" leaves " x", so no second space is added.
    const auto prefixed = [&joined](const QString &prefix) {
        return joined.startsWith(QLatin1Char(' ')) ? QString(prefix + joined)
                                                   : QString(prefix + QLatin1Char(' ') + joined);
    };
    // When both kinds occur, "@:" wins.
    if (anyAt)
        joined = prefixed(QStringLiteral("@:"));
    else if (anyColon)
        joined = prefixed(QStringLiteral(":"));
    moDefault = joined;
}
