/*
 * Builds the ordered list of send roads for an e-mail or web send mode.
 */
#include "crashreport/send/ERoadChoice.h"

#include "crashreport/send/EMailRoads.h"
#include "crashreport/send/ETrackerRoad.h"
#include "crashreport/send/EUploadRoads.h"

namespace crashreport {

TSendRoads EmailRoads(TEmailSendMode mode) {
    TSendRoads roads;
    switch (mode) {
    case TEmailSendMode::SMTPServer:
    case TEmailSendMode::SMTPDirect:
        // Both SMTP modes share one road class, and the flag says whether it goes straight to each
        // recipient's mail exchanger.
        roads.push_back(std::make_unique<TSMTPRoad>(mode == TEmailSendMode::SMTPDirect));
        break;
    // Any other e-mail mode gets the Simple MAPI road first and the mailto road second.
    default:
        roads.push_back(std::make_unique<TMAPIRoad>());
        roads.push_back(std::make_unique<TMailtoRoad>());
        break;
    }
    return roads;
}

TSendRoads WebRoads(TWebSendMode mode) {
    TSendRoads roads;
    switch (mode) {
    case TWebSendMode::HTTP:
    case TWebSendMode::HTTPS:
        // One upload road serves HTTP and HTTPS, told apart by its flag.
        roads.push_back(std::make_unique<THTTPUploadRoad>(mode == TWebSendMode::HTTPS));
        break;
    case TWebSendMode::FTP:
        roads.push_back(std::make_unique<TFTPUploadRoad>());
        break;
    case TWebSendMode::Bugzilla:
    case TWebSendMode::FogBugz:
    case TWebSendMode::Mantis:
        roads.push_back(std::make_unique<TTrackerRoad>(mode));
        break;
    // A mode with no road gives an empty list.
    default:
        break;
    }
    return roads;
}

}  // namespace crashreport
