#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/callstack/EModulesList.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/manager/EProcessesList.h"
#include "crashreport/report/EReportAssembler.h"
#include "crashreport/report/EReportGeneral.h"
#include "crashreport/report/EReportTables.h"

#include <windows.h>

#include <string>

// The whole text report of one exception, built from its diagnosis. The
// parts are kept apart as well, for the detailed dialog's pages.
namespace crashreport {

struct TReportParts {
    std::string DialogIntro;      // the dialog's first words and an empty line
    std::string GeneralText;      // the version line and the general section
    std::string ReportBody;       // the call-stack, modules and processes tables
    std::string AssemblerHeader;  // the assembler section's caption and rule
    std::string AssemblerText;
    std::string CPUText;

    // GeneralText, ReportBody, the assembler section and CPUText joined.
    std::string Text() const;
};

// The diagnosis of one exception.
struct TReportDiagnosis {
    TGeneralFacts General;
    const TRavelinStackList* CallStack = nullptr;  // none when null
    uint32_t CallStackKinds = 0;                   // CallStackKindsMask of the options
    TGroupCaption GroupCaption;
    const TRavelinModulesList* Modules = nullptr;  // read with LogOptions 0x10
    const TRavelinProcessesList* Processes = nullptr;
    const CONTEXT* Context = nullptr;              // read with LogOptions 0x20
    const void* StackPosition = nullptr;
    uint32_t ExceptAddress = 0;
    TSourceLookup SourceLookup;
};

// LogOptions 0x20 adds the assembler listing and the CPU section (else
// their empty captions), 0x10 the modules and processes tables (else their
// empty sections).
TReportParts BuildReportText(const TReportDiagnosis& diagnosis, const TRavelinModuleOptions& options);

}  // namespace crashreport
