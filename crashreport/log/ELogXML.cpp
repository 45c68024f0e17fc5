/*
 * Rebuilds one stored text report as an XML "Log" element by cutting the report into regions and
 * reading each one. GetReportXML treats the first table mark as the call stack. The numbered
 * fields above its title go to AddGeneral and its rows go to AddCallStack. What follows its
 * closing rule and blank line is split into titled sections, which are matched by order and
 * version to modules, processes and assembler, while AddCPU finds the registers by their "EAX:"
 * line. The helpers pass string_views into the report, so the report text must outlive them. An
 * element is added only when a region yields something, and every attribute text is converted from
 * code page 936 to UTF-8.
 */
#include "crashreport/log/ELogXML.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/codecs/EBase64.h"
#include "crashreport/codecs/EEncrypt.h"
#include "crashreport/log/ELogItem.h"
#include "crashreport/log/EXMLBuilder.h"
#include "framework/CodePage.h"

#include <algorithm>
#include <optional>

namespace crashreport {
namespace {

using Lines = std::vector<std::string_view>;

// Every line split and offset in this file depends on these two bytes, so a report with lone LF
// breaks would not be cut into lines.
constexpr std::string_view kLineBreak = "\r\n";
// The end of a rule line, its line break and the bar that opens the next row. GetReportXML takes
// the first such place in a report as the start of the call-stack table.
constexpr std::string_view kTableMark = "-\r\n|";

// Splits at CR LF only, so a lone LF stays inside a line. A blank line in the middle gives an
// empty view, which section ends rely on, while a final CR LF adds no empty line: "a\r\n\r\nb\r\n"
// gives "a", "", "b".
Lines SplitLines(std::string_view text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(kLineBreak, start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + kLineBreak.size();
    }
    return lines;
}

// Trims blanks only, not tabs; a line made only of blanks gives an empty view.
std::string_view TrimView(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Versions compare as text, as the layouts were told apart from the start.
bool VersionAtLeast(std::string_view version, std::string_view other) { return version.compare(other) >= 0; }

// Every attribute text passes through here and is converted from code page 936 to UTF-8.
void AddText(TXMLItem& item, std::string_view name, std::string_view cp936) {
    item.AddAttribute(name, framework::Cp936ToUtf8(cp936));
}

// A section title: "Caption:" at the start of a line, with no ": " in it.
bool IsTitle(std::string_view line) {
    return !line.empty() && line.front() != ' ' && line.back() == ':' && line.find(": ") == std::string_view::npos;
}

// Any line opening with '-' counts, so table rule lines match, while a bar row such as "|---|"
// does not.
bool IsRule(std::string_view line) { return !line.empty() && line.front() == '-'; }

// The trimmed cells of a row "|a|b|". A bar is found character by
// character: the second byte of a two-byte character may be "|".
std::vector<std::string_view> Cells(std::string_view row) {
    std::vector<std::string_view> cells;
    // Anything not starting with a bar, or shorter than two bytes, has no cells.
    if (row.size() < 2 || row.front() != '|') return cells;
    size_t start = 1;
    // Steps by the character's byte length, so the scan only ever tests first bytes.
    for (size_t at = 1; at < row.size(); at += framework::Cp936CharLength(row, at)) {
        if (row[at] != '|') continue;
        cells.push_back(TrimView(row.substr(start, at - start)));
        start = at + 1;
    }
    // A row that ends in its bar leaves start at the end, so "|a| b |" gives just "a" and "b";
    // text after the last bar becomes a final cell.
    if (start < row.size()) cells.push_back(TrimView(row.substr(start)));
    return cells;
}

// The data rows of a table: after its title row (between the first two
// rules) up to the closing rule; rows that are rules themselves ("|---|") are
// left out.
std::vector<std::string_view> TableRows(const Lines& lines) {
    std::vector<std::string_view> rows;
    // The rule under the section title is the first, the one under the title row the second, and
    // the third closes the table, so only the rows between the second and third rules are
    // returned.
    int rules = 0;
    for (std::string_view line : lines) {
        if (IsRule(line)) {
            if (++rules == 3) break;
        } else if (rules == 2 && StartsWith(line, "|") && !StartsWith(line, "|-")) {
            rows.push_back(line);
        }
    }
    return rows;
}

void AddGeneral(TXMLItem& log, std::string_view text) {
    const Lines lines = SplitLines(text);
    // Both are made only once a field is found. group is cleared at each title, so the next field
    // opens a new Group under that title.
    TXMLItem* general = nullptr;
    TXMLItem* group = nullptr;
    std::string_view title;
    // The first line is the version line.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (IsTitle(line)) {
            title = line.substr(0, line.size() - 1);
            group = nullptr;
            continue;
        }
        const size_t colon = line.find(": ");
        // Only field lines start a value; rules, empty lines and stray lines do not.
        if (line.empty() || !EndsLogValue(line) || colon == std::string_view::npos) continue;
        const std::string_view key = TrimView(line.substr(0, colon));
        // For "2.7 ID: 31C3" the key is "2.7 ID", its number "2.7" and its caption "ID"; a key
        // without a blank has an empty caption.
        const std::string_view number = key.substr(0, key.find(' '));
        const std::string_view caption =
            key.find(' ') == std::string_view::npos ? std::string_view() : TrimView(key.substr(key.find(' ') + 1));
        size_t last = i;
        while (last + 1 < lines.size() && !EndsLogValue(lines[last + 1])) ++last;
        // The view runs from just after ": " to the end of the last line, taking the CR LF between
        // lines with it, because all the lines point into the same text.
        const std::string_view stored(line.data() + colon + 2,
                                      static_cast<size_t>(lines[last].data() + lines[last].size() - line.data()) -
                                          colon - 2);
        if (!general) general = &log.AddChild("General");
        if (!group) {
            group = &general->AddChild("Group");
            // The group's ID is the number before its first point, "2" for "2.7". Fields that come
            // before any title get a group with an empty label.
            AddText(*group, "ID", number.substr(0, number.find('.')));
            AddText(*group, "Label", title);
        }
        TXMLItem& item = group->AddChild("Line");
        AddText(item, "ID", number);
        AddText(item, "Label", caption);
        // ReadLogValue is given the column at which the value starts, colon + 2.
        AddText(item, "Value", ReadLogValue(stored, colon + 2));
        // Skips the continuation lines already taken into this value.
        i = last;
    }
}

// A thread header's items ("ID=2360", "Priority=0", "Class=", "[Main]") are
// read by their keys, not by position.
void AddThreadAttributes(TXMLItem& thread, std::string_view header) {
    // Only the text after the first ':' holds items, split at ';'. Items "ID=2360; Priority=0;
    // Class=; [Main]" give ID 2360, Priority 0, an empty Class and MainThread True.
    const size_t colon = header.find(':');
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : header.substr(colon + 1);
    std::optional<std::string_view> id, priority, threadClass;
    bool main = false;
    while (!rest.empty()) {
        const size_t semicolon = rest.find(';');
        const std::string_view item = TrimView(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        const size_t equals = item.find('=');
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        // An item without '=' only matters as the main mark, and a repeated key keeps its last
        // value.
        if (equals == std::string_view::npos) {
            main = main || item == "Main" || item == "[Main]";
        } else if (key == "ID") {
            id = value;
        } else if (key == "Priority") {
            priority = value;
        } else if (key == "Class") {
            threadClass = value;
        }
    }
    // A key that was not found leaves its attribute out, but MainThread is always written.
    if (id) AddText(thread, "ID", *id);
    if (priority) AddText(thread, "Priority", *priority);
    if (threadClass) AddText(thread, "Class", *threadClass);
    thread.AddAttribute("MainThread", main ? "True" : "False");
}

// Decodes the Base64, deciphers the bytes in place and drops everything from the first NUL on.
std::string Decipher(const TTEACipher& cipher, std::string_view base64) {
    std::string bytes = Base64DecodeString(base64);
    cipher.DecryptBuffer(bytes.data(), bytes.data(), bytes.size());
    return bytes.substr(0, bytes.find('\0'));
}

// Accepts digits, letters, '@', '.' and '_' (the range '@' to 'Z' takes '@' with the capitals). An
// empty text passes, so an empty class name does not reject a row.
bool IsName(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= '@' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

struct StackNames {
    std::string unit, className, procedure;
};

// Names stored enciphered ("?" + kind mark + Base64 in the unit cell, a
// one-character prefix before the Base64 of the others); the cells as read
// when anything does not decipher to a name.
StackNames ReadNames(std::string_view unit, std::string_view className, std::string_view procedure,
                     std::string_view password) {
    StackNames asRead{std::string(unit), std::string(className), std::string(procedure)};
    // Without a password, or with a unit cell not of the "?" form, the cells are used unchanged.
    if (password.empty() || unit.size() < 2 || unit.front() != '?') return asRead;
    const TTEACipher cipher(password);
    StackNames names;
    names.unit = Decipher(cipher, unit.substr(2));
    // The second character of the unit cell picks the extension added when ExtractFileExt finds
    // none: 'p' gives ".pas", anything else ".cpp".
    if (ExtractFileExt(names.unit).empty()) names.unit += unit[1] == 'p' ? ".pas" : ".cpp";
    names.procedure = procedure.empty() ? std::string() : Decipher(cipher, procedure.substr(1));
    // A deciphered "Class.Method" supplies the class itself and the class cell is not read; only
    // the first point splits.
    if (const size_t point = names.procedure.find('.'); point != std::string::npos) {
        names.className = names.procedure.substr(0, point);
        names.procedure.erase(0, point + 1);
    } else if (!className.empty()) {
        names.className = Decipher(cipher, className.substr(1));
    }
    // If any deciphered part holds a character outside IsName's set, all three cells are returned
    // as read rather than mixing deciphered and raw names.
    if (!IsName(names.unit) || !IsName(names.className) || !IsName(names.procedure)) return asRead;
    return names;
}

// Rows of six or more cells are frames, added to the current thread. Shorter rows are thread
// headers when `threadHeaders` is set and are skipped otherwise.
void AddCallStack(TXMLItem& log, const Lines& table, bool threadHeaders, std::string_view password) {
    TXMLItem* callStack = nullptr;
    TXMLItem* top = nullptr;
    TXMLItem* current = nullptr;
    // Set after a top-level header and cleared by a row with an empty first cell. While it is set,
    // further headers become threads called from the top one.
    bool blockOpen = false;
    const auto openThread = [&](std::string name) -> TXMLItem& {
        if (!callStack) callStack = &log.AddChild("CallStack");
        top = current = &callStack->AddChild(std::move(name));
        return *top;
    };
    for (std::string_view row : TableRows(table)) {
        const auto cells = Cells(row);
        if (cells.size() < 6) {
            if (!threadHeaders) continue;
            if (cells.empty() || cells[0].empty()) {
                blockOpen = false;
                continue;
            }
            // The frames that follow go into this CallingThread until another header changes
            // current.
            if (blockOpen && top) {
                current = &top->AddChild("CallingThread");
                AddThreadAttributes(*current, cells[0]);
            } else {
                // The first top-level header is the exception thread, and each later one is a
                // running thread.
                AddThreadAttributes(openThread(top ? "RunningThread" : "ExceptionThread"), cells[0]);
                blockOpen = true;
            }
            continue;
        }
        // In a report without headers, every frame goes into one ExceptionThread.
        if (!current) openThread("ExceptionThread");
        StackNames names = ReadNames(cells[2], cells[3], cells[4], password);
        // A procedure name that starts with '@' gets '_' in that place.
        if (StartsWith(names.procedure, "@")) names.procedure[0] = '_';
        const std::string_view lineCell = cells[5];
        // The line cell "123[4]" gives Number "123" and Offset "4"; without a bracket the offset
        // is empty.
        const size_t bracket = lineCell.find('[');
        const std::string_view number = lineCell.substr(0, bracket);
        std::string_view offset = bracket == std::string_view::npos ? std::string_view() : lineCell.substr(bracket + 1);
        offset = offset.substr(0, offset.find(']'));
        TXMLItem& line = current->AddChild("Line");
        AddText(line, "Address", cells[0]);
        AddText(line, "Module", cells[1]);
        AddText(line, "Unit", names.unit);
        AddText(line, "Class", names.className);
        AddText(line, "Procedure", names.procedure);
        AddText(line, "Number", number);
        AddText(line, "Offset", offset);
    }
}

void AddTable(TXMLItem& log, const Lines& table, const char* listName, const char* itemName,
              const std::vector<const char*>& columns, bool modules) {
    TXMLItem* list = nullptr;
    for (std::string_view row : TableRows(table)) {
        const auto cells = Cells(row);
        // The list element is made only once a row exists.
        if (!list) list = &log.AddChild(listName);
        TXMLItem& item = list->AddChild(itemName);
        // A modules row of fewer than 7 cells has no modification time.
        const bool withModified = !modules || cells.size() >= 7;
        size_t cell = 0;
        for (const char* column : columns) {
            // Skipping this column shifts the later cells, so a six-cell module row gives Handle,
            // Name, Description, Version, Size and Path.
            if (!withModified && std::string_view(column) == "Modified") continue;
            // Columns beyond the row's cells get empty attributes, so every item carries all its
            // columns.
            AddText(item, column, cell < cells.size() ? cells[cell] : std::string_view());
            ++cell;
        }
    }
}

// Reads lines up to the first empty one. "00401000 mov eax,1 ; x" gives Address "00401000",
// Command "mov eax,1" and Comment "x"; an indented line has no address.
void AddAssembler(TXMLItem& log, const Lines& lines) {
    TXMLItem* assembler = nullptr;
    for (std::string_view text : lines) {
        if (text.empty()) break;
        const size_t semicolon = text.find(';');
        std::string_view code = text.substr(0, semicolon);
        const std::string_view comment =
            semicolon == std::string_view::npos ? std::string_view() : TrimView(text.substr(semicolon + 1));
        std::string_view address;
        if (!code.empty() && code.front() != ' ') {
            address = code.substr(0, code.find(' '));
            code.remove_prefix(address.size());
        }
        if (!assembler) assembler = &log.AddChild("Assembler");
        TXMLItem& line = assembler->AddChild("Line");
        AddText(line, "Address", address);
        AddText(line, "Command", TrimView(code));
        AddText(line, "Comment", comment);
    }
}

// "EAX: 00000000   EDI: 0012FF90" and its like.
void ReadRegisters(std::string_view line, std::vector<std::pair<std::string, std::string>>& registers) {
    // Each ": " is one register. Its name runs back to the previous blank and its value on to the
    // next blank, so "EAX: 00000000   EDI: 0012FF90" gives EAX and EDI pairs; a value at the end
    // of the line takes the rest of it.
    size_t at = 0;
    while ((at = line.find(": ", at)) != std::string_view::npos) {
        const size_t nameStart = line.rfind(' ', at) == std::string_view::npos ? 0 : line.rfind(' ', at) + 1;
        const std::string_view value = line.substr(at + 2, line.find(' ', at + 2) - at - 2);
        registers.emplace_back(std::string(line.substr(nameStart, at - nameStart)), std::string(value));
        at += 2;
    }
}

void AddCPU(TXMLItem& log, const Lines& lines) {
    // The register block is found anywhere in the given lines by its "EAX:" line and runs to the
    // first empty line; without it no CPU element is made.
    const auto eax = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return StartsWith(l, "EAX:"); });
    if (eax == lines.end()) return;
    std::vector<std::pair<std::string, std::string>> found;
    auto line = eax;
    for (; line != lines.end() && !line->empty(); ++line) ReadRegisters(*line, found);
    TXMLItem& cpu = log.AddChild("CPU");
    TXMLItem& registers = cpu.AddChild("Registers");
    // Registers are written in this fixed order, and a missing one gets an empty value.
    for (const char* name : {"EAX", "EBX", "ECX", "EDX", "EDI", "ESI", "ESP", "EIP"}) {
        const auto value = std::find_if(found.begin(), found.end(), [&](const auto& r) { return r.first == name; });
        AddText(registers, name, value == found.end() ? std::string() : value->second);
    }
    while (line != lines.end() && !StartsWith(*line, "------------------   ")) ++line;
    if (line == lines.end()) return;
    TXMLItem* stack = nullptr;
    TXMLItem* dump = nullptr;
    for (++line; line != lines.end() && !line->empty(); ++line) {
        // "0012FF70: 00401020   0040100A: 8B 00 ..  ........"
        const std::string_view text = *line;
        // Three blanks split the stack slot from the memory dump. A row without them adds only a
        // stack line.
        const size_t split = text.find("   ");
        const std::string_view slot = text.substr(0, split);
        if (!stack) stack = &cpu.AddChild("Stack");
        TXMLItem& slotLine = stack->AddChild("Line");
        AddText(slotLine, "Address", TrimView(slot.substr(0, slot.find(':'))));
        AddText(slotLine, "Value", slot.find(": ") == std::string_view::npos ? "" : TrimView(slot.substr(slot.find(": ") + 2)));
        if (split == std::string_view::npos) continue;
        const std::string_view memory = text.substr(split + 3);
        const size_t colon = memory.find(": ");
        if (colon == std::string_view::npos) continue;
        // The bytes are at most the 47 characters after ": ", and the characters start 49 after
        // it, so the two characters between are skipped; a shorter line gives empty characters.
        const std::string_view bytes = memory.substr(colon + 2, std::min<size_t>(47, memory.size() - colon - 2));
        const std::string_view chars =
            memory.size() > colon + 2 + 49 ? memory.substr(colon + 2 + 49) : std::string_view();
        if (!dump) dump = &cpu.AddChild("MemoryDump");
        TXMLItem& dumpLine = dump->AddChild("Line");
        AddText(dumpLine, "Address", memory.substr(0, colon));
        AddText(dumpLine, "Bytes", TrimView(bytes));
        AddText(dumpLine, "Chars", chars);
    }
}

// The sections after the call stack whose title is followed by a rule: the
// line index of each title.
std::vector<size_t> SectionTitles(const Lines& lines) {
    std::vector<size_t> titles;
    // Only a title directly followed by a rule counts, so title-like lines elsewhere are passed
    // over.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (IsTitle(lines[i]) && IsRule(lines[i + 1])) titles.push_back(i);
    }
    return titles;
}

Lines SectionLines(const Lines& lines, size_t title) {
    // The section keeps its title and rule and runs to the first empty line after them.
    size_t end = title + 2;
    while (end < lines.size() && !lines[end].empty()) ++end;
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(title), lines.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

// Returns an empty string when the first line has no blank.
std::string GetReportVersion(std::string_view report) {
    const std::string_view first = report.substr(0, report.find(kLineBreak));
    const size_t blank = first.find(' ');
    return blank == std::string_view::npos ? std::string() : std::string(TrimView(first.substr(blank + 1)));
}

std::string GetReportXML(std::string_view report, std::string_view password) {
    const std::string version = GetReportVersion(report);
    TXMLItem log("Log");
    log.Indent = "  ";
    AddText(log, "Version", version);

    // The first table mark sits at the end of the call stack's opening rule.
    const size_t mark = report.find(kTableMark);
    // ruleStart is the CR LF before that rule, and tableStart is the rule's first byte. The search
    // for titleStart begins before the CR LF that ends the title line, so it finds the CR LF
    // ending the line above the title, and the general part stops there. Without a mark, the
    // search runs from the report's end, and the general part is the report up to its last CR LF.
    const size_t ruleStart = mark == std::string_view::npos ? report.size() : report.rfind(kLineBreak, mark);
    const size_t tableStart = ruleStart == std::string_view::npos ? 0 : ruleStart + kLineBreak.size();
    const size_t titleStart = tableStart == 0 ? 0 : report.rfind(kLineBreak, tableStart - kLineBreak.size() - 1);
    // If no CR LF comes before the title, the general part is empty.
    const size_t generalEnd = titleStart == std::string_view::npos ? 0 : titleStart;
    AddGeneral(log, report.substr(0, generalEnd));
    if (mark == std::string_view::npos) return log.GetXML();

    const size_t titleLine = titleStart == std::string_view::npos ? 0 : titleStart + kLineBreak.size();
    // Adding 5 steps over "-\r\n\r\n", the closing rule and the blank line after it, so the rest
    // starts on the following line.
    size_t stackEnd = report.find("-\r\n\r\n", mark + 1);
    stackEnd = stackEnd == std::string_view::npos ? report.size() : stackEnd + 5;
    // Thread header rows are read from version "5.0" on, compared as text.
    AddCallStack(log, SplitLines(report.substr(titleLine, stackEnd - titleLine)), VersionAtLeast(version, "5.0"),
                 password);

    const Lines rest = SplitLines(report.substr(stackEnd));
    const std::vector<size_t> titles = SectionTitles(rest);
    // From "6.0" on, the second table is the process list and the third titled section can be the
    // assembler listing.
    const bool current = VersionAtLeast(version, "6.0");
    int tables = 0;
    for (size_t index = 0; index < titles.size(); ++index) {
        const Lines section = SectionLines(rest, titles[index]);
        // A section is a table when the line after its rule starts with a bar; the first such
        // table is taken as the modules.
        const bool isTable = section.size() > 2 && StartsWith(section[2], "|");
        if (isTable && tables == 0) {
            AddTable(log, section, "Modules", "Module", {"Handle", "Name", "Description", "Version", "Size", "Modified", "Path"},
                     true);
            ++tables;
        } else if (isTable && tables == 1 && current) {
            AddTable(log, section, "Processes", "Process",
                     {"ID", "Name", "Description", "Version", "Memory", "Priority", "Threads", "Path"}, false);
            ++tables;
        } else if (index == 2 && current) {
            AddAssembler(log, Lines(section.begin() + 2, section.end()));
        }
    }
    // The CPU part is searched for in all the remaining lines, not only in the titled sections.
    AddCPU(log, rest);
    return log.GetXML();
}

std::string GetXMLText(const TLogReports& log) {
    // Each report's block follows the one before it directly, and all of them use the same
    // password.
    std::string text = "<Doc>\r\n";
    for (int i = 0; i < log.GetCount(); ++i) text += GetReportXML(log.Item(i), log.Password);
    text += "</Doc>\r\n";
    return text;
}

}  // namespace crashreport
