#pragma once

#include "crashreport/log/ELogReports.h"

#include <string>
#include <string_view>

// The XML copy of a report log, made by reading each stored text report back:
// its version line, the numbered sections, the call-stack, modules and
// processes tables, the assembler listing and the CPU section.
//
//   <Doc>
//     <Log Version="6.0.12">
//       <General><Group ID="2" Label="Exception"><Line ID="2.7" Label="ID" Value="31C3"/>...
//       <CallStack><ExceptionThread ID=".." Priority=".." Class=".." MainThread="True"><Line .../>...
//       <Modules><Module Handle=".." .../>  <Processes>  <Assembler>  <CPU>
//     </Log>
//   </Doc>
//
// The reports are code page 936 text; the XML is UTF-8 (XML's own default,
// so a reader gets the same characters), and control characters that XML
// cannot hold are written as their control pictures (EscapeXMLAttribute).
namespace crashreport {

// The text after the first blank of the report's first line ("Ravelin
// 6.0.12" gives "6.0.12").
std::string GetReportVersion(std::string_view report);
// One report's "<Log>" block, indented as the document holds it. Enciphered
// names in call-stack rows are deciphered with `password` when it is not
// empty.
std::string GetReportXML(std::string_view report, std::string_view password);
// The document for every report of the log, in log order.
std::string GetXMLText(const TLogReports& log);
// Writes GetXMLText to `fileName`; throws framework::Win32Error on failure.
void SaveToXMLFile(const TLogReports& log, const std::string& fileName);

}  // namespace crashreport
