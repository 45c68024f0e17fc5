#pragma once

// What follows the branches of a send, as the options ask: the whole report
// on the clipboard when sending failed, the result box (unless a road has
// told the person already), and the archive of a failed send kept beside
// the program (EKeptArchives.h).
namespace crashreport {

struct TSendContext;

void ActOnSendOutcome(const TSendContext& context, bool sent);

}  // namespace crashreport
