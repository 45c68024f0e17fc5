/*
 * Turns a call stack list into the Call Stack page's rows, grouping entries by thread, with a
 * header row per group and blank separators. The header captions come from a caller-supplied
 * callback. Also converts the Line cell to and from text and packs the fixed-size request that
 * asks for a source line to be shown.
 */
#include "crashreport/dialogs/ECallStackRows.h"

#include "crashreport/core/EConsts.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/leaks/ELeaksText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace crashreport {
namespace {

// The first three values match ModuleKindImage's 0, 1 and 2; source lines use 3.
constexpr int kImageDll = 0, kImagePackage = 1, kImageProgram = 2, kImageSource = 3;
// Each name slot holds one length byte and up to 89 characters.
constexpr size_t kNameField = 90;

// Line entries show the source image whatever their module. Entries without a module show the DLL
// image.
int DataRowImage(const TRavelinDebugInfo& entry) {
    if (entry.Kind == TRavelinDebugKind::Line) return kImageSource;
    if (!entry.Module) return kImageDll;
    switch (entry.Module->Kind) {
    case TRavelinModuleKind::NotLoaded:
    case TRavelinModuleKind::Library: return kImageDll;
    case TRavelinModuleKind::Executable: return kImageProgram;
    case TRavelinModuleKind::Package: return kImagePackage;
    }
    // This is reached only for a module kind outside the listed cases.
    return kImageSource;
}

bool Shown(const TRavelinDebugInfo& entry, uint32_t kindsMask) {
    // The entry's kind bit must be set in the mask. Even then, unit entries inside the executable
    // are hidden.
    if ((kindsMask & KindBit(entry.Kind)) == 0) return false;
    return !(entry.Kind == TRavelinDebugKind::Unit && entry.Module &&
             entry.Module->Kind == TRavelinModuleKind::Executable);
}

void PutName(std::array<uint8_t, kGoToSourceRecordSize>& record, size_t offset, std::string_view name) {
    // For a 120-character name, the length byte is 89 and 89 bytes are copied. The slot's
    // remaining bytes stay zero from the record's initialization.
    const size_t length = std::min(name.size(), kNameField - 1);
    record[offset] = static_cast<uint8_t>(length);
    std::memcpy(record.data() + offset + 1, name.data(), length);
}

template <typename T>
void PutValue(std::array<uint8_t, kGoToSourceRecordSize>& record, size_t offset, T value) {
    // Copies the value's bytes in the host's byte order.
    std::memcpy(record.data() + offset, &value, sizeof(value));
}

}  // namespace

std::string ThreadHeaderText(const TRavelinModuleOptions& options, const TRavelinDebugInfo& entry,
                             const TThreadHeaderFacts& facts) {
    // Leak entries take the leak title whatever their thread flags.
    if (entry.Leak) {
        return LeakTitleText(*entry.Leak, [&](TRavelinText text) { return options.GetExpandedText(text); });
    }
    // Flag1 of 0 gives the calling title. Otherwise a set Flag2 on the exception thread gives the
    // exception title, and anything else gives the running title.
    const bool raised = entry.Flag2 != 0 && facts.IsExceptionThread;
    const uint8_t title = entry.Flag1 == 0 ? txThreadCalling : raised ? txThreadException : txThreadRunning;
    std::string text = options.GetExpandedText(title) + ": " + options.GetExpandedText(txThreadID) + "=" +
                       std::to_string(entry.ThreadID) + "; " + options.GetExpandedText(txThreadPriority) + "=" +
                       facts.Priority;
    if (!facts.ClassName.empty()) text += "; " + options.GetExpandedText(txThreadClass) + "=" + facts.ClassName;
    if (facts.IsMainThread) text += "; [" + options.GetExpandedText(txThreadMain) + "]";
    return text;
}

std::vector<TCallStackRow> CallStackRows(const TRavelinStackList& stack, uint32_t kindsMask,
                                         const std::function<std::string(const TRavelinDebugInfo&)>& headerText) {
    std::vector<TCallStackRow> rows;
    // Points only at shown entries, so hidden entries between two shown ones do not split a group.
    const TRavelinDebugInfo* previous = nullptr;
    for (size_t index = 0; index < stack.Count(); ++index) {
        const TRavelinDebugInfo& entry = stack.GetItem(index);
        if (!Shown(entry, kindsMask)) continue;
        // A group starts at the first shown entry, on a change of thread or Flag1, and at every
        // entry with Flag2 set.
        const bool newGroup = !previous || previous->ThreadID != entry.ThreadID || previous->Flag1 != entry.Flag1 ||
                              entry.Flag2 != 0;
        if (newGroup) {
            // Groups with Flag1 0 never get a separator, and the first group never does.
            if (previous && entry.Flag1 != 0) {
                TCallStackRow blank;
                blank.IsBlank = true;
                blank.Values.assign(kCallStackColumns, "");
                rows.push_back(std::move(blank));
            }
            TCallStackRow header;
            header.IsHeader = true;
            header.Values.assign(kCallStackColumns, "");
            header.Caption = headerText(entry);
            // Kind is Flag1 plus 2 when Flag2 is set. For example, Flag1 1 with Flag2 set gives 3.
            header.Kind = entry.Flag1 + 2 * (entry.Flag2 != 0 ? 1 : 0);
            rows.push_back(std::move(header));
        }
        TCallStackRow row;
        // The module cell stays empty for NoModule entries and for entries without a module.
        const bool hasModule = entry.Kind != TRavelinDebugKind::NoModule && entry.Module;
        // The cell order must match the page's column order: address, module, unit, class,
        // procedure, line.
        row.Values = {Hex8(entry.Address),
                      hasModule ? ExtractFileName(entry.Module->FileName) : std::string(),
                      entry.UnitName,
                      entry.ClassName,
                      entry.ProcedureName,
                      LineCellText(entry)};
        row.ImageIndex = DataRowImage(entry);
        rows.push_back(std::move(row));
        previous = &entry;
    }
    return rows;
}

int ModuleKindImage(std::string_view fileName) {
    // Only the last dot counts: "app.v2.exe" gives ".EXE" and 2. A name without a dot gives 0.
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos) return kImageDll;
    std::string extension(fileName.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension == ".BPL" || extension == ".DPL") return kImagePackage;
    if (extension == ".EXE") return kImageProgram;
    return kImageDll;
}

std::string LineCellText(const TRavelinDebugInfo& entry) {
    if (entry.Line == 0) return {};
    return std::to_string(entry.Line) + "[" + std::to_string(entry.LineOffset) + "]";
}

TSourcePlace ParseLineCell(std::string_view cell) {
    auto digits = [](std::string_view text) {
        int32_t value = 0;
        for (char c : text) {
            // Stops at the first non-digit. Digits also stop once the value passes 99999999, so
            // the result stays below 1000000000 and fits int32.
            if (c < '0' || c > '9' || value > 99999999) break;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    TSourcePlace place;
    place.Line = digits(cell);
    const size_t open = cell.find('[');
    // The closing bracket is searched from the opening one, so a "]" before "[" is ignored.
    const size_t close = cell.find(']', open == std::string_view::npos ? 0 : open);
    // At least one character must lie between the brackets: "42[]" keeps offset -1, and "42[x]"
    // gives offset 0.
    if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1) {
        place.Offset = digits(cell.substr(open + 1, close - open - 1));
    }
    return place;
}

std::array<uint8_t, kGoToSourceRecordSize> GoToSourceRecord(std::string_view unitName, std::string_view className,
                                                            std::string_view procedureName, TSourcePlace place,
                                                            double buildTime) {
    // Zero-initialized, so the first 90-byte name stays empty and every name's unused tail is
    // zero.
    std::array<uint8_t, kGoToSourceRecordSize> record{};
    PutName(record, 90, unitName);
    PutName(record, 180, className);
    PutName(record, 270, procedureName);
    // Line and offset take four bytes each at 360 and 364. The 8-byte double at 368 ends the
    // record at byte 376.
    PutValue(record, 360, place.Line);
    PutValue(record, 364, place.Offset);
    PutValue(record, 368, buildTime);
    return record;
}

}  // namespace crashreport
