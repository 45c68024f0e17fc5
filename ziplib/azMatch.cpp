/*
 * Case-insensitive wildcard matching of a whole text against a whole pattern. MatchPattern
 * lowercases both, and Match walks them in step: "?" takes any character, a literal must be equal,
 * and a "<...>" set is parsed by ParseSet and tested through Accepts. A "*" hands over to
 * MatchStar, which tries the rest of the pattern at each later text position by calling Match
 * again, so nested stars recurse. The returned code tells which rule ended the match.
 */
#include "ziplib/azMatch.h"

#include "ziplib/AzLib.h"

#include <optional>
#include <string>

namespace ziplib {
namespace {

// A set "<...>" of the pattern: the members between `first` and `last`
// (the position of ">"), negated or not.
struct CharSet {
    size_t first = 0;
    size_t last = 0;
    bool negated = false;
};

// Parses the set whose "<" is at `open`; nothing when it is empty or runs
// past the end of the pattern.
std::optional<CharSet> ParseSet(const std::string& pattern, size_t open) {
    CharSet set;
    size_t i = open + 1;
    // A "!" or "^" right after "<" negates the set, whose members then start one character later.
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        set.negated = true;
        ++i;
    }
    set.first = i;
    const size_t close = pattern.find('>', i);
    // The set ends at the first ">", so ">" can never be a member; "<>" and "<!>" count as
    // malformed.
    if (close == std::string::npos || close == i) return std::nullopt;
    set.last = close;
    return set;
}

bool InMembers(const std::string& pattern, const CharSet& set, char c) {
    for (size_t i = set.first; i < set.last;) {
        // A "-" between two members forms a range, with the bounds swapped if reversed, so "<z-a>"
        // equals "<a-z>"; a "-" with no member after it, as in "<a->", is a literal.
        if (i + 2 < set.last && pattern[i + 1] == '-') {
            char low = pattern[i];
            char high = pattern[i + 2];
            if (low > high) std::swap(low, high);
            if (c >= low && c <= high) return true;
            i += 3;
        } else {
            if (pattern[i] == c) return true;
            ++i;
        }
    }
    return false;
}

bool Accepts(const std::string& pattern, const CharSet& set, char c) {
    // The membership result is flipped when the set is negated.
    return InMembers(pattern, set, c) != set.negated;
}

int Match(const std::string& pattern, const std::string& text);

// The star at `star`: a run of text characters (of its class, when a set
// follows it directly) before the rest of the pattern matches.
int MatchStar(const std::string& pattern, size_t star, const std::string& text, size_t j) {
    size_t i = star + 1;
    std::optional<CharSet> starClass;
    // Only a set placed directly after the star restricts it.
    if (i < pattern.size() && pattern[i] == '<') {
        starClass = ParseSet(pattern, i);
        if (!starClass) return mcFailedSet;
        i = starClass->last + 1;
    }
    // Extra stars add nothing; each "?" after the star must still consume one text character
    // before the search starts.
    while (i < pattern.size() && (pattern[i] == '*' || pattern[i] == '?')) {
        if (pattern[i] == '?') {
            if (j >= text.size()) return mcTextEnded;
            ++j;
        }
        ++i;
    }
    const std::string rest = pattern.substr(i);
    for (size_t k = j; k < text.size(); ++k) {
        // A quick test before recursing: the rest can only match at k if its first character
        // equals text[k] or it opens a set.
        if (!rest.empty() && (rest[0] == text[k] || rest[0] == '<') &&
            Match(rest, text.substr(k)) == mcMatch) {
            return mcMatch;
        }
        // The star's class is checked on the character being skipped, after the rest was tried at
        // k, so the run stops at the first character outside the class: "*<0-9>" against "12a"
        // fails at "a".
        if (starClass && !Accepts(pattern, *starClass, text[k])) return mcTextEnded;
    }
    return rest.empty() ? mcMatch : mcTextEnded;
}

int Match(const std::string& pattern, const std::string& text) {
    // A lone star matches anything, including empty text.
    if (pattern == "*") return mcMatch;
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        if (i >= pattern.size()) return j >= text.size() ? mcMatch : mcPatternEnded;
        // Once the text is used up, only a single remaining "*" can still match, so "ab*" matches
        // "ab".
        if (j >= text.size()) return pattern.compare(i, std::string::npos, "*") == 0 ? mcMatch : mcTextEnded;
        switch (pattern[i]) {
            case '?':
                ++i;
                ++j;
                break;
            case '<': {
                const std::optional<CharSet> set = ParseSet(pattern, i);
                if (!set || !Accepts(pattern, *set, text[j])) return mcFailedSet;
                i = set->last + 1;
                ++j;
                break;
            }
            case '*':
                return MatchStar(pattern, i, text, j);
            default:
                if (pattern[i] != text[j]) return mcCharDiffers;
                ++i;
                ++j;
        }
    }
}

}  // namespace

int MatchPattern(std::string_view pattern, std::string_view text) {
    // Lowercasing both sides makes set bounds case-insensitive too: "<A-Z>" becomes "<a-z>".
    return Match(AsciiLowerCase(pattern), AsciiLowerCase(text));
}

}  // namespace ziplib
