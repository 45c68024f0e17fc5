/*
 * Turns the report-field switches into "0"/"1" text and back, and gives the option values the
 * defaults that need code: the HTML template and each text from DefaultText.
 */
#include "crashreport/core/ECoreOptionValues.h"

namespace crashreport {
namespace {

// The page every new options object starts with.
constexpr const char* kDefaultHTMLTemplate =
    "<html>\r\n"
    "  <head>\r\n"
    "  </head>\r\n"
    "  <body TopMargin=10 LeftMargin=10>\r\n"
    "    <table width=\"100%\" border=\"0\">\r\n"
    "      <tr>\r\n"
    "        <td nowrap>\r\n"
    "          <font face=\"Lucida Console, Courier\" size=\"2\">\r\n"
    "            <%HTML_TAG%>\r\n"
    "          </font>\r\n"
    "        </td>\r\n"
    "      </tr>\r\n"
    "    </table>\r\n"
    "  </body>\r\n"
    "</html>";

}  // namespace

std::string ReportFieldsToText(const TReportFields& fields) {
    std::string text(kReportFieldCount, '0');
    for (int i = 0; i < kReportFieldCount; ++i) {
        if (ReportFieldOn(fields, i)) text[i] = '1';
    }
    return text;
}

TReportFields TextToReportFields(std::string_view text) {
    TReportFields fields = {};
    for (size_t i = 0; i < text.size() && i < kReportFieldCount; ++i) {
        // Character i sets bit i % 8 of byte i / 8: character 10 sets 0x04 in byte 1.
        if (text[i] == '1') fields[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    return fields;
}

TRavelinOptionValues::TRavelinOptionValues() : HTMLTemplate(kDefaultHTMLTemplate) {
    for (int i = 0; i < kTextCount; ++i) Texts[i] = DefaultText(i);
}

}  // namespace crashreport
