/*
 * Formats the text report's tables. Each section builder turns its records into rows of cell
 * strings and takes its titles from the options' texts. Widths sizes every column from its title,
 * its floor and its cleaned cells. Rule, TableRow and ListSection then lay out bars and rules so
 * that every row and rule of a section has the same length. TableCell cleans each cell both when
 * it is measured and when it is written, so the measured widths match the written text.
 * CallStackSection adds group rows between threads, and the modules and processes sections share
 * ListSection.
 */
#include "crashreport/report/EReportTables.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EListTexts.h"
#include "crashreport/core/ETextHelpers.h"
#include "framework/CodePage.h"

#include <algorithm>

namespace crashreport {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kFullWidthBar = "\xA3\xFC";

// Captions and column titles are the options' expanded texts, so column widths follow whatever
// those texts are.
std::string Text(const TRavelinModuleOptions& options, TRavelinText id) { return options.GetExpandedText(id); }

// A floor of 0 lets the title and the cells alone decide the width; the address and handle columns
// use 8.
struct Column {
    TRavelinText title;
    size_t minWidth = 0;
};

// Each column as wide as its title, its least width and its longest cell.
std::vector<size_t> Widths(const std::vector<std::string>& titles, const std::vector<size_t>& minWidths,
                           const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths(titles.size());
    // Widths count bytes of cleaned text, so a two-byte character counts twice and a '|' counts as
    // two bytes. Cells past the last title are not measured. A title "Line" (4) with a cell
    // "12[3]" (5) gives a width of 5.
    for (size_t i = 0; i < titles.size(); ++i) widths[i] = std::max(titles[i].size(), minWidths[i]);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], TableCell(row[i]).size());
        }
    }
    return widths;
}

// A rule as long as a row of `widths` without its line break.
std::string Rule(const std::vector<size_t>& widths) {
    // One bar per column plus the closing bar, plus every width: widths {8,4} give 2+1+12 = 15,
    // the length of "|"+8+"|"+4+"|".
    size_t length = widths.size() + 1;
    for (size_t width : widths) length += width;
    return std::string(length, '-');
}

std::vector<std::string> Titles(const std::vector<Column>& columns, const TRavelinModuleOptions& options) {
    std::vector<std::string> titles;
    for (const Column& column : columns) titles.push_back(Text(options, column.title));
    return titles;
}

std::vector<size_t> MinWidths(const std::vector<Column>& columns) {
    std::vector<size_t> widths;
    for (const Column& column : columns) widths.push_back(column.minWidth);
    return widths;
}

// Caption, rule, title row, rule, the rows and a closing rule.
std::string ListSection(std::string_view caption, const std::vector<std::string>& titles,
                        const std::vector<size_t>& widths, const std::vector<std::vector<std::string>>& rows) {
    const std::string rule = Rule(widths);
    // Rules frame the title row and close the rows, and the closing rule is followed by an empty
    // line before the next section.
    std::string text = std::string(caption) + ":\r\n" + rule + "\r\n" + TableRow(titles, widths) + rule + "\r\n";
    for (const auto& row : rows) text += TableRow(row, widths);
    return text + rule + "\r\n\r\n";
}

}  // namespace

std::string SectionHeader(std::string_view caption) {
    // The rule is one longer than the caption so it also covers the colon: "CPU" gives "CPU:" over
    // "----".
    return std::string(caption) + ":\r\n" + std::string(caption.size() + 1, '-') + "\r\n\r\n";
}

std::string TableCell(std::string_view text) {
    std::string cell;
    cell.reserve(text.size());
    // control records that the previous character was a single-byte control, so a run such as CR
    // LF yields one blank, not two.
    bool control = false;
    for (size_t i = 0; i < text.size();) {
        const size_t length = framework::Cp936CharLength(text, i);
        const auto byte = static_cast<unsigned char>(text[i]);
        // A two-byte character is copied whole even if its second byte is '|' or a control byte,
        // so only characters counted as one byte are rewritten.
        if (length == 2) {
            cell.append(text, i, 2);
        } else if (byte < 0x20) {
            if (!control) cell += ' ';
        } else if (byte == '|') {
            cell += kFullWidthBar;
        } else if (byte >= 0x81 && byte <= 0xFE) {
            cell += '?';
        } else {
            cell += static_cast<char>(byte);
        }
        control = length == 1 && byte < 0x20;
        i += length;
    }
    return cell;
}

std::string TableRow(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
    std::string row = "|";
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string cell = TableCell(cells[i]);
        // Cells past the given widths are written unpadded. TableRow cleans each cell itself, so
        // callers pass raw text.
        row += i < widths.size() ? PadRight(cell, widths[i]) : cell;
        row += '|';
    }
    return row.append(kLineBreak);
}

std::string ThreadHeaderText(const TThreadHeader& thread, const TRavelinModuleOptions& options) {
    // Flag 0 is tested first, so a creation stack is "Calling" even when FirstOfStack is set.
    const TRavelinText title = thread.ThreadFlag == 0 ? txThreadCalling
                               : thread.FirstOfStack  ? txThreadException
                                                      : txThreadRunning;
    std::string text = Text(options, title) + ": " + Text(options, txThreadID) + "=" +
                       std::to_string(thread.ThreadID) + "; " + Text(options, txThreadPriority) + "=" +
                       thread.Priority;
    if (!thread.ClassName.empty()) text += "; " + Text(options, txThreadClass) + "=" + thread.ClassName;
    if (thread.IsMainThread) text += "; [" + Text(options, txThreadMain) + "]";
    return text;
}

std::string CallStackSection(const std::vector<TCallStackTableRow>& entries, uint32_t kindsMask,
                             const TGroupCaption& groupCaption, const TRavelinModuleOptions& options) {
    const std::vector<Column> columns = {{txCallStackAddress, 8}, {txCallStackModule},    {txCallStackUnit},
                                         {txCallStackClass},      {txCallStackProcedure}, {txCallStackLine}};
    std::vector<const TCallStackTableRow*> listed;
    std::vector<std::vector<std::string>> cells;
    for (const TCallStackTableRow& entry : entries) {
        // Kinds of 8 and above are dropped before the shift, so only bits 0 to 7 of kindsMask
        // matter.
        if (entry.Kind >= 8 || (kindsMask & (1u << entry.Kind)) == 0) continue;
        // listed points into entries, which outlives this call, and cells[i] stays paired with
        // listed[i].
        listed.push_back(&entry);
        // Kind 0 has no module, so its module cell is blank. A known line reads "123[4]": the
        // line, then its offset in brackets.
        cells.push_back({HexText(entry.Address), entry.Kind == 0 ? std::string() : ExtractFileName(entry.ModuleFileName),
                         entry.UnitName, entry.ClassName, entry.ProcedureName,
                         entry.Line == 0 ? std::string()
                                         : std::to_string(entry.Line) + "[" + std::to_string(entry.LineOffset) + "]"});
    }
    const std::vector<std::string> titles = Titles(columns, options);
    const std::vector<size_t> widths = Widths(titles, MinWidths(columns), cells);
    const std::string rule = Rule(widths);
    const std::string header = Text(options, txDialogCallStackHeader) + ":\r\n" + rule + "\r\n" +
                               TableRow(titles, widths) + rule;

    // A group row is one cell as wide as a whole row less its two bars.
    const std::vector<size_t> groupWidth = {rule.size() - 2};
    // With a rule 15 long, the group cell is 13 wide, and its row "|"+13+"|" is 15, as long as
    // every other row. groupRule is such a row filled with dashes.
    const std::string groupRule = TableRow({std::string(groupWidth[0], '-')}, groupWidth);
    std::string rows;
    rows.reserve(listed.size() * (rule.size() + kLineBreak.size()) * 2);
    for (size_t i = 0; i < listed.size(); ++i) {
        const TCallStackTableRow& entry = *listed[i];
        const TCallStackTableRow* previous = i == 0 ? nullptr : listed[i - 1];
        // A new group starts at the first entry, at a change of thread ID or thread flag, and at
        // any entry that starts a stack, even within the same thread.
        if (!previous || previous->ThreadID != entry.ThreadID || previous->ThreadFlag != entry.ThreadFlag ||
            entry.FirstOfStack) {
            // Every group after the first closes the previous one with a dash row, and a blank row
            // follows when the new group's flag is not 0.
            if (previous) {
                rows += groupRule;
                if (entry.ThreadFlag != 0) rows += TableRow({""}, groupWidth);
            }
            // Without a caption callback the group row is blank.
            rows += TableRow({groupCaption ? groupCaption(entry) : std::string()}, groupWidth);
            rows += groupRule;
        }
        rows += TableRow(cells[i], widths);
    }
    // header ends on its rule without a line break, so the break is added here before the rows.
    return header + "\r\n" + rows + rule + "\r\n\r\n";
}

std::string ModulesSection(const std::vector<TModuleRow>& modules, const TRavelinModuleOptions& options) {
    const std::vector<Column> columns = {{txModulesHandle, 8}, {txModulesName}, {txModulesDescription},
                                         {txModulesVersion},   {txModulesSize}, {txModulesModified},
                                         {txModulesPath}};
    const std::vector<std::string> titles = Titles(columns, options);
    // Handles get as many hex digits as the column is wide, at least 8, so a longer title widens
    // the digits instead of leaving blanks.
    const int handleDigits = static_cast<int>(std::max<size_t>(titles[0].size(), 8));
    std::vector<std::vector<std::string>> rows;
    for (const TModuleRow& module : modules) {
        // The name column holds the bare file name, and the last column holds the folder, both
        // taken from the same full path.
        rows.push_back({HexText(module.Handle, handleDigits), ExtractFileName(module.FileName), module.Description,
                        module.Version, std::to_string(module.FileSize), DateTimeToSortableText(module.FileTime),
                        CleanFileDir(module.FileName)});
    }
    return ListSection(Text(options, txDialogModulesHeader), titles, Widths(titles, MinWidths(columns), rows), rows);
}

std::string ProcessesSection(const TRavelinProcessesList& processes, const TRavelinModuleOptions& options) {
    const std::vector<Column> columns = {{txProcessesID},     {txProcessesName},     {txProcessesDescription},
                                         {txProcessesVersion}, {txProcessesMemory},   {txProcessesPriority},
                                         {txProcessesThreads}, {txProcessesPath}};
    const std::vector<std::string> titles = Titles(columns, options);
    std::vector<std::vector<std::string>> rows;
    // The list holds pointers to process records, and the thread count goes through
    // NumberOrUnknown.
    for (const auto& process : processes) {
        rows.push_back({std::to_string(process->ProcessID), ExtractFileName(process->FileName), process->Description,
                        process->Version, std::to_string(process->Memory),
                        PriorityClassToText(process->PriorityClass), NumberOrUnknown(process->Threads),
                        CleanFileDir(process->FileName)});
    }
    return ListSection(Text(options, txDialogProcessesHeader), titles, Widths(titles, MinWidths(columns), rows),
                       rows);
}

}  // namespace crashreport
