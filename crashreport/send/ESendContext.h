#pragma once

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/send/ESendProgress.h"
#include "crashreport/send/ESendReport.h"
#include "crashreport/send/ESendServices.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// One run of a report's send as its steps and roads see it: the report, the
// options in force, the surroundings, the progress dialog and the
// attachments prepared for the branch under way. It belongs to the thread
// that sends.
namespace crashreport {

// What ends a report's text where more follows it (a mail's body, the
// temporary log copy).
inline constexpr char kReportEnd[] = "\r\n\r\n\r\n";

struct TSendContext {
    // `report` and `services` must outlive the context.
    TSendContext(const TSendReport& report, const TSendServices& services);
    TSendContext(const TSendContext&) = delete;
    TSendContext& operator=(const TSendContext&) = delete;

    const TSendReport& Report;
    const TSendServices& Services;
    const TRavelinModuleOptions& Options;
    const TRavelinOptionValues& Values;
    TSendProgress Progress;
    // What the roads send: the report's archive once it is prepared.
    std::vector<std::string> Attachments;
    // A road has told the person how the send ended (a tracker entry found
    // closed): the run shows no result box.
    bool OutcomeShown = false;

    // Runs `call` on the raising thread, where the program's event handlers
    // run, and waits for it.
    void Sync(const std::function<void()>& call) const;
    // Opens the send-progress dialog when the options ask for one: centred
    // unless the report is sent in the background.
    void OpenProgress();
    // The name `file` travels under: its bare name, decorated with the
    // computer and the exception's time when the options ask for it.
    std::string DecoratedName(const std::string& file) const;
    // Shows `text` in a box captioned with the options' text "Information.".
    void ShowMessage(const std::string& text, UINT flags) const;
};

}  // namespace crashreport
