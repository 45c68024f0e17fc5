#pragma once

#include <string_view>

namespace ziplib {

// Result codes of MatchPattern.
enum TMatchCode : int {
    mcFailedSet = 0,       // a malformed set, or a set that refused the character
    mcMatch = 1,
    mcPatternEnded = 2,    // pattern used up while text remains
    mcTextEnded = 3,       // text used up while pattern remains, or a star's class refused a character
    mcCharDiffers = 5,
};

// Wildcard matching of a whole text against a whole pattern, ignoring the
// case of A-Z: "?" one character, "*" any run, "<a-z>" a set, "<!a-z>" or
// "<^a-z>" a negated set, "*<0-9>" a run of the set's characters only.
int MatchPattern(std::string_view pattern, std::string_view text);

inline bool IsMatch(std::string_view pattern, std::string_view text) {
    return MatchPattern(pattern, text) == mcMatch;
}

}  // namespace ziplib
