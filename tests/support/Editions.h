#pragma once

// The product's two editions as the download server offers them: the
// edition's names, the program it installs and whether it carries an icon.
namespace testing_support {

struct TestEdition {
    const char* appName;
    const char* appEName;
    const wchar_t* program;
    bool icon;
};

inline constexpr TestEdition kEditions[] = {
    {"Aldenfor 2014 保过版", "BRELT_XP", L"Lorvantes.exe", false},
    {"Aldenfor 2014 冲刺版", "BRELTCCB_2014", L"Darmo.exe", true},
};

}  // namespace testing_support
