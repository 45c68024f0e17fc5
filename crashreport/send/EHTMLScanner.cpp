/*
 * Pulls values out of HTML pages with a small, forgiving scanner rather than a parser.
 * ExtractHTMLTag finds a start text case-insensitively and scans to an end marker while tracking
 * quotes and tag boundaries. It then removes blanks around "=" and decodes character references.
 * The input, textarea and select readers call it repeatedly with a shared position and read
 * attributes through ReadAttribute; the select readers walk the options of the first select of the
 * given name. ExtractTokenAfter cuts a token from raw text, and DecodeHTMLEntities and
 * BlankControlChars rewrite text in place.
 */
#include "crashreport/send/EHTMLScanner.h"

#include "crashreport/core/ECoreText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <iterator>
#include <optional>

namespace crashreport {
namespace {

// character holds a Latin-1 code, so a decoded name yields a single byte, not UTF-8.
struct NamedReference {
    std::string_view name;
    unsigned char character;  // ISO 8859-1
};

// Sorted by name, byte by byte, for a binary search.
constexpr NamedReference kReferences[] = {
    {"AElig", 198}, {"Aacute", 193}, {"Acirc", 194}, {"Agrave", 192}, {"Aring", 197}, {"Atilde", 195}, {"Auml", 196},
    {"Ccedil", 199}, {"ETH", 208}, {"Eacute", 201}, {"Ecirc", 202}, {"Egrave", 200}, {"Euml", 203}, {"Iacute", 205},
    {"Icirc", 206}, {"Igrave", 204}, {"Iuml", 207}, {"Ntilde", 209}, {"Oacute", 211}, {"Ocirc", 212},
    {"Ograve", 210}, {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214}, {"THORN", 222}, {"Uacute", 218},
    {"Ucirc", 219}, {"Ugrave", 217}, {"Yacute", 221}, {"aacute", 225}, {"acirc", 226}, {"aelig", 230},
    {"agrave", 224}, {"amp", '&'}, {"aring", 229}, {"atilde", 227}, {"auml", 228}, {"ccedil", 231}, {"eacute", 233},
    {"ecirc", 234}, {"egrave", 232}, {"eth", 240}, {"euml", 235}, {"gt", '>'}, {"iacute", 237}, {"icirc", 238},
    {"igrave", 236}, {"iuml", 239}, {"lt", '<'}, {"nbsp", ' '}, {"ntilde", 241}, {"oacute", 243}, {"ocirc", 244},
    {"ograve", 242}, {"oslash", 248}, {"otilde", 245}, {"ouml", 246}, {"quot", '"'}, {"szlig", 223}, {"thorn", 254},
    {"uacute", 250}, {"ucirc", 251}, {"ugrave", 249}, {"uuml", 252}, {"yacute", 253}, {"yuml", 255},
};
// These asserts keep the table's count and byte order in step with the binary search in
// DecodeReference; an entry added out of order stops the build.
static_assert(std::size(kReferences) == 66);
static_assert(std::is_sorted(std::begin(kReferences), std::end(kReferences),
                             [](const NamedReference& a, const NamedReference& b) { return a.name < b.name; }));

// A reference whose ";" stands further from its "&" is not looked up: only a
// numeric one with leading zeros could be that long, and no page writes
// those longer.
constexpr size_t kMaxReferenceLength = 32;

// Tag and attribute names are ASCII.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Bounds are checked before comparing, so an `at` past the end, or a `what` longer than the rest,
// returns false.
bool MatchesAt(std::string_view text, size_t at, std::string_view what) {
    if (at > text.size() || what.size() > text.size() - at) return false;
    for (size_t i = 0; i < what.size(); ++i) {
        if (Lower(text[at + i]) != Lower(what[i])) return false;
    }
    return true;
}

// Each candidate position is found by a plain byte search for the first
// character in either case.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
    // An empty needle matches at `from` itself, as std::string_view::find does.
    if (what.empty()) return from <= text.size() ? from : std::string_view::npos;
    const char lower = Lower(what[0]);
    const char upper = Upper(what[0]);
    size_t nextLower = text.find(lower, from);
    // A first character without case, such as a digit or '<', is searched only once.
    size_t nextUpper = lower == upper ? std::string_view::npos : text.find(upper, from);
    for (;;) {
        const size_t at = std::min(nextLower, nextUpper);
        // The search stops once the earliest candidate leaves too little room for the whole
        // needle, since later candidates leave even less.
        if (at == std::string_view::npos || text.size() - at < what.size()) return std::string_view::npos;
        if (MatchesAt(text, at + 1, what.substr(1))) return at;
        // Only the list whose candidate failed advances. Example: "SELECT" in "sel Select" fails
        // at 's' (0), then matches at 'S' (4).
        if (at == nextLower) {
            nextLower = text.find(lower, at + 1);
        } else {
            nextUpper = text.find(upper, at + 1);
        }
    }
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && MatchesAt(a, 0, b); }

// '-', '_' and ':' count as name characters, so "data-name=" or "x:name=" are not taken for
// "name=".
bool IsNameCharacter(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }

std::string_view TrimmedView(std::string_view text) {
    // Every byte up to and including a space counts as blank, control characters among them.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Drops the run of blanks on either side of each "=": each blank is looked
// at no more than twice.
std::string RemoveBlanksAroundEquals(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    size_t copied = 0;
    // The next '=' is searched from after the skipped blanks. Only spaces are dropped, so "name =
    // 'a'" becomes "name='a'" but a tab next to '=' stays.
    for (size_t equals = text.find('='); equals != std::string_view::npos; equals = text.find('=', copied)) {
        size_t before = equals;
        while (before > copied && text[before - 1] == ' ') --before;
        result.append(text.substr(copied, before - copied));
        result += '=';
        copied = equals + 1;
        while (copied < text.size() && text[copied] == ' ') ++copied;
    }
    result.append(text.substr(copied));
    return result;
}

// The character a reference's name (the text between "&" and ";") stands
// for: "#" and decimal digits for a code from 1 to 255, or a name of the
// table.
std::optional<char> DecodeReference(std::string_view name) {
    // A lone "#" has size 1, falls through to the table and is not found there.
    if (name.size() > 1 && name[0] == '#') {
        unsigned code = 0;
        for (const char digit : name.substr(1)) {
            if (digit < '0' || digit > '9') return std::nullopt;
            code = code * 10 + static_cast<unsigned>(digit - '0');
            // Stopping above 255 keeps the code from overflowing however many digits follow.
            // Leading zeros add nothing, so "&#0065;" decodes to 65.
            if (code > 255) return std::nullopt;
        }
        // Code 0 is refused, so "&#0;" stays in the text as written.
        if (code == 0) return std::nullopt;
        return static_cast<char>(code);
    }
    const auto before = [](const NamedReference& entry, std::string_view key) { return entry.name < key; };
    // This is a binary search over the sorted table. A name that only begins an entry, such as
    // "am" for "amp", fails the exact check that follows.
    const auto found = std::lower_bound(std::begin(kReferences), std::end(kReferences), name, before);
    if (found == std::end(kReferences) || found->name != name) return std::nullopt;
    return static_cast<char>(found->character);
}

// `text` without every run from "&" up to the next blank (the blank kept).
std::string WithoutAmpersandRuns(std::string_view text) {
    std::string kept;
    size_t at = 0;
    for (;;) {
        const size_t amp = text.find('&', at);
        // The text before each '&' is kept. When no blank follows an '&', the rest of the text is
        // dropped.
        kept.append(text.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
        if (amp == std::string_view::npos) break;
        // The blank itself is kept, since copying resumes at it.
        at = text.find(' ', amp);
        if (at == std::string_view::npos) break;
    }
    return kept;
}

// Scans from `from` (just after the start text) to the first end marker met
// outside quotes or outside a nested tag; returns the stop index. Only a
// quote, "<", ">" or a marker's first character can change anything, and
// inside a quoted value only its closing quote: the rest is passed over.
size_t ScanToEnd(std::string_view text, size_t from, const std::vector<std::string_view>& endMarkers) {
    // Marks the bytes that can change the state or end the scan; every other byte is skipped with
    // one test.
    std::array<bool, 256> notable{};
    for (const char c : {'"', '\'', '<', '>'}) notable[static_cast<unsigned char>(c)] = true;
    for (std::string_view marker : endMarkers) {
        // An empty marker would match at once, so the scan stops at `from`.
        if (marker.empty()) return from;
        notable[static_cast<unsigned char>(Lower(marker[0]))] = true;
        notable[static_cast<unsigned char>(Upper(marker[0]))] = true;
    }
    // The scan begins inside the tag whose start text was found, outside any quote.
    bool insideTag = true, inDouble = false, inSingle = false;
    size_t at = from;
    for (; at < text.size(); ++at) {
        if (insideTag && (inDouble || inSingle)) {
            // Inside quotes the loop jumps straight to the closing quote. With no closing quote,
            // the rest of the text belongs to the value.
            at = text.find(inDouble ? '"' : '\'', at);
            if (at == std::string_view::npos) return text.size();
        } else if (!notable[static_cast<unsigned char>(text[at])]) {
            continue;
        } else {
            bool ends = false;
            // Markers are compared case-insensitively, and only where a notable byte stands.
            for (std::string_view marker : endMarkers) ends = ends || MatchesAt(text, at, marker);
            if (ends) break;
        }
        const char c = text[at];
        if (!insideTag) {
            // Outside a tag only '<' matters, so quotes or '>' in text between tags change
            // nothing.
            if (c == '<') insideTag = true;
        } else if (c == '"' && !inSingle) {
            inDouble = !inDouble;
        } else if (c == '\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (c == '>' && !inDouble && !inSingle) {
            // A '>' leaves tag mode, so a marker such as "</select>" is searched for across the
            // enclosed content, and a nested "<option ...>" re-enters tag mode until its own '>'.
            insideTag = false;
        }
    }
    // Returns text.size() when no marker is found.
    return at;
}

std::string Unquote(std::string value) {
    // One quote is dropped from each end independently, not as a matched pair.
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.erase(0, 1);
    if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.pop_back();
    return value;
}

// An attribute value ends at a space, '>' or "/>" outside quotes.
const std::vector<std::string_view> kAttributeEnd = {" ", ">", "/>"};

// The value of attribute `name` ("name", "value") of a tag's text; only a
// whole attribute name counts ("name=" is not found in "username=").
std::string ReadAttribute(std::string_view tag, std::string_view name, size_t* end = nullptr) {
    const std::string startText = std::string(name) + "=";
    for (size_t at = FindNoCase(tag, startText, 0); at != std::string_view::npos;
         at = FindNoCase(tag, startText, at + 1)) {
        // A match preceded by a name character is the tail of a longer name, such as "username="
        // for "name=", and is passed over.
        if (at > 0 && IsNameCharacter(tag[at - 1])) continue;
        const size_t valueStart = at + startText.size();
        const size_t stop = ScanToEnd(tag, valueStart, kAttributeEnd);
        // *end is the stop index in `tag` for the first whole match, or 0 when there is none.
        if (end) *end = stop;
        // Example: in `name="x y" value=1` the space inside the quotes does not end the value,
        // which comes out as x y.
        return Unquote(Trim(tag.substr(valueStart, stop - valueStart)));
    }
    if (end) *end = 0;
    return {};
}

const std::vector<std::string_view> kInputEnd = {">", "/>"};
const std::vector<std::string_view> kTextareaEnd = {"</textarea>", "/>"};
const std::vector<std::string_view> kSelectEnd = {"</select>"};
const std::vector<std::string_view> kOptionEnd = {"</option>"};

// Walks the option tags of the first select called `name`, in order, until
// `visit` accepts one; false when there is no such select.
bool WalkOptions(std::string_view page, std::string_view name,
                 const std::function<bool(const std::string& option)>& visit) {
    size_t position = 0;
    std::string select;
    size_t afterName = 0;
    do {
        // `position` moves past each select, so each select is read once until one of the wanted
        // name is found.
        select = ExtractHTMLTag(page, "<select ", kSelectEnd, position);
        if (select.empty()) return false;
    } while (!EqualNoCase(ReadAttribute(select, "name", &afterName), name));
    // Options are searched only after the name attribute's value, so the select's own opening tag
    // text is not read as an option.
    const std::string_view options = std::string_view(select).substr(afterName);
    size_t optionPosition = 0;
    for (;;) {
        const std::string option = ExtractHTMLTag(options, "<option ", kOptionEnd, optionPosition);
        // An empty result ends the walk. True means the select was found, whether or not an option
        // was accepted.
        if (option.empty() || visit(option)) return true;
    }
}

}  // namespace

std::string ExtractHTMLTag(std::string_view text, std::string_view startText,
                           const std::vector<std::string_view>& endMarkers, size_t& position) {
    const size_t start = FindNoCase(text, startText, position);
    if (start == std::string_view::npos) return {};
    const size_t from = start + startText.size();
    const size_t stop = ScanToEnd(text, from, endMarkers);
    // The next search starts after the stop index, so repeated calls with the same position walk
    // through successive tags.
    position = stop + 1;
    // The text excludes the start text. Trimming it and joining "name = x" into "name=x" lets
    // ReadAttribute look for "name=" alone.
    std::string tag = RemoveBlanksAroundEquals(TrimmedView(text.substr(from, stop - from)));
    DecodeHTMLEntities(tag);
    return tag;
}

bool GetHTMLInputValue(std::string_view page, std::string_view name, std::string& value) {
    size_t position = 0;
    for (;;) {
        std::string tag = ExtractHTMLTag(page, "<input ", kInputEnd, position);
        if (tag.empty()) return false;
        // A trailing '/' is dropped so that it does not end up in the last attribute's value.
        if (tag.back() == '/') tag.pop_back();
        if (!EqualNoCase(ReadAttribute(tag, "name"), name)) continue;
        std::string found = ReadAttribute(tag, "value");
        // An input of the right name whose value is empty or missing is passed over, and the
        // search goes on to later inputs.
        if (!found.empty()) {
            value = std::move(found);
            return true;
        }
    }
}

bool GetHTMLTextareaValue(std::string_view page, std::string_view name, std::string& value) {
    size_t position = 0;
    for (;;) {
        const std::string tag = ExtractHTMLTag(page, "<textarea ", kTextareaEnd, position);
        if (tag.empty()) return false;
        if (!EqualNoCase(ReadAttribute(tag, "name"), name)) continue;
        // Because the scan ran on to "</textarea>", the content is whatever follows the first '>'
        // of the scanned text.
        const size_t close = tag.find('>');
        if (close == std::string::npos) return false;
        value = Trim(tag.substr(close + 1));
        return true;
    }
}

bool GetHTMLSelectValue(std::string_view page, std::string_view name, std::string& value) {
    value.clear();
    return WalkOptions(page, name, [&](const std::string& option) {
        // Any option containing "selected" anywhere, in any case, is accepted. With none, value
        // stays empty but true is still returned when the select exists.
        if (FindNoCase(option, "selected", 0) == std::string::npos) return false;
        value = ReadAttribute(option, "value");
        return true;
    });
}

bool GetHTMLSelectValueByText(std::string_view page, std::string_view name, std::string_view text,
                              std::string& value) {
    value.clear();
    return WalkOptions(page, name, [&](const std::string& option) {
        size_t afterValue = 0;
        const std::string optionValue = ReadAttribute(option, "value", &afterValue);
        // The shown text is what follows the option's '>' after its value attribute, with every
        // run from '&' up to a blank removed before comparing.
        std::string shown = WithoutAmpersandRuns(std::string_view(option).substr(afterValue));
        const size_t close = shown.find('>');
        shown = Trim(close == std::string::npos ? std::string() : shown.substr(close + 1));
        if (!EqualNoCase(shown, text)) return false;
        value = optionValue;
        return true;
    });
}

std::string ExtractTokenAfter(std::string_view marker, std::string_view text, int occurrence) {
    // Occurrences are counted from 1, so an empty marker or an occurrence below 1 gives ''.
    if (marker.empty() || occurrence < 1) return {};
    size_t at = 0;
    for (int found = 0;; ++found) {
        at = text.find(marker, at);
        if (at == std::string_view::npos) return {};
        at += marker.size();
        if (found + 1 == occurrence) break;
    }
    // Example: marker "ixBug=" in `href="default.asp?ixBug=42&x=1"` yields 42.
    const size_t end = text.find_first_of(" \"&'<>", at);
    return std::string(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

void DecodeHTMLEntities(std::string& text) {
    std::string result;
    size_t copied = 0;
    // A name holds no "&" (nor ";"), so the only reference a ";" can end is
    // the one of the last "&" before it since the previous ";": the text is
    // walked from ";" to ";", each looking back a bounded way.
    size_t afterPrevious = 0;
    for (size_t semicolon = text.find(';'); semicolon != std::string::npos; semicolon = text.find(';', semicolon + 1)) {
        // The look-back reaches at most kMaxReferenceLength + 1 bytes and never before the
        // previous ';'. Example: with a ';' at 40 and none earlier, lowest is 7.
        const size_t lowest =
            std::max(afterPrevious, semicolon > kMaxReferenceLength ? semicolon - kMaxReferenceLength - 1 : 0);
        afterPrevious = semicolon + 1;
        const size_t amp = std::string_view(text).substr(lowest, semicolon - lowest).rfind('&');
        // A ';' with no '&' in reach is ordinary text.
        if (amp == std::string_view::npos) continue;
        const size_t start = lowest + amp;
        const std::optional<char> decoded =
            DecodeReference(std::string_view(text).substr(start + 1, semicolon - start - 1));
        // An unknown reference stays as written.
        if (!decoded) continue;
        result.append(text, copied, start - copied);
        result += *decoded;
        copied = semicolon + 1;
    }
    // When nothing was decoded, the text is left untouched and not copied.
    if (copied == 0) return;
    result.append(text, copied, std::string::npos);
    text = std::move(result);
}

void BlankControlChars(std::string& text) {
    for (char& c : text) {
        // Tabs and line breaks become spaces too. Bytes of 128 and above are kept, since they are
        // compared as unsigned.
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
}

}  // namespace crashreport
