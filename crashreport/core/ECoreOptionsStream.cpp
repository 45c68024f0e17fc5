/*
 * Converts the crash reporter's option values and exception filters to and from a versioned byte
 * stream. The layout is described once, in the Transfer and TransferFilter templates. StreamWriter
 * and StreamReader offer the same member names, so those templates compile against either one.
 * Each of them carries the format version, which decides which groups of fields and texts exist.
 * Writing appends to a string. Reading takes bytes from a ByteReader and throws
 * EOptionsStreamError when a stored length or count cannot fit in the bytes left, or when the
 * stream runs out. Both entry points check the version first; the check for truncation runs only
 * after the whole layout has been read.
 */
#include "crashreport/core/ECoreOptionsStream.h"

#include <string_view>
#include <type_traits>

namespace crashreport {
namespace {

// Layout history: the version from which a stream carries a group of fields
// or texts, and from which the report's general section has its newer
// fields. Streams from version 6000 on have the current layout.
constexpr uint16_t kFreezeWatchdog = 403;
constexpr uint16_t kWebSending = 420;
constexpr uint16_t kMessageStyleDialog = 421;
constexpr uint16_t kSupportPage = 422;
constexpr uint16_t kErrorHandling = 450;
constexpr uint16_t kWebProxy = 500;
constexpr uint16_t kTrackerFields = 6000;

// An inclusive range, first to last, that exists only in streams of `version` or later; it serves
// both for text indexes and for character positions in the text form of the report fields.
struct TAddedRange {
    uint8_t first;
    uint8_t last;
    uint16_t version;
};

// Texts that older streams do not hold; all others are there from 401 on.
constexpr TAddedRange kTextsAdded[] = {
    {txAntiFreeze, txAntiFreeze, kFreezeWatchdog},
    {txSendSelectProject, txSendDisconnected, kWebSending},
    {txSendBugClosed, txSendInvalidModify, kWebSending},
    {txClassicErrorMessage, txClassicDontSendButton, kMessageStyleDialog},
    {txDialogSupportLink, txDialogSupportLink, kSupportPage},
    {txDialogAssemblerCaption, txDialogCPUHeader, kErrorHandling},
    {txUserCompany, txUserCompany, kErrorHandling},
    {txReproduceCaption, txReproduceOKButton, kErrorHandling},
    {txCPURegisters, txCPUMemoryDump, kErrorHandling},
    {txDialogProcessesCaption, txDialogProcessesHeader, kWebProxy},
    {txNetworkHeader, txDHCP, kWebProxy},
    {txLeakCaption, txLeakCount, kWebProxy},
    {txProcessesID, txProcessesPath, kWebProxy},
    {txMultiFreeLeak, txMemoryOverrunLeak, kWebProxy},
    {txMismatchedFreeLeak, txMismatchedFreeLeak, kTrackerFields},
    {txInvalidEmail, txInvalidEmail, kTrackerFields},
};

// Report fields inserted into the switch text by later versions, in
// ascending order of their place in the current layout: Company, Display DPI
// and the Network section.
constexpr TAddedRange kReportFieldsAdded[] = {
    {20, 20, kErrorHandling},
    {33, 33, kWebProxy},
    {41, 46, kWebProxy},
};

// Smallest stream form of a filter: five bytes and two empty strings.
constexpr size_t kMinFilterSize = 5 + 2 * 4;

// The first range that holds `index` decides; an index in no range is present in every accepted
// version. For example, txAntiFreeze gives false for version 401 and true for 403.
bool HasText(int index, uint16_t version) {
    for (const TAddedRange& range : kTextsAdded) {
        if (index >= range.first && index <= range.last) return version >= range.version;
    }
    return true;
}

// A CR LF is cut only when it is the first one in the text and also its last two characters.
// "a\r\n" becomes "a", while "a\r\nb\r\n" stays whole because its first CR LF is not at the end.
std::string DropLoneTrailingLineBreak(const std::string& text) {
    const size_t lineBreak = text.find("\r\n");
    return lineBreak != std::string::npos && lineBreak + 2 == text.size() ? text.substr(0, lineBreak) : text;
}

class StreamWriter {
public:
    // `version` is public so that Transfer can test `io.version` on either direction.
    StreamWriter(std::string& stream, uint16_t version) : version(version), stream_(stream) {}

    const uint16_t version;

    void u8(uint8_t value) { stream_ += static_cast<char>(value); }
    template <typename Enum>
        requires std::is_enum_v<Enum>
    void u8(Enum value) {
        // The one-byte check guarantees that the cast to uint8_t keeps the whole enum value, so
        // each enum field takes exactly one byte.
        static_assert(sizeof(Enum) == 1);
        u8(static_cast<uint8_t>(value));
    }
    void flag(bool value) { u8(value ? 1 : 0); }
    void u16(uint16_t value) { Put(value, 2); }
    void u32(uint32_t value) { Put(value, 4); }

    void str(const std::string& value) {
        // The line break is dropped before measuring, so the stored count matches the bytes that
        // follow it.
        const std::string text = DropLoneTrailingLineBreak(value);
        u32(static_cast<uint32_t>(text.size()));
        // The reader applies the same XOR, which restores each byte.
        for (char c : text) stream_ += static_cast<char>(c ^ kOptionsStringMask);
    }

    void reportFields(const TReportFields& fields) {
        std::string text = ReportFieldsToText(fields);
        // Positions a version lacks are erased from the last range to the first, so an erase never
        // shifts a range still to be erased. For version 450, positions 41-46 and then 33 go,
        // while 20 stays.
        for (auto range = std::rbegin(kReportFieldsAdded); range != std::rend(kReportFieldsAdded); ++range) {
            if (version < range->version) text.erase(range->first, range->last - range->first + 1);
        }
        for (uint8_t byte : TextToReportFields(text)) u8(byte);
    }

    // Only the size is written here; Transfer then writes each filter.
    void count(const std::vector<TRavelinExceptionFilter>& filters) { u32(static_cast<uint32_t>(filters.size())); }

private:
    // The least significant byte comes first: u16(0x1234) appends 0x34, then 0x12.
    void Put(uint32_t value, int size) {
        for (int i = 0; i < size; ++i) stream_ += static_cast<char>(value >> (8 * i));
    }

    std::string& stream_;
};

class StreamReader {
public:
    StreamReader(framework::ByteReader& stream, uint16_t version) : version(version), stream_(stream) {}

    const uint16_t version;

    // These plain reads do not test the reader; str, count and Finish check its ok() state.
    void u8(uint8_t& value) { value = stream_.u8(); }
    template <typename Enum>
        requires std::is_enum_v<Enum>
    void u8(Enum& value) {
        static_assert(sizeof(Enum) == 1);
        value = static_cast<Enum>(stream_.u8());
    }
    void flag(bool& value) { value = stream_.u8() != 0; }
    void u16(uint16_t& value) { value = stream_.u16(); }
    void u32(uint32_t& value) { value = stream_.u32(); }

    void str(std::string& value) {
        const uint32_t size = stream_.u32();
        // The ok() test catches a length that itself ran short. The remaining() test makes a
        // damaged length throw instead of being read.
        if (!stream_.ok() || size > stream_.remaining()) Fail("a string runs past its end");
        value = stream_.text(size);
        for (char& c : value) c = static_cast<char>(c ^ kOptionsStringMask);
    }

    void reportFields(TReportFields& fields) {
        TReportFields stored;
        for (uint8_t& byte : stored) byte = stream_.u8();
        std::string text = ReportFieldsToText(stored);
        for (const TAddedRange& range : kReportFieldsAdded) {
            // Missing fields are inserted as '1' in ascending order, so each insertion lands at
            // its place in the current layout. For version 420, one '1' goes in at 20, which
            // shifts the old position 32 to 33; another goes in at 33, then six at 41.
            if (version < range.version) text.insert(range.first, range.last - range.first + 1, '1');
        }
        fields = TextToReportFields(text);
    }

    // Sizes the list by the stored count, which must fit the bytes left.
    void count(std::vector<TRavelinExceptionFilter>& filters) {
        const uint32_t count = stream_.u32();
        // Each filter needs at least kMinFilterSize (13) bytes, so 130 bytes left allow at most
        // 10. A larger count throws before any vector is allocated.
        if (!stream_.ok() || count > stream_.remaining() / kMinFilterSize) Fail("the filter count is too large");
        // Default filters, which TransferFilter then fills in place.
        filters.assign(count, {});
    }

    void Finish() {
        // Called after the whole layout, so a short read anywhere in it is reported here.
        if (!stream_.ok()) Fail("it ends early");
    }

private:
    [[noreturn]] void Fail(const std::string& reason) {
        // The message gives the reader's position at the moment of failure.
        throw EOptionsStreamError("damaged options stream at byte " + std::to_string(stream_.position()) + ": " +
                                  reason);
    }

    framework::ByteReader& stream_;
};

template <typename Io, typename Filter>
void TransferFilter(Io& io, Filter& filter) {
    // Five one-byte fields and two strings, which is what kMinFilterSize counts.
    io.u8(filter.Active);
    io.str(filter.ExceptionClassName);
    io.str(filter.ExceptionMessage);
    io.u8(filter.ExceptionType);
    io.u8(filter.FilterDialogType);
    io.u8(filter.FilterHandlerType);
    io.u8(filter.ActionType);
}

// The layout, once for both directions: `Values` and `Filters` are const
// when writing.
template <typename Io, typename Values, typename Filters>
void Transfer(Io& io, Values& v, Filters& filters) {
    // The order of these calls is the stream layout itself. Moving a call, or adding one outside a
    // version test, changes how every stream is read.
    io.u8(v.AuxSwitch);
    io.u8(v.UseExceptionFilters);
    io.u8(v.LogOptions);
    io.u8(v.AttachOption);
    io.u8(v.SaveLogFile);
    io.u8(v.DialogStartPage);
    // For an older version the reader skips the group and leaves those fields as the caller set
    // them.
    if (io.version >= kFreezeWatchdog) {
        io.flag(v.FreezeActivate);
        io.u32(v.FreezeTimeout);
    }

    io.str(v.SMTPFrom);
    io.str(v.SMTPHost);
    io.u16(v.SMTPPort);
    io.str(v.SMTPUserID);
    io.str(v.SMTPPassword);

    io.u8(v.TerminateOperation);
    io.u32(v.LogMaxReports);
    // KillButtonThreshold belongs to 421 even though it sits among fields older than that.
    if (io.version >= kMessageStyleDialog) io.u32(v.KillButtonThreshold);

    io.str(v.EmailAddresses);
    io.str(v.EmailSubject);
    io.u8(v.EmailSendMode);
    io.reportFields(v.ReportFields);
    io.str(v.OutputPath);
    if (io.version >= kWebSending) {
        io.u8(v.WebSendMode);
        io.str(v.TrackerURL);
        io.str(v.TrackerUserID);
        io.str(v.TrackerPassword);
        io.u32(v.TrackerPort);
    }

    io.str(v.AttachedFiles);
    io.u16(v.SendOptions);
    io.u16(v.DialogOptions);
    if (io.version >= kMessageStyleDialog) io.u32(v.AutoCloseSeconds);
    if (io.version >= kSupportPage) {
        io.str(v.SupportPageURL);
        io.str(v.HTMLTemplate);
    }

    if (io.version >= kErrorHandling) {
        io.u8(v.CallStackOptions);
        io.u16(v.HandlingOptions);
        io.u8(v.AuxByte);
        io.u8(v.ErrorsRestartOperation);
        io.u32(v.ErrorsNumber);
        io.u32(v.ErrorsMinutes);
    }
    if (io.version >= kWebProxy) {
        io.u8(v.GeneralFlags);
        io.u8(v.ExceptionDialogType);
        io.str(v.WebProxyURL);
        io.str(v.WebProxyUserID);
        io.str(v.WebProxyPassword);
        io.u16(v.WebProxyPort);
    }
    if (io.version >= kTrackerFields) {
        io.str(v.TrackerField1);
        io.str(v.TrackerField2);
        io.str(v.TrackerField3);
        io.str(v.TrackerField4);
        io.str(v.TrackerField5);
        io.str(v.TrackerField6);
        io.str(v.TrackerField7);
    }

    // The count comes before the filters; for reading, it sizes the vector that the loop then
    // fills.
    io.count(filters);
    for (auto& filter : filters) TransferFilter(io, filter);
    io.str(v.EmailMessage);
    // Texts are stored in index order, and the indexes that HasText rules out for this version are
    // skipped.
    for (int i = 0; i < kTextCount; ++i) {
        if (HasText(i, io.version)) io.str(v.Texts[i]);
    }
    io.str(v.LanguageName);
}

// Only a lower bound applies: any version from 401 up is accepted, and every version from 6000 up
// uses the current layout.
void CheckVersion(uint16_t formatVersion) {
    if (formatVersion < kOldestOptionsFormat) {
        throw EOptionsStreamError("unknown options stream format " + std::to_string(formatVersion));
    }
}

}  // namespace

void WriteOptionsStream(const TRavelinOptionValues& values, const std::vector<TRavelinExceptionFilter>& filters,
                        uint16_t formatVersion, std::string& stream) {
    // The version is checked before the writer exists, so an unknown version appends nothing.
    CheckVersion(formatVersion);
    StreamWriter writer(stream, formatVersion);
    Transfer(writer, values, filters);
}

void ReadOptionsStream(framework::ByteReader& stream, uint16_t formatVersion, TRavelinOptionValues& values,
                       std::vector<TRavelinExceptionFilter>& filters) {
    CheckVersion(formatVersion);
    StreamReader reader(stream, formatVersion);
    Transfer(reader, values, filters);
    // Finish runs only after a complete Transfer; if Transfer threw earlier, `values` keeps
    // whatever had been read by then.
    reader.Finish();
}

}  // namespace crashreport
