/*
 * Reads and writes the crash dialogs' remembered settings as INI values. The detailed dialog's
 * window rectangle and show command go under Coordinates, per-list column widths use a fixed key
 * table, and the user's e-mail address goes under User. Every integer goes through ReadInteger,
 * which turns a missing, empty or partly numeric value into nothing so the caller's default
 * applies. Loading checks the window against the given work area and falls back to centring it;
 * saving writes the rectangle only in the normal show state.
 */
#include "crashreport/dialogs/EDialogPositions.h"

#include "crashreport/core/ECoreFiles.h"

#include <charconv>
#include <optional>
#include <span>

namespace crashreport {
namespace {

constexpr char kCoordinates[] = "Coordinates";
constexpr int kDefaultWidth = 745;
constexpr int kDefaultHeight = 468;

// One INI key of a list column, and the width used when that key is absent or unreadable.
struct ColumnKey {
    const char* Key;
    int Default;
};

// Column order as the pages show them. The Modules list keeps its Modified
// column under ColMod6 and its Path under ColMod5, as files written so far do.
constexpr ColumnKey kCallStackColumns[] = {{"Col0", 89},  {"Col1", 92},  {"Col2", 126},
                                           {"Col3", 126}, {"Col4", 200}, {"Col5", 61}};
constexpr ColumnKey kModulesColumns[] = {{"ColMod0", 80}, {"ColMod1", 96}, {"ColMod2", 175}, {"ColMod3", 50},
                                         {"ColMod4", 54}, {"ColMod6", 80}, {"ColMod5", 712}};
constexpr ColumnKey kProcessesColumns[] = {{"ColPro0", 48}, {"ColPro1", 134}, {"ColPro2", 232}, {"ColPro3", 56},
                                           {"ColPro4", 57}, {"ColPro5", 47},  {"ColPro6", 52},  {"ColPro7", 330}};

// An enum value outside the three lists gets an empty span, so loading yields no widths and saving
// writes nothing.
std::span<const ColumnKey> ColumnKeys(TDialogList list) {
    switch (list) {
    case TDialogList::CallStack: return kCallStackColumns;
    case TDialogList::Modules: return kModulesColumns;
    case TDialogList::Processes: return kProcessesColumns;
    }
    return {};
}

// A decimal integer value, or nothing for a missing or damaged one.
std::optional<int> ReadInteger(const std::string& iniFile, const char* key) {
    const std::string text = ReadIniString(iniFile, kCoordinates, key, "");
    int value = 0;
    // from_chars takes only an optional leading minus and digits: " 12", "+12" and "12px" are all
    // rejected by the checks below, while "-40" is kept.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void WriteInteger(const std::string& iniFile, const char* key, int value) {
    WriteIniString(iniFile, kCoordinates, key, std::to_string(value));
}

bool Inside(const RECT& rect, const RECT& area) {
    return rect.left >= area.left && rect.top >= area.top && rect.right <= area.right && rect.bottom <= area.bottom;
}

}  // namespace

TDialogPosition LoadWindowPosition(const std::string& iniFile, const RECT& workArea, int checkAreaHeight) {
    // A Width or Height of zero or less counts as missing; Left and Top may be negative, as they
    // are on monitors left of or above the primary one.
    auto positive = [](std::optional<int> value) { return value && *value > 0 ? value : std::nullopt; };
    const int width = positive(ReadInteger(iniFile, "Width")).value_or(kDefaultWidth);
    const int height = positive(ReadInteger(iniFile, "Height")).value_or(kDefaultHeight);
    const int centredLeft = workArea.left + (workArea.right - workArea.left - width) / 2;
    // The check-box area counts for centring only: with a work area of 0..1920 by 0..1040, a 745 x
    // 468 window and a 100-pixel area, left is (1920 - 745) / 2 = 587 and top is (1040 - 568) / 2
    // = 236.
    const int centredTop = workArea.top + (workArea.bottom - workArea.top - (height + checkAreaHeight)) / 2;
    const int left = ReadInteger(iniFile, "Left").value_or(centredLeft);
    const int top = ReadInteger(iniFile, "Top").value_or(centredTop);
    // The show command is taken as stored, defaulting to SW_SHOWNORMAL.
    const int showCmd = ReadInteger(iniFile, "WindowsState").value_or(SW_SHOWNORMAL);

    TDialogPosition position{{left, top, left + width, top + height}, static_cast<UINT>(showCmd)};
    // If any edge lies outside the area, such as a window saved on a monitor that is now gone, the
    // whole window moves to the centred place; its size is kept even when it exceeds the area.
    if (!Inside(position.Rect, workArea)) {
        position.Rect = {centredLeft, centredTop, centredLeft + width, centredTop + height};
    }
    return position;
}

void SaveWindowPosition(const std::string& iniFile, const TDialogPosition& position) {
    // A maximized or minimized window leaves the last normal rectangle in the file, so a later
    // restore brings back the user's normal size.
    if (position.ShowCmd == SW_SHOWNORMAL) {
        WriteInteger(iniFile, "Width", position.Rect.right - position.Rect.left);
        WriteInteger(iniFile, "Height", position.Rect.bottom - position.Rect.top);
        WriteInteger(iniFile, "Left", position.Rect.left);
        WriteInteger(iniFile, "Top", position.Rect.top);
    }
    WriteInteger(iniFile, "WindowsState", static_cast<int>(position.ShowCmd));
}

std::vector<int> LoadColumnWidths(const std::string& iniFile, TDialogList list) {
    std::vector<int> widths;
    for (const ColumnKey& column : ColumnKeys(list)) {
        widths.push_back(ReadInteger(iniFile, column.Key).value_or(column.Default));
    }
    return widths;
}

void SaveColumnWidths(const std::string& iniFile, TDialogList list, const std::vector<int>& widths) {
    const auto keys = ColumnKeys(list);
    // Writes only as many keys as both lists have; extra widths are ignored, and keys without a
    // width are left untouched.
    for (size_t i = 0; i < keys.size() && i < widths.size(); ++i) WriteInteger(iniFile, keys[i].Key, widths[i]);
}

std::string LoadUserEmail(const std::string& iniFile) { return ReadIniString(iniFile, "User", "Email", ""); }

void SaveUserEmail(const std::string& iniFile, const std::string& email) {
    WriteIniString(iniFile, "User", "Email", email);
}

}  // namespace crashreport
