#pragma once

#include "crashreport/core/ECallStack.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// The report text and the Exception ID in their present, short form: the
// application and exception sections, the call-stack table and the
// registers. The full report (system facts, modules, processes, assembler)
// takes its place through ReportTextBuilder.
namespace crashreport {

struct TReportFacts {
    double StartTime = 0;  // local date-times, days since 1899-12-30
    double ExceptionTime = 0;
    int UTCOffsetMinutes = 0;
    std::string MainModuleName;
    std::string MainModuleVersion;
    uint32_t ExceptionAddress = 0;
    std::string ExceptionModuleName;
    std::string ExceptionModuleVersion;
    std::string ExceptionClassName;
    std::string ExceptionMessage;
    std::string ExceptionID;
    const TRavelinStackList* CallStack = nullptr;
    const CONTEXT* Context = nullptr;
};

// A text report: its general part (the numbered sections) and the whole.
struct TReportTexts {
    std::string GeneralText;
    std::string Text;
};

TReportTexts BuildInterimReportText(const TReportFacts& facts);

// The CRC-16 of the module names, the class and every entry of the call
// stack in the module of its first entry, as four upper-case hexadecimal
// digits: an entry with a line adds its unit, class, procedure and line; one
// without adds its names and its offset in the module, so that faults in
// code without line information still tell apart.
std::string InterimExceptionID(std::string_view mainModuleText, std::string_view exceptionModuleText,
                               std::string_view exceptionClassName, const TRavelinStackList& callStack);

}  // namespace crashreport
