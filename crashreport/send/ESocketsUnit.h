#pragma once

// WinSock's lifetime in the crash reporter: started by the unit's start-up
// ("ESockets.Init"), cleaned up by its shutdown ("ESockets.Done"), and
// started again on demand by a socket that connects after a shutdown.
namespace crashreport {

void InitializeESockets();
void FinalizeESockets();

// Starts WinSock 1.1 unless it is running; throws ERavelinSocketError when
// it cannot start.
void StartWinSock();

}  // namespace crashreport
