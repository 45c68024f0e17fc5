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
        Convert(input, output, [&](char*& in, size_t& inLeft) {
            output.append(replace);
            const size_t step = std::min(skip, inLeft);
            in += step;
            inLeft -= step;
            return true;
        });
        return output;
    }

    // Whether all of `input` converts.
    bool Converts(std::string_view input) {
        std::string output;
        return Convert(input, output, [](char*&, size_t&) { return false; });
    }

private:
    // Appends the conversion of `input` to `output`; at a sequence it cannot
    // take, `invalid` moves past it (true) or ends the conversion (false).
    template <typename Invalid>
    bool Convert(std::string_view input, std::string& output, Invalid invalid) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char buffer[256];
        while (inLeft > 0) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
            output.append(buffer, out);
            if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
            if (!invalid(in, inLeft)) return false;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return true;
    }

    iconv_t cd_;
};

// Opening a conversion costs far more than most conversions: each is
// opened once.
Converter& Cp936ToWideConverter() {
    static Converter converter(kWide, "CP936");
    return converter;
}
Converter& Utf8ToWideConverter() {
    static Converter converter(kWide, "UTF-8");
    return converter;
}
Converter& WideToCp936Converter() {
    static Converter converter("CP936", kWide);
    return converter;
}
Converter& WideToUtf8Converter() {
    static Converter converter("UTF-8", kWide);
    return converter;
}

std::wstring ToWide(Converter& converter, std::string_view text) {
    static const char32_t replacement = U'\uFFFD';
    const std::string raw = converter.Run(
        text, 1, std::string_view(reinterpret_cast<const char*>(&replacement), sizeof replacement));
    return std::wstring(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
}

std::string FromWide(Converter& converter, std::wstring_view text, std::string_view replace) {
    return converter.Run(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)),
             sizeof(wchar_t), replace);
}

}  // namespace

std::wstring Cp936ToWide(std::string_view text) { return ToWide(Cp936ToWideConverter(), text); }
std::string WideToCp936(std::wstring_view text) { return FromWide(WideToCp936Converter(), text, "?"); }
bool IsCp936Text(std::wstring_view text) { return Cp936ToWide(WideToCp936(text)) == text; }
bool IsUtf8Text(std::string_view text) {
    if (text.empty()) return false;  // as MultiByteToWideChar, which converts nothing
    return Utf8ToWideConverter().Converts(text);
}
std::wstring Utf8ToWide(std::string_view text) { return ToWide(Utf8ToWideConverter(), text); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(WideToUtf8Converter(), text, "\xEF\xBF\xBD"); }
std::string Cp936ToUtf8(std::string_view text) { return WideToUtf8(Cp936ToWide(text)); }
std::string Utf8ToCp936(std::string_view text) { return WideToCp936(Utf8ToWide(text)); }

}  // namespace framework
