#pragma once
// SpSearch: the search syntax of the vault's search forms (static members
// only). Texts, not SQL: nothing here reaches a database.
//
// Formulas
//   formula  := [prefix] expr
//   prefix   := "@:" (advanced syntax) | ":" (simple syntax, said explicitly)
//   expr     := term { ("&" | "|") term }
//   term     := [op] value | "(" expr ")" | "{" expr "}"
//   op       := "=" | "<>" | "<=" | ">=" | "<" | ">"
//   value    := a run of characters other than & | ( ) { } and blanks, with
//               * and ? as wildcards, or a text in double quotes (a quote
//               inside is doubled)
// In the advanced syntax every value is quoted; the simple syntax allows bare
// values.
//
// Multi-variable sources (a search field standing for several variables):
//   "@(" item { ";" item } ")(...)"   with item := '"' name '"' | "#" id
//
// Formula statistics, first word (flags):
//   0x80 the formula begins with "@:"; 0x40 it begins with ":";
//   0x20 the whole expression is one group in parentheses or braces;
//   0x18 what the terms outside groups compare: 0x08 plain values only, 0x10 operators
//        only, 0x18 both;
//   0x07 the operators outside groups: 0 none, 1 only "&", 2 only "|",
//        3 both (so a formula above 1 needs parentheses inside an "&").
// The second word counts the terms.

#include "outside/querion/spstr.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class SpSearch
{
public:
    SpSearch() = delete;

    // The syntax parameter word the callers pass.
    static constexpr std::uint32_t kSyntaxParameters = 0x0AA7D009;

    enum : std::uint32_t {
        kFlagAdvanced = 0x80,
        kFlagSimple = 0x40,
        kFlagGrouped = 0x20,
        kFlagPlainTerms = 0x08,
        kFlagOperatorTerms = 0x10,
        kFlagAnd = 0x01,
        kFlagOr = 0x02,
    };

    struct FormulaStatistics
    {
        std::uint32_t mulFlags = 0;
        std::uint32_t mulTerms = 0;
    };

    // Splits a multi-variable source into the variable names and ids it
    // lists (in order); false when the text is not one. The other outputs
    // are left empty and false/0.
    static bool mzbParseMultiVariableSource(const SpStr &source, QStringList &names, QList<long> &ids,
                                            QStringList &list3, QList<long> &list4, bool &flag, long &variableType);
    // A source naming one variable; the empty name gives "@()(...)".
    static SpStr mzoMakeMultiVariableSource(const SpStr &name);
    // A source naming the variables given (by name, or by id when the name
    // is empty); false for an empty list or a name holding a double quote.
    static bool mzbMakeMultiVariableSource(const QList<QPair<QString, long>> &variables, SpStr &source, bool);

    // A typed text made into a value the syntax reads as that text: trimmed;
    // quoted (inner quotes doubled) when it holds a blank, a double quote or
    // one of & | ( ) { }.
    static SpStr mzoGetCorrectPattern(const SpStr &text, std::uint32_t syntaxParameters, bool);
    // The statistics of a formula (see above).
    static FormulaStatistics mzoCheckSyntax(const SpStr &formula);
    // Rewrites a formula in the advanced syntax: every bare value quoted; a
    // leading ":" or "@:" goes (the caller adds the prefix).
    static void mzvConvertSyntaxToAdvanced(SpStr &formula);
};
