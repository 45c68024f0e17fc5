/*
 * Tests the binary options stream through WriteOptionsStream, ReadOptionsStream and the
 * LoadFromStream and SaveToStream methods of TRavelinModuleOptions. ChangedValues moves every
 * stored field off its default, so a skipped or misplaced field shows up as a difference, and Save
 * writes those values in any format version. The tests round-trip values, look at how strings are
 * masked, check which fields each version carries, and show that a damaged stream throws
 * EOptionsStreamError without touching the options. The reader's position after a load is checked
 * too, so a load that reads too little or too much fails.
 */
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "tests/crashreport/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace crashreport {
namespace {

using V = TRavelinOptionValues;

// Every stored field set away from its default.
V ChangedValues() {
    V v;
    v.AuxSwitch = 7;
    v.UseExceptionFilters = 0;
    v.LogOptions = 0x1F;
    v.AttachOption = 1;
    v.SaveLogFile = 0;
    v.DialogStartPage = 3;
    v.FreezeActivate = true;
    v.FreezeTimeout = 90;
    v.SMTPFrom = "me@example.org";
    v.SMTPHost = "smtp.example.org";
    v.SMTPPort = 587;
    v.SMTPUserID = "user";
    v.SMTPPassword = "secret";
    v.TerminateOperation = 1;
    // Non-zero, because zero loads as one, which would break the round trip.
    v.LogMaxReports = 100;
    v.KillButtonThreshold = 9;
    v.EmailAddresses = "a@example.org;b@example.org";
    v.EmailSubject = "\xB1\xA8\xB8\xE6";  // code page 936 text
    v.EmailSendMode = TEmailSendMode::SMTPDirect;
    // Six bytes of switches, one bit per report field; some bits are clear, so the pattern differs
    // from the all-on default.
    v.ReportFields = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    v.OutputPath = "D:\\Logs";
    v.WebSendMode = TWebSendMode::Mantis;
    v.TrackerURL = "https://tracker.example.org/";
    v.TrackerUserID = "tracker-user";
    v.TrackerPassword = "tracker-password";
    v.TrackerPort = 8443;
    v.AttachedFiles = "a.txt;b.txt";
    v.SendOptions = 0x1FF;
    v.DialogOptions = 0x3FF;
    v.AutoCloseSeconds = 30;
    v.SupportPageURL = "https://support.example.org/";
    v.HTMLTemplate = "<p><%HTML_TAG%></p>";
    v.CallStackOptions = 3;
    v.HandlingOptions = 0x7F;
    v.AuxByte = 44;
    v.ErrorsRestartOperation = 1;
    v.ErrorsNumber = 4;
    v.ErrorsMinutes = 2;
    v.GeneralFlags = 0x81;
    v.ExceptionDialogType = 3;
    v.WebProxyURL = "proxy.example.org";
    v.WebProxyUserID = "proxy-user";
    v.WebProxyPassword = "proxy-password";
    v.WebProxyPort = 3128;
    v.TrackerField1 = "field 1";
    v.TrackerField2 = "field 2";
    v.TrackerField3 = "%USERNAME%";
    v.TrackerField4 = "field 4";
    v.TrackerField5 = "field 5";
    v.TrackerField6 = "field 6";
    v.TrackerField7 = "zip password";
    // Two line breaks, so the final CR LF is not a lone one and the stream keeps it.
    v.EmailMessage = "first line\r\nsecond line\r\n";
    // Each text is distinct, so a text read into the wrong slot fails the comparison.
    for (int i = 0; i < kTextCount; ++i) v.Texts[i] = "text " + std::to_string(i);
    v.LanguageName = "Deutsch";
    return v;
}

// Two filters that differ in every field, one of them inactive with a code page 936 message.
std::vector<TRavelinExceptionFilter> SomeFilters() {
    return {{1, "EAbort", "", 0, 1, 1, 0}, {0, "EConvertError", "\xB4\xED\xCE\xF3", 2, 4, 2, 2}};
}

// The values `LoadFromStream` must give for `saved` stored in the current
// format: what the stream does not carry keeps the loader's values.
V WithoutUnstoredFields(V saved, const V& loader) {
    // These fields are not in the stream, so after a load they hold whatever the loading object
    // had, here the defaults.
    saved.Reserved1 = loader.Reserved1;
    saved.Reserved2 = loader.Reserved2;
    saved.Reserved3 = loader.Reserved3;
    saved.ReproduceText = loader.ReproduceText;
    return saved;
}

// Writes in the current format unless a version is given.
std::string Save(const V& values, const std::vector<TRavelinExceptionFilter>& filters,
                 uint16_t version = kRavelinDataVersion) {
    std::string stream;
    WriteOptionsStream(values, filters, version, stream);
    return stream;
}

TEST(OptionsStreamTest, RoundTripsEveryStoredField) {
    V changed = ChangedValues();
    // Values in fields the stream does not store must not survive the load; WithoutUnstoredFields
    // accounts for that.
    changed.Reserved1 = "not stored";
    changed.ReproduceText = "not stored either";
    const std::string stream = Save(changed, SomeFilters());

    TRavelinModuleOptions loaded("");
    // A filter present before loading must be replaced, not appended to.
    loaded.ExceptionsFilters().Add({1, "Stale", "", 0, 0, 0, 0});
    framework::ByteReader reader(framework::AsBytes(stream));
    loaded.LoadFromStream(reader);
    EXPECT_EQ(reader.remaining(), 0u);
    // EmailMessage keeps its final CR LF, which is not its first.
    EXPECT_EQ(loaded.values(), WithoutUnstoredFields(changed, V()));
    EXPECT_EQ(loaded.ExceptionsFilters().Items(), SomeFilters());
    // The load leaves the options outside any update.
    EXPECT_EQ(loaded.UpdateCount(), 0);

    std::string again;
    loaded.SaveToStream(again);
    // Saving what was loaded reproduces the same bytes.
    EXPECT_EQ(again, stream);
}

TEST(OptionsStreamTest, DefaultsRoundTrip) {
    const TRavelinModuleOptions defaults("");
    std::string stream;
    defaults.SaveToStream(stream);
    TRavelinModuleOptions loaded("");
    // A changed field must be overwritten by the stream's default.
    loaded.Set(&V::SMTPHost, "changed");
    framework::ByteReader reader(framework::AsBytes(stream));
    loaded.LoadFromStream(reader);
    EXPECT_EQ(loaded.values(), defaults.values());
}

TEST(OptionsStreamTest, StringsAreMaskedAndLoseOnlyALoneFinalLineBreak) {
    const struct {
        const char* value;
        const char* stored;
    } cases[] = {
        {"", ""},
        {"one line\r\n", "one line"},
        {"two\r\nlines\r\n", "two\r\nlines\r\n"},
        {"\r\n", ""},
        {"no break", "no break"},
        {"break\r\ninside", "break\r\ninside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        V v;
        v.SMTPFrom = c.value;
        const std::string stream = Save(v, {});
        // SMTPFrom follows the six flag bytes and FreezeActivate/FreezeTimeout.
        framework::ByteReader reader(framework::AsBytes(stream));
        // Six one-byte flags, one byte for FreezeActivate and four for FreezeTimeout make 11 bytes
        // before the SMTPFrom length.
        reader.skip(11);
        const uint32_t size = reader.u32();
        // The stored length counts bytes after a lone final line break is dropped; for example
        // "one line\r\n" stores 8.
        ASSERT_EQ(size, std::string(c.stored).size());
        std::string bytes = reader.text(size);
        // XOR with the same mask twice gives the original byte, so this undoes the masking.
        for (char& ch : bytes) ch = static_cast<char>(ch ^ kOptionsStringMask);
        EXPECT_EQ(bytes, c.stored);

        V loaded;
        framework::ByteReader again(framework::AsBytes(stream));
        std::vector<TRavelinExceptionFilter> filters;
        ReadOptionsStream(again, kRavelinDataVersion, loaded, filters);
        // Loading does not put a dropped line break back.
        EXPECT_EQ(loaded.SMTPFrom, c.stored);
    }
}

TEST(OptionsStreamTest, LogMaxReportsOfZeroLoadsAsOne) {
    V v;
    v.LogMaxReports = 0;
    const std::string stream = Save(v, {});
    TRavelinModuleOptions loaded("");
    framework::ByteReader reader(framework::AsBytes(stream));
    loaded.LoadFromStream(reader);
    // Zero is written as it is, but the loader replaces it with one.
    EXPECT_EQ(loaded.values().LogMaxReports, 1u);
}

TEST(OptionsStreamTest, EachFormatCarriesTheFieldsOfItsVersion) {
    struct Field {
        const char* name;
        uint16_t since;
        std::function<bool(const V&)> changed;
    };
    const V changed = ChangedValues();
    const Field fields[] = {
        {"SMTPHost", 401, [&](const V& v) { return v.SMTPHost == changed.SMTPHost; }},
        {"Texts[0]", 401, [&](const V& v) { return v.Texts[0] == changed.Texts[0]; }},
        {"FreezeTimeout", 403, [&](const V& v) { return v.FreezeTimeout == changed.FreezeTimeout; }},
        {"Texts[156]", 403, [&](const V& v) { return v.Texts[156] == changed.Texts[156]; }},
        {"TrackerURL", 420, [&](const V& v) { return v.TrackerURL == changed.TrackerURL; }},
        {"Texts[118]", 420, [&](const V& v) { return v.Texts[118] == changed.Texts[118]; }},
        {"KillButtonThreshold", 421, [&](const V& v) { return v.KillButtonThreshold == changed.KillButtonThreshold; }},
        {"Texts[26]", 421, [&](const V& v) { return v.Texts[26] == changed.Texts[26]; }},
        {"HTMLTemplate", 422, [&](const V& v) { return v.HTMLTemplate == changed.HTMLTemplate; }},
        {"ErrorsNumber", 450, [&](const V& v) { return v.ErrorsNumber == changed.ErrorsNumber; }},
        {"Texts[123]", 450, [&](const V& v) { return v.Texts[123] == changed.Texts[123]; }},
        {"WebProxyPort", 500, [&](const V& v) { return v.WebProxyPort == changed.WebProxyPort; }},
        {"ExceptionDialogType", 500, [&](const V& v) { return v.ExceptionDialogType == changed.ExceptionDialogType; }},
        {"Texts[133]", 500, [&](const V& v) { return v.Texts[133] == changed.Texts[133]; }},
        {"TrackerField7", 6000, [&](const V& v) { return v.TrackerField7 == changed.TrackerField7; }},
        {"Texts[157]", 6000, [&](const V& v) { return v.Texts[157] == changed.Texts[157]; }},
        {"LanguageName", 401, [&](const V& v) { return v.LanguageName == changed.LanguageName; }},
    };
    // 402, 499 and 5999 lie between format versions, and 6012 lies past the newest; each must
    // carry exactly the fields whose version is at or below it.
    for (uint16_t version : {401, 402, 403, 420, 421, 422, 450, 499, 500, 5999, 6000, 6012}) {
        SCOPED_TRACE(version);
        const std::string stream = Save(changed, SomeFilters(), version);
        TRavelinModuleOptions options("");
        framework::ByteReader reader(framework::AsBytes(stream));
        options.LoadFromStream(reader, version);
        EXPECT_EQ(reader.remaining(), 0u);
        EXPECT_EQ(options.ExceptionsFilters().Items(), SomeFilters());
        for (const Field& field : fields) {
            SCOPED_TRACE(field.name);
            // A field comes back changed exactly when the version stores it; otherwise it keeps
            // the default.
            EXPECT_EQ(field.changed(options.values()), version >= field.since);
        }
        // The stored switches come back at their places; fields that the
        // version did not have are on.
        const std::string text = ReportFieldsToText(options.values().ReportFields);
        const std::string original = ReportFieldsToText(changed.ReportFields);
        for (int i = 0; i < kReportFieldCount; ++i) {
            // Field 20 arrived in 450, fields 33 and 41 to 46 in 500, and the rest are in every
            // format; for version 450, field 33 is not stored, so it reads '1' whatever the
            // original held.
            const uint16_t since = i == 20 ? 450 : (i == 33 || (i >= 41 && i <= 46)) ? 500 : 401;
            EXPECT_EQ(text[i], version >= since ? original[i] : '1') << "field " << i;
        }
    }
}

TEST(OptionsStreamTest, DamagedStreamsFailCleanlyAndChangeNothing) {
    const std::string stream = Save(ChangedValues(), SomeFilters());
    TRavelinModuleOptions options("");
    options.Set(&V::SMTPHost, "kept");
    options.ExceptionsFilters().Add({1, "Kept", "", 0, 0, 0, 0});
    const V before = options.values();

    // Every truncation.
    for (size_t size = 0; size < stream.size(); ++size) {
        // Every prefix, from empty to one byte short, must throw.
        const std::string cut = stream.substr(0, size);
        framework::ByteReader reader(framework::AsBytes(cut));
        EXPECT_THROW(options.LoadFromStream(reader), EOptionsStreamError) << "size " << size;
    }
    // A string length and a filter count far beyond the data.
    std::string hugeString = stream;
    // Bytes 11 to 14 hold the SMTPFrom length; 0x7FFFFFFF is far past the data, and the error
    // names byte 15, where the string's bytes would start.
    hugeString.replace(11, 4, "\xFF\xFF\xFF\x7F");
    std::string hugeCount;
    {
        V v;
        hugeCount = Save(v, {});
        // The filter count follows the tracker fields: find it by writing
        // one filter and comparing.
        const std::string withFilter = Save(v, {{}});
        size_t at = 0;
        while (hugeCount[at] == withFilter[at]) ++at;
        // Four billion filters cannot fit in the bytes that remain.
        hugeCount.replace(at, 4, "\xFF\xFF\xFF\xFF");
    }
    // Each refused before anything is allocated for it.
    const struct {
        const std::string* stream;
        const char* error;
    } refusals[] = {
        {&hugeString, "damaged options stream at byte 15: a string runs past its end"},
        {&hugeCount, ": the filter count is too large"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.error);
        framework::ByteReader reader(framework::AsBytes(*refusal.stream));
        try {
            options.LoadFromStream(reader);
            ADD_FAILURE() << "loaded";
        } catch (const EOptionsStreamError& error) {
            // Only the end of the message is compared, because the byte position at its start is
            // not fixed for the count case.
            EXPECT_TRUE(std::string(error.what()).ends_with(refusal.error)) << error.what();
        }
    }
    framework::ByteReader reader(framework::AsBytes(stream));
    // 400 is below the oldest format, 401, and is refused.
    EXPECT_THROW(options.LoadFromStream(reader, 400), EOptionsStreamError);

    // After all the failed loads, the values, the filters and the update count are as they were.
    EXPECT_EQ(options.values(), before);
    EXPECT_EQ(options.ExceptionsFilters().Count(), 1u);
    EXPECT_EQ(options.UpdateCount(), 0);
}

TEST(OptionsStreamTest, StopsAtItsEndInALongerStream) {
    std::string stream = Save(ChangedValues(), {});
    // Trailing bytes that belong to whatever follows the options.
    stream += "\x01\x02\x03\x04";
    TRavelinModuleOptions options("");
    framework::ByteReader reader(framework::AsBytes(stream));
    options.LoadFromStream(reader);
    // The reader stops at the first byte after the options, so the next read gets the trailing
    // bytes, low byte first.
    EXPECT_EQ(reader.u32(), 0x04030201u);
}

TEST(OptionsStreamTest, SavesAndLoadsFiles) {
    testing::TestFolder folder(L"options");
    TRavelinModuleOptions source("");
    source.Set(&V::SMTPHost, "smtp.example.org");
    source.ExceptionsFilters().Replace(SomeFilters());
    // A file name outside ASCII, passed as code page 936.
    const std::string file = folder.Cp936(L"\u9009\u9879.bin");
    source.SaveToFile(file);
    TRavelinModuleOptions loaded("");
    loaded.LoadFromFile(file);
    EXPECT_EQ(loaded.values(), source.values());
    EXPECT_EQ(loaded.ExceptionsFilters().Items(), SomeFilters());
    // A missing file throws a std::runtime_error.
    EXPECT_THROW(loaded.LoadFromFile(folder.Cp936(L"missing.bin")), std::runtime_error);
}

}  // namespace
}  // namespace crashreport
