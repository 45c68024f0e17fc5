/*
 * Assembles the text report from a diagnosis. BuildReportText fills each part of TReportParts
 * according to the log options, and Text joins the parts in report order, leaving DialogIntro out.
 */
#include "crashreport/report/EReportText.h"

#include "crashreport/report/EReportCPU.h"

namespace crashreport {

std::string TReportParts::Text() const {
    // The order is general facts, the table sections, then assembler and CPU. The assembler header
    // has no line break of its own, so one is added after it.
    return GeneralText + "\r\n" + ReportBody + AssemblerHeader + "\r\n" + AssemblerText + "\r\n" + CPUText;
}

TReportParts BuildReportText(const TReportDiagnosis& diagnosis, const TRavelinModuleOptions& options) {
    TReportParts parts;
    const uint8_t logOptions = options.values().LogOptions;
    parts.DialogIntro = options.GetExpandedText(txDialogErrorMessage) + "\r\n\r\n";
    parts.GeneralText = BuildGeneralText(diagnosis.General, options);

    // Without the assembler-and-CPU option only the two captions are written, so both sections
    // still appear, empty.
    if (HasOption(logOptions, log_options::kAssemblerAndCPU)) {
        TAssemblerListing listing = BuildAssemblerText(diagnosis.ExceptAddress, diagnosis.SourceLookup, options);
        parts.AssemblerHeader = std::move(listing.Header);
        parts.AssemblerText = std::move(listing.Text);
        parts.CPUText = CPUSection(diagnosis.Context, diagnosis.StackPosition,
                                   reinterpret_cast<const void*>(static_cast<uintptr_t>(diagnosis.ExceptAddress)),
                                   options);
    } else {
        const std::string caption = options.GetExpandedText(txDialogAssemblerHeader);
        // Built like SectionHeader but without its empty line, since Text adds the break after
        // this header.
        parts.AssemblerHeader = caption + ":\r\n" + std::string(caption.size() + 1, '-');
        parts.CPUText = SectionHeader(options.GetExpandedText(txCPURegisters));
    }

    // A missing call stack still yields the section's caption, rules and title row, with no
    // entries.
    parts.ReportBody = diagnosis.CallStack ? CallStackSectionOf(*diagnosis.CallStack, diagnosis.CallStackKinds,
                                                                diagnosis.GroupCaption, options)
                                           : CallStackSection({}, 0, {}, options);
    if (HasOption(logOptions, log_options::kModulesAndProcesses)) {
        parts.ReportBody += diagnosis.Modules ? ModulesSectionOf(*diagnosis.Modules, options)
                                              : ModulesSection({}, options);
        parts.ReportBody += diagnosis.Processes ? ProcessesSection(*diagnosis.Processes, options)
                                                : ProcessesSection(TRavelinProcessesList(), options);
    } else {
        // Without the modules-and-processes option only the two captions are written, not even
        // empty tables.
        parts.ReportBody += SectionHeader(options.GetExpandedText(txDialogModulesHeader)) +
                            SectionHeader(options.GetExpandedText(txDialogProcessesHeader));
    }
    return parts;
}

}  // namespace crashreport
