#pragma once

#include <windows.h>
#include <httpext.h>

// The replacements that see what a web program writes for its request, so
// that a crash report carries the page as far as it was written and the
// error page reaches the right client (crashreport/web/EWebRequests.h):
//
// - WriteFile, in the import table of the program and, in a CGI program,
//   of the C run time (whose stdio writes through its own): a CGI
//   program's standard output is kept, every other write passes straight
//   through.
// - In an ISAPI extension (a DLL that exports HttpExtensionProc), its
//   HttpExtensionProc, hooked inline: each call is one request, recorded
//   for the thread that serves it with its control block, whose WriteClient
//   is replaced for the time of the call. A fault or a C++ exception that
//   leaves the extension's request is reported there (the error page goes
//   to that request's client) and ends that request alone, with
//   HSE_STATUS_ERROR, as a web server's own guard would: the server goes on
//   serving.
//
// Each ends in the real routine with the caller's arguments.
namespace crashreport {

// Places the hooks through the process-wide hook engine; a hook that cannot
// be placed is left out. The engine's shutdown undoes them.
void InstallWebHooks();

BOOL WINAPI HookedWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
DWORD WINAPI HookedHttpExtensionProc(EXTENSION_CONTROL_BLOCK* block);
BOOL WINAPI HookedWriteClient(HCONN connection, LPVOID buffer, LPDWORD bytes, DWORD reserved);

}  // namespace crashreport
