/*
 * Pulls form values out of an HTML page by scanning the text, without building a tree.
 * ExtractHTMLTag finds a start text while ignoring case. It scans to an end marker, tracking
 * quotes and whether it is inside a tag, then trims the body, drops blanks around "=" and decodes
 * entities. The Get functions call it in a loop with a shared position cursor that moves past each
 * match. ReadAttribute then reads the name and value attributes, and select lookups go through
 * WalkOptions, which finds the named select and hands each option to a callback.
 */
#include "crashreport/report/EHTMLScanner.h"

#include "crashreport/core/ECoreText.h"

#include <cctype>
#include <cstring>
#include <functional>

namespace crashreport {
namespace {

// One named character reference and the single byte it decodes to.
struct NamedReference {
    const char* name;
    unsigned char character;  // ISO 8859-1
};

// DecodeHTMLEntities looks names up here by exact, case-sensitive match; a name not listed leaves
// its '&' text as it stands.
constexpr NamedReference kReferences[] = {
    {"Aacute", 193}, {"Eacute", 201}, {"Iacute", 205}, {"Oacute", 211}, {"Uacute", 218}, {"Yacute", 221},
    {"aacute", 225}, {"eacute", 233}, {"iacute", 237}, {"oacute", 243}, {"uacute", 250}, {"yacute", 253},
    {"Acirc", 194},  {"Ecirc", 202},  {"Icirc", 206},  {"Ocirc", 212},  {"Ucirc", 219},  {"acirc", 226},
    {"ecirc", 234},  {"icirc", 238},  {"ocirc", 244},  {"ucirc", 251},  {"Agrave", 192}, {"Egrave", 200},
    {"Igrave", 204}, {"Ograve", 210}, {"Ugrave", 217}, {"agrave", 224}, {"egrave", 232}, {"igrave", 236},
    {"ograve", 242}, {"ugrave", 249}, {"Auml", 196},   {"Euml", 203},   {"Iuml", 207},   {"Ouml", 214},
    {"auml", 228},   {"euml", 235},   {"iuml", 239},   {"ouml", 246},   {"uuml", 252},   {"yuml", 255},
    {"Atilde", 195}, {"atilde", 227}, {"Otilde", 213}, {"otilde", 245}, {"aring", 229},  {"Aring", 197},
    {"Oslash", 216}, {"oslash", 248}, {"AElig", 198},  {"aelig", 230},  {"Ntilde", 209}, {"ntilde", 241},
    {"Ccedil", 199}, {"ccedil", 231}, {"szlig", 223},  {"THORN", 222},  {"thorn", 254},  {"ETH", 208},
    {"eth", 240},    {"amp", '&'},    {"quot", '"'},   {"lt", '<'},     {"gt", '>'},     {"nbsp", ' '},
};

char Lower(char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); }

// Compares while ignoring case and returns false, rather than reading past the end, when `what`
// would overrun the text.
bool MatchesAt(std::string_view text, size_t at, std::string_view what) {
    if (at + what.size() > text.size()) return false;
    for (size_t i = 0; i < what.size(); ++i) {
        if (Lower(text[at + i]) != Lower(what[i])) return false;
    }
    return true;
}

// Linear search from `from`, ignoring case; an empty `what` matches at `from` whenever `from` is
// within the text.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
    for (size_t at = from; at + what.size() <= text.size(); ++at) {
        if (MatchesAt(text, at, what)) return at;
    }
    return std::string_view::npos;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && MatchesAt(a, 0, b); }

// Characters that may form part of an attribute name; ReadAttribute uses them to reject a match
// such as "username=" when looking for "name=".
bool IsNameCharacter(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }

// Makes `name = "x"` read as `name="x"` so ReadAttribute can search for "name=". Blanks before an
// '=' are skipped by jumping to the '=', and blanks right after an '=' are dropped one by one.
// Only ' ' counts, not tabs. Example: "a  =  b" gives "a=b".
std::string RemoveBlanksAroundEquals(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            size_t next = i;
            while (next < text.size() && text[next] == ' ') ++next;
            if (next < text.size() && text[next] == '=') {
                i = next - 1;
                continue;
            }
            if (!result.empty() && result.back() == '=') continue;
        }
        result += text[i];
    }
    return result;
}

// Scans from `from` (just after the start text) to the first end marker met
// outside quotes or outside a nested tag; returns the stop index.
size_t ScanToEnd(std::string_view text, size_t from, const std::vector<std::string_view>& endMarkers) {
    // The scan starts inside a tag because `from` follows a start text such as "<input ". After a
    // '>' outside quotes it is in content until the next '<'.
    bool insideTag = true, inDouble = false, inSingle = false;
    size_t at = from;
    for (; at < text.size(); ++at) {
        // End markers are tested only in content or outside quotes, so a '>' inside a quoted
        // attribute does not end the tag. Example: `<input value="a>b">` stops at the final '>'.
        if ((!inDouble && !inSingle) || !insideTag) {
            bool ends = false;
            for (std::string_view marker : endMarkers) ends = ends || MatchesAt(text, at, marker);
            if (ends) break;
        }
        const char c = text[at];
        if (!insideTag) {
            if (c == '<') insideTag = true;
        } else if (c == '"' && !inSingle) {
            inDouble = !inDouble;
        } else if (c == '\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (c == '>' && !inDouble && !inSingle) {
            insideTag = false;
        }
    }
    // Returns text.size() when no marker is met, so the caller takes the rest of the text.
    return at;
}

// Strips at most one quote from each end, checking each end separately.
std::string Unquote(std::string value) {
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.erase(0, 1);
    if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.pop_back();
    return value;
}

// The value of attribute `name` ("name", "value") of a tag's text; only a
// whole attribute name counts ("name=" is not found in "username=").
std::string ReadAttribute(std::string_view tag, std::string_view name, size_t* end = nullptr) {
    // The value runs to the first blank, '>' or "/>" outside quotes, so a quoted value may hold
    // blanks.
    const std::string startText = std::string(name) + "=";
    for (size_t at = FindNoCase(tag, startText, 0); at != std::string_view::npos;
         at = FindNoCase(tag, startText, at + 1)) {
        // A match preceded by a name character is skipped, and the search resumes one position
        // further on.
        if (at > 0 && IsNameCharacter(tag[at - 1])) continue;
        const size_t valueStart = at + startText.size();
        const size_t stop = ScanToEnd(tag, valueStart, {" ", ">", "/>"});
        // `end` gets the index just past the value, so callers can read what follows it, such as
        // an option's label; it is 0 when the attribute is absent.
        if (end) *end = stop;
        return Unquote(Trim(tag.substr(valueStart, stop - valueStart)));
    }
    if (end) *end = 0;
    return {};
}

// Input tags stop at their '>'. A textarea scan runs through its closing tag, so its content
// follows the first '>'. A select takes its whole element so that its options can be searched
// inside it.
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
    // Selects whose name does not match, ignoring case, are passed over through the shared
    // position; only the first match is walked.
    do {
        select = ExtractHTMLTag(page, "<select ", kSelectEnd, position);
        if (select.empty()) return false;
    } while (!EqualNoCase(ReadAttribute(select, "name", &afterName), name));
    // Options are searched only after the name attribute's value within the extracted select text.
    const std::string_view options = std::string_view(select).substr(afterName);
    size_t optionPosition = 0;
    for (;;) {
        const std::string option = ExtractHTMLTag(options, "<option ", kOptionEnd, optionPosition);
        // Running out of options also returns true, so true means the select exists even when no
        // option was accepted; callers clear `value` beforehand, so that case leaves it empty.
        if (option.empty() || visit(option)) return true;
    }
}

}  // namespace

// `position` is both where the search starts and, on return, one past the stop index, so repeated
// calls walk successive tags. When the start text is not found, the result is empty and `position`
// is unchanged.
std::string ExtractHTMLTag(std::string_view text, std::string_view startText,
                           const std::vector<std::string_view>& endMarkers, size_t& position) {
    const size_t start = FindNoCase(text, startText, position);
    if (start == std::string_view::npos) return {};
    const size_t from = start + startText.size();
    const size_t stop = ScanToEnd(text, from, endMarkers);
    position = stop + 1;
    // Blanks are adjusted before entities are decoded, so an encoded blank or '=' inside a value
    // is not touched by RemoveBlanksAroundEquals.
    std::string tag = RemoveBlanksAroundEquals(Trim(text.substr(from, stop - from)));
    DecodeHTMLEntities(tag);
    return tag;
}

// Returns the value of the first input named `name` that has a non-empty value. Matching inputs
// with an empty or missing value are passed over, and `value` is untouched on false.
bool GetHTMLInputValue(std::string_view page, std::string_view name, std::string& value) {
    size_t position = 0;
    for (;;) {
        std::string tag = ExtractHTMLTag(page, "<input ", kInputEnd, position);
        if (tag.empty()) return false;
        // Removes a '/' left before a spaced '>' (as in "value=x/ >") so it is not read as part of
        // the last unquoted value.
        if (tag.back() == '/') tag.pop_back();
        if (!EqualNoCase(ReadAttribute(tag, "name"), name)) continue;
        std::string found = ReadAttribute(tag, "value");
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
        // The extracted text runs from the attributes through the content, so the content is
        // everything after the first '>'. With no '>', as for a tag ended by "/>", the result is
        // false.
        const size_t close = tag.find('>');
        if (close == std::string::npos) return false;
        value = Trim(tag.substr(close + 1));
        return true;
    }
}

// The first option whose text contains "selected" anywhere, ignoring case, supplies the value. If
// none is selected, the result is true and `value` is empty.
bool GetHTMLSelectValue(std::string_view page, std::string_view name, std::string& value) {
    value.clear();
    return WalkOptions(page, name, [&](const std::string& option) {
        if (FindNoCase(option, "selected", 0) == std::string::npos) return false;
        value = ReadAttribute(option, "value");
        return true;
    });
}

// Matches options by their shown label, ignoring case, instead of by their value.
bool GetHTMLSelectValueByText(std::string_view page, std::string_view name, std::string_view text,
                              std::string& value) {
    value.clear();
    return WalkOptions(page, name, [&](const std::string& option) {
        size_t afterValue = 0;
        const std::string optionValue = ReadAttribute(option, "value", &afterValue);
        // The label is taken from after the value attribute, so this text holds the rest of the
        // tag up to '>' and then the label.
        std::string shown = option.substr(afterValue);
        // Removes each '&' together with the text up to the next blank; entities were already
        // decoded by ExtractHTMLTag. Example: "a &x; b" becomes "a  b".
        for (size_t amp = shown.find('&'); amp != std::string::npos; amp = shown.find('&', amp)) {
            const size_t blank = shown.find(' ', amp);
            shown.erase(amp, blank == std::string::npos ? std::string::npos : blank - amp);
        }
        const size_t close = shown.find('>');
        shown = Trim(close == std::string::npos ? std::string() : shown.substr(close + 1));
        if (!EqualNoCase(shown, text)) return false;
        value = optionValue;
        return true;
    });
}

// Returns the text after the occurrence-th match of `marker` (case-sensitive) up to the first
// blank, quote, '&', '<' or '>'. It is empty when the marker is empty, occurrence is below 1, or
// there are too few matches. Example: marker "id=", text "id=1 id=22&", occurrence 2 gives "22".
std::string ExtractTokenAfter(std::string_view marker, std::string_view text, int occurrence) {
    if (marker.empty() || occurrence < 1) return {};
    size_t at = 0;
    for (int found = 0;; ++found) {
        at = text.find(marker, at);
        if (at == std::string_view::npos) return {};
        // The next search starts after this match, so overlapping matches are not counted.
        at += marker.size();
        if (found + 1 == occurrence) break;
    }
    const size_t end = text.find_first_of(" \"&'<>", at);
    return std::string(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

// Replaces "&name;" and "&#NNN;" with one byte; anything else keeps its '&' and is copied on
// unchanged.
void DecodeHTMLEntities(std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            result += text[i];
            continue;
        }
        const size_t semicolon = text.find(';', i + 1);
        bool decoded = false;
        if (semicolon != std::string::npos) {
            const std::string_view name = std::string_view(text).substr(i + 1, semicolon - i - 1);
            // Only decimal numbers count. The digits must fill the whole reference and give 1 to
            // 255, so "&#x41;" or "&#0;" stays as it is.
            if (name.size() > 1 && name[0] == '#') {
                char* end = nullptr;
                const std::string digits(name.substr(1));
                const long code = strtol(digits.c_str(), &end, 10);
                if (*end == '\0' && !digits.empty() && code > 0 && code < 256) {
                    result += static_cast<char>(code);
                    decoded = true;
                }
            } else {
                for (const NamedReference& reference : kReferences) {
                    if (name == reference.name) {
                        result += static_cast<char>(reference.character);
                        decoded = true;
                        break;
                    }
                }
            }
        }
        if (decoded) {
            // Setting i to the ';' lets the loop's ++i continue after the reference.
            i = semicolon;
        } else {
            result += '&';
        }
    }
    text = std::move(result);
}

// Every byte below 32, including CR, LF and tab, becomes a blank, so the length is unchanged.
void BlankControlChars(std::string& text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
}

}  // namespace crashreport
