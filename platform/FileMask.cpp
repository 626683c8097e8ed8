/*
 * Compiles a file-name mask into a list of tokens and matches names against it without regard to
 * case. The constructor checks and folds the mask once; Matches folds the name character by
 * character as it walks the tokens. The ranges of all sets lie in one shared vector, where a set
 * token finds its own by first index and count. Both vectors are filled only in the constructor,
 * so matching changes nothing.
 */
#include "platform/FileMask.h"

#include "base/Exception.h"

#include <cstdint>

namespace platform {

namespace {

// Mask and name must both pass through here, or the same letter in two cases would compare
// unequal.
char16_t fold(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

bool invalidInName(char16_t c)
{
    switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'/': case u'\\': case u'|':
        return true;
    default:
        return c < 0x20;
    }
}

[[noreturn]] void invalidMask(const QString &mask, const QString &reason)
{
    // Both texts go into one arg call, so a "%2" inside the mask is shown as it is, not replaced
    // by the reason.
    throw EArgumentException(QStringLiteral("Invalid file mask \"%1\": %2").arg(mask, reason));
}

} // namespace

TFileMask::TFileMask(const QString &mask)
{
    if (mask.isEmpty())
        invalidMask(mask, QStringLiteral("the mask is empty"));
    for (QChar c : mask)
        if (invalidInName(c.unicode()))
            invalidMask(mask, QStringLiteral("character %1 is not allowed in file names")
                                  .arg(c.unicode() < 0x20 ? QStringLiteral("#%1").arg(c.unicode())
                                                          : QStringLiteral("'%1'").arg(c)));
    if (mask == QLatin1String("*") || mask == QLatin1String("*.*")) {
        FMatchesAll = true;
        return;
    }

    const int n = int(mask.size());
    for (int i = 0; i < n; ++i) {
        const char16_t c = mask.at(i).unicode();
        Token token;
        if (c == u'*') {
            // Runs of stars mean the same as one and would only slow the backtracking.
            if (!FTokens.empty() && FTokens.back().kind == Token::AnyRun)
                continue;
            token.kind = Token::AnyRun;
        } else if (c == u'?') {
            token.kind = Token::AnyChar;
        } else if (c == u'[') {
            token.kind = Token::Set;
            int j = i + 1;
            if (j < n && mask.at(j) == QLatin1Char('!')) {
                token.negated = true;
                ++j;
            }
            token.firstRange = int(FRanges.size());
            while (j < n && mask.at(j) != QLatin1Char(']')) {
                const char16_t low = fold(mask.at(j).unicode());
                char16_t high = low;
                // A "-" makes a range only when a character other than "]" follows it: "[a-c]"
                // gives the range a to c, "[a-]" the two single characters "a" and "-".
                if (j + 2 < n && mask.at(j + 1) == QLatin1Char('-') && mask.at(j + 2) != QLatin1Char(']')) {
                    high = fold(mask.at(j + 2).unicode());
                    j += 2;
                }
                FRanges.push_back({low, high});
                ++j;
            }
            if (j >= n)
                invalidMask(mask, QStringLiteral("'[' at position %1 has no closing ']'").arg(i + 1));
            token.rangeCount = int(FRanges.size()) - token.firstRange;
            if (token.rangeCount == 0)
                invalidMask(mask, QStringLiteral("the set at position %1 is empty").arg(i + 1));
            // Leaves i on the "]", which the loop's own step then passes.
            i = j;
        } else {
            token.ch = fold(c);
        }
        FTokens.push_back(token);
    }
}

bool TFileMask::tokenMatches(const Token &token, char16_t folded) const
{
    switch (token.kind) {
    case Token::Literal:
        return token.ch == folded;
    case Token::AnyChar:
        return true;
    case Token::Set: {
        bool inSet = false;
        for (int r = token.firstRange; r < token.firstRange + token.rangeCount && !inSet; ++r)
            inSet = FRanges[r].Low <= folded && folded <= FRanges[r].High;
        return inSet != token.negated;
    }
    case Token::AnyRun:
        break;
    }
    return false;
}

bool TFileMask::Matches(const QString &name) const
{
    if (FMatchesAll)
        return true;
    // Greedy matching that backtracks only to the last star: linear for the
    // usual masks, never exponential.
    const qsizetype n = name.size();
    const size_t t = FTokens.size();
    qsizetype pos = 0;
    size_t tok = 0;
    size_t starTok = SIZE_MAX;
    qsizetype starPos = 0;
    while (pos < n) {
        if (tok < t && FTokens[tok].kind == Token::AnyRun) {
            starTok = tok++;
            starPos = pos;
        } else if (tok < t && tokenMatches(FTokens[tok], fold(name.at(pos).unicode()))) {
            ++tok;
            ++pos;
        } else if (starTok != SIZE_MAX) {
            // For "*ab" on "aab" the star is noted at position 0 and "a" matches, then "b" fails
            // on the second "a"; the star takes one character more, matching restarts at position
            // 1, and "ab" fits to the end.
            tok = starTok + 1;
            pos = ++starPos;
        } else {
            return false;
        }
    }
    // A star left at the end matches the empty run, so "a*" accepts "a"; any other token left over
    // means the name was too short.
    while (tok < t && FTokens[tok].kind == Token::AnyRun)
        ++tok;
    return tok == t;
}

} // namespace platform
