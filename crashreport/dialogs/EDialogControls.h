#pragma once

#include "crashreport/core/ECoreFiles.h"

#include <windows.h>

#include <string>

// Small routines the crash dialogs share for their controls. Texts are 8-bit
// text in code page 936.
namespace crashreport {

// The crash reporter's message boxes: error icon, task-modal, topmost, shown
// on the interactive desktop.
inline constexpr UINT kCrashMessageBoxFlags = MB_ICONHAND | MB_TASKMODAL | MB_TOPMOST | MB_SERVICE_NOTIFICATION;
// Without an owner, as the service-notification flag requires.
int ShowCrashMessageBox(const std::string& text, const std::string& caption);

// The text of a dialog's control.
std::string GetDlgItemString(HWND dialog, int id);

// "yyyy-mm-dd hh:nn:ss"; "" for a date Windows cannot convert.
std::string FormatDialogDateTime(TDateTime dateTime);

// Inserts a list-view column of `width` pixels.
void InsertListColumn(HWND listView, int index, int width, const std::string& caption, bool rightAligned);

}  // namespace crashreport
