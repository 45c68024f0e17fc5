#pragma once

// The road of exceptions that the application framework catches at a
// Windows frame (every window, dialog and thread procedure hands them to
// TApplication::HandleException): the reporter's handler takes the
// application's place and runs the framework's own one afterwards only when
// ExceptionManager answers true.
namespace crashreport {

void InstallFrameworkHandler();
void RemoveFrameworkHandler();

}  // namespace crashreport
