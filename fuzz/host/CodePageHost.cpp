// The code page conversions of framework/CodePage.h on the host, over
// glibc's iconv, for the fuzz targets of readers that convert names. The
// Windows build converts with MultiByteToWideChar; both turn what they
// cannot convert into U+FFFD (to wide) or '?' (to code page 936).
#include "framework/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace framework {
namespace {

// wchar_t is 32 bits here: the wide side is UTF-32.
constexpr const char* kWide = "UTF-32LE";

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `input`; at a sequence it cannot take, `replace` is appended
    // in place of `skip` input bytes and the conversion goes on.
    std::string Run(std::string_view input, size_t skip, std::string_view replace) {
        std::string output;
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char buffer[256];
        while (inLeft > 0) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
            output.append(buffer, out);
            if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
            output.append(replace);
            const size_t step = std::min(skip, inLeft);
            in += step;
            inLeft -= step;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return output;
    }

private:
    iconv_t cd_;
};

std::wstring ToWide(const char* codePage, std::string_view text) {
    static const char32_t replacement = U'\uFFFD';
    const std::string raw = Converter(kWide, codePage).Run(
        text, 1, std::string_view(reinterpret_cast<const char*>(&replacement), sizeof replacement));
    return std::wstring(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
}

std::string FromWide(const char* codePage, std::wstring_view text, std::string_view replace) {
    return Converter(codePage, kWide)
        .Run(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)),
             sizeof(wchar_t), replace);
}

}  // namespace

std::wstring Cp936ToWide(std::string_view text) { return ToWide("CP936", text); }
std::string WideToCp936(std::wstring_view text) { return FromWide("CP936", text, "?"); }
bool IsCp936Text(std::wstring_view text) { return Cp936ToWide(WideToCp936(text)) == text; }
bool IsUtf8Text(std::string_view text) {
    if (text.empty()) return false;  // as MultiByteToWideChar, which converts nothing
    iconv_t cd = iconv_open(kWide, "UTF-8");
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    bool valid = true;
    char buffer[256];
    while (valid && inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        valid = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) || errno == E2BIG;
    }
    iconv_close(cd);
    return valid;
}
std::wstring Utf8ToWide(std::string_view text) { return ToWide("UTF-8", text); }
std::string WideToUtf8(std::wstring_view text) { return FromWide("UTF-8", text, "\xEF\xBF\xBD"); }
std::string Cp936ToUtf8(std::string_view text) { return WideToUtf8(Cp936ToWide(text)); }
std::string Utf8ToCp936(std::string_view text) { return WideToCp936(Utf8ToWide(text)); }

}  // namespace framework
