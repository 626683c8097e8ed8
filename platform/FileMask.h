#pragma once
// A file-name mask compiled once and matched against many names: "*" is any
// run of characters, "?" exactly one, "[a-c]" one of a set and "[!a-c]" one
// outside it. Matching ignores letter case. "*.*" matches every name, also
// names without a dot, as the Windows enumeration does.
#include <QString>
#include <vector>

namespace platform {

class TFileMask {
public:
    // Raises EArgumentException for an empty mask, an unclosed or empty set,
    // and characters that no file name may hold.
    explicit TFileMask(const QString &mask);

    bool Matches(const QString &name) const;
    // True when every name matches ("*", "*.*").
    bool MatchesAll() const { return FMatchesAll; }

private:
    struct Range {
        char16_t Low;
        char16_t High;
    };
    struct Token {
        enum Kind { Literal, AnyChar, AnyRun, Set } kind = Literal;
        char16_t ch = 0;  // Literal, case-folded
        bool negated = false;
        int firstRange = 0;
        int rangeCount = 0;
    };
    bool tokenMatches(const Token &token, char16_t folded) const;

    std::vector<Token> FTokens;
    std::vector<Range> FRanges;
    bool FMatchesAll = false;
};

} // namespace platform
