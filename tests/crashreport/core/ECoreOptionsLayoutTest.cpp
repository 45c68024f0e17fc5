// The stored layout of the options stream, written down here apart from the
// code that reads and writes it. Modules carry streams of every format
// version; a stream built by hand from this table must load field by field
// and be written back byte for byte, so that a field moved in the code (and
// not in the modules) fails here instead of passing a round trip that only
// compares the code with itself.
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreOptionsStream.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace crashreport {
namespace {

using V = TRavelinOptionValues;
using Member = std::variant<uint8_t V::*, bool V::*, uint16_t V::*, uint32_t V::*, std::string V::*, TReportFields V::*,
                            TEmailSendMode V::*, TWebSendMode V::*>;

struct StoredField {
    const char* name;
    Member member;
    uint16_t since;  // the first format version that stores it
};

// The fields before the filters, in stream order.
const StoredField kFields[] = {
    {"AuxSwitch", &V::AuxSwitch, 401},
    {"UseExceptionFilters", &V::UseExceptionFilters, 401},
    {"LogOptions", &V::LogOptions, 401},
    {"AttachOption", &V::AttachOption, 401},
    {"SaveLogFile", &V::SaveLogFile, 401},
    {"DialogStartPage", &V::DialogStartPage, 401},
    {"FreezeActivate", &V::FreezeActivate, 403},
    {"FreezeTimeout", &V::FreezeTimeout, 403},
    {"SMTPFrom", &V::SMTPFrom, 401},
    {"SMTPHost", &V::SMTPHost, 401},
    {"SMTPPort", &V::SMTPPort, 401},
    {"SMTPUserID", &V::SMTPUserID, 401},
    {"SMTPPassword", &V::SMTPPassword, 401},
    {"TerminateOperation", &V::TerminateOperation, 401},
    {"LogMaxReports", &V::LogMaxReports, 401},
    {"KillButtonThreshold", &V::KillButtonThreshold, 421},
    {"EmailAddresses", &V::EmailAddresses, 401},
    {"EmailSubject", &V::EmailSubject, 401},
    {"EmailSendMode", &V::EmailSendMode, 401},
    {"ReportFields", &V::ReportFields, 401},
    {"OutputPath", &V::OutputPath, 401},
    {"WebSendMode", &V::WebSendMode, 420},
    {"TrackerURL", &V::TrackerURL, 420},
    {"TrackerUserID", &V::TrackerUserID, 420},
    {"TrackerPassword", &V::TrackerPassword, 420},
    {"TrackerPort", &V::TrackerPort, 420},
    {"AttachedFiles", &V::AttachedFiles, 401},
    {"SendOptions", &V::SendOptions, 401},
    {"DialogOptions", &V::DialogOptions, 401},
    {"AutoCloseSeconds", &V::AutoCloseSeconds, 421},
    {"SupportPageURL", &V::SupportPageURL, 422},
    {"HTMLTemplate", &V::HTMLTemplate, 422},
    {"CallStackOptions", &V::CallStackOptions, 450},
    {"HandlingOptions", &V::HandlingOptions, 450},
    {"AuxByte", &V::AuxByte, 450},
    {"ErrorsRestartOperation", &V::ErrorsRestartOperation, 450},
    {"ErrorsNumber", &V::ErrorsNumber, 450},
    {"ErrorsMinutes", &V::ErrorsMinutes, 450},
    {"GeneralFlags", &V::GeneralFlags, 500},
    {"ExceptionDialogType", &V::ExceptionDialogType, 500},
    {"WebProxyURL", &V::WebProxyURL, 500},
    {"WebProxyUserID", &V::WebProxyUserID, 500},
    {"WebProxyPassword", &V::WebProxyPassword, 500},
    {"WebProxyPort", &V::WebProxyPort, 500},
    {"TrackerField1", &V::TrackerField1, 6000},
    {"TrackerField2", &V::TrackerField2, 6000},
    {"TrackerField3", &V::TrackerField3, 6000},
    {"TrackerField4", &V::TrackerField4, 6000},
    {"TrackerField5", &V::TrackerField5, 6000},
    {"TrackerField6", &V::TrackerField6, 6000},
    {"TrackerField7", &V::TrackerField7, 6000},
};

// Texts that the first format (401) lacks, with the version that added them.
struct LaterTexts {
    int first;
    int last;
    uint16_t since;
};
constexpr LaterTexts kLaterTexts[] = {
    {156, 156, 403}, {118, 122, 420}, {146, 152, 420}, {26, 36, 421},   {25, 25, 422},   {13, 16, 450},
    {59, 59, 450},   {123, 125, 450}, {141, 143, 450}, {11, 12, 500},   {84, 90, 500},   {105, 109, 500},
    {133, 140, 500}, {154, 155, 500}, {153, 153, 6000}, {157, 157, 6000},
};

uint16_t TextSince(int index) {
    for (const LaterTexts& texts : kLaterTexts) {
        if (index >= texts.first && index <= texts.last) return texts.since;
    }
    return 401;
}

// Fields of the report's general section that later versions inserted: an
// older stream has no switch for them, and they load switched on.
bool ReportFieldStored(int field, uint16_t version) {
    if (field == 20) return version >= 450;                              // Company
    if (field == 33 || (field >= 41 && field <= 46)) return version >= 500;  // Display DPI, Network
    return true;
}

bool Bit(const TReportFields& fields, int bit) { return fields[bit / 8] >> (bit % 8) & 1; }
void SetBit(TReportFields& fields, int bit) { fields[bit / 8] = static_cast<uint8_t>(fields[bit / 8] | 1 << (bit % 8)); }

// The switches a stream of `version` stores (one bit per field it knows,
// bits past those clear), and what they load as: stored bit n is the n-th
// field of the current layout that the version knows.
TReportFields StoredSwitches(uint16_t version) {
    const TReportFields pattern = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    int known = 0;
    for (int field = 0; field < kReportFieldCount; ++field) known += ReportFieldStored(field, version);
    TReportFields stored = {};
    for (int bit = 0; bit < known; ++bit) {
        if (Bit(pattern, bit)) SetBit(stored, bit);
    }
    return stored;
}

TReportFields LoadedSwitches(const TReportFields& stored, uint16_t version) {
    TReportFields loaded = {};
    int next = 0;
    for (int field = 0; field < kReportFieldCount; ++field) {
        if (!ReportFieldStored(field, version) || Bit(stored, next++)) SetBit(loaded, field);
    }
    return loaded;
}

// Every field that `version` stores set to a value of its own (none its
// default, no two alike); the others keep their defaults.
V HandValues(uint16_t version) {
    V v;
    int serial = 0;
    for (const StoredField& field : kFields) {
        ++serial;
        if (version < field.since) continue;
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(v.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    v.*member = true;
                } else if constexpr (std::is_same_v<T, uint8_t> || std::is_enum_v<T>) {
                    v.*member = static_cast<T>(0x40 + serial);
                } else if constexpr (std::is_same_v<T, uint16_t>) {
                    v.*member = static_cast<uint16_t>(0x1100 + serial);
                } else if constexpr (std::is_same_v<T, uint32_t>) {
                    v.*member = 0x10100u + serial;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    v.*member = std::string(field.name) + " \xD6\xD0";  // with code page 936 text
                } else {
                    static_assert(std::is_same_v<T, TReportFields>);
                    v.*member = LoadedSwitches(StoredSwitches(version), version);
                }
            },
            field.member);
    }
    v.EmailMessage = "first line\r\nsecond line\r\n";
    for (int i = 0; i < kTextCount; ++i) {
        if (version >= TextSince(i)) v.Texts[i] = "text " + std::to_string(i);
    }
    v.LanguageName = "Deutsch";
    return v;
}

const std::vector<TRavelinExceptionFilter> kFilters = {{1, "EAbort", "", 0, 1, 1, 0},
                                                       {0, "EConvertError", "\xB4\xED\xCE\xF3", 2, 4, 2, 2}};

class HandStream {
public:
    void u8(uint8_t value) { bytes += static_cast<char>(value); }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value));
        u16(static_cast<uint16_t>(value >> 16));
    }
    // A count and the bytes masked; a lone final CR LF is not stored.
    void str(std::string value) {
        if (value.size() >= 2 && value.find("\r\n") == value.size() - 2) value.resize(value.size() - 2);
        u32(static_cast<uint32_t>(value.size()));
        for (char c : value) u8(static_cast<uint8_t>(c ^ 0x5A));
    }
    std::string bytes;
};

// The stream of `v` in format `version`, byte by byte from the tables above.
std::string HandBuilt(const V& v, uint16_t version) {
    HandStream out;
    for (const StoredField& field : kFields) {
        if (version < field.since) continue;
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(v.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    out.u8(v.*member ? 1 : 0);
                } else if constexpr (std::is_same_v<T, uint8_t> || std::is_enum_v<T>) {
                    out.u8(static_cast<uint8_t>(v.*member));
                } else if constexpr (std::is_same_v<T, uint16_t>) {
                    out.u16(v.*member);
                } else if constexpr (std::is_same_v<T, uint32_t>) {
                    out.u32(v.*member);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    out.str(v.*member);
                } else {
                    static_assert(std::is_same_v<T, TReportFields>);
                    for (uint8_t byte : StoredSwitches(version)) out.u8(byte);
                }
            },
            field.member);
    }
    out.u32(static_cast<uint32_t>(kFilters.size()));
    for (const TRavelinExceptionFilter& filter : kFilters) {
        out.u8(filter.Active);
        out.str(filter.ExceptionClassName);
        out.str(filter.ExceptionMessage);
        out.u8(filter.ExceptionType);
        out.u8(filter.FilterDialogType);
        out.u8(filter.FilterHandlerType);
        out.u8(filter.ActionType);
    }
    out.str(v.EmailMessage);
    for (int i = 0; i < kTextCount; ++i) {
        if (version >= TextSince(i)) out.str(v.Texts[i]);
    }
    out.str(v.LanguageName);
    return out.bytes;
}

TEST(OptionsLayoutTest, AHandBuiltStreamOfEveryFormatLoadsFieldByFieldAndIsWrittenBackAsItWas) {
    const V defaults;
    for (const uint16_t version : std::initializer_list<uint16_t>{401, 403, 420, 421, 422, 450, 500, 6000,
                                                                   kRavelinDataVersion}) {
        SCOPED_TRACE("format " + std::to_string(version));
        const V hand = HandValues(version);
        const std::string stream = HandBuilt(hand, version);

        TRavelinModuleOptions options("");
        framework::ByteReader reader(framework::AsBytes(stream));
        try {
            options.LoadFromStream(reader, version);
        } catch (const EOptionsStreamError& error) {
            FAIL() << error.what();
        }
        EXPECT_EQ(reader.remaining(), 0u);
        const V& loaded = options.values();
        for (const StoredField& field : kFields) {
            SCOPED_TRACE(field.name);
            std::visit(
                [&](auto member) {
                    EXPECT_EQ(loaded.*member, hand.*member);
                    if (version < field.since) {
                        EXPECT_EQ(loaded.*member, defaults.*member) << "not stored: the default";
                    }
                },
                field.member);
        }
        EXPECT_EQ(options.ExceptionsFilters().Items(), kFilters);
        EXPECT_EQ(loaded.EmailMessage, "first line\r\nsecond line\r\n");
        int textsStored = 0;
        for (int i = 0; i < kTextCount; ++i) {
            SCOPED_TRACE("text " + std::to_string(i));
            textsStored += version >= TextSince(i);
            EXPECT_EQ(loaded.Texts[i], hand.Texts[i]);
        }
        if (version == 401 || version >= 6000) {
            EXPECT_EQ(textsStored, version == 401 ? 96 : kTextCount);
        }
        EXPECT_EQ(loaded.LanguageName, "Deutsch");

        std::string written;
        WriteOptionsStream(loaded, options.ExceptionsFilters().Items(), version, written);
        EXPECT_TRUE(written == stream) << "written back as " << written.size() << " bytes, not the "
                                       << stream.size() << " it was";
    }
}

}  // namespace
}  // namespace crashreport
