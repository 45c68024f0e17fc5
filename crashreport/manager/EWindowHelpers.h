#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

// Windows of the process, for screenshots, dialogs and the freeze watchdog.
namespace crashreport {

// A window a user would call the program's main window: visible, not empty,
// not owned by another window of the program (an owning tool window is
// followed one step; the framework's hidden application window counts as no
// owner), and no tool window unless marked as an application window.
bool IsMainWindow(HWND window);
// The first top-level window of the process that is a main window; null when
// none.
HWND FindProcessMainWindow(DWORD processID);
// The union of the process's visible top-level windows that have a width;
// (-1, -1, -1, -1) when there is none.
RECT GetProcessWindowsRect(DWORD processID);

bool IsOwnProcessWindow(HWND window);
// The process's top-level windows now, and whether a window is not among
// them.
std::vector<HWND> SnapshotProcessWindows();
bool IsNewWindow(const std::vector<HWND>& snapshot, HWND window);

// Brings an iconic main window of this process back and to the front,
// painted when the calling thread owns it. From another thread (the freeze
// watchdog's, for a main thread that does not answer) the window is only
// asked to restore itself: nothing waits for its thread.
void RestoreMainWindow();

// The text (code page 936) on the clipboard as Unicode text, so that every
// program reads it right whatever its code page; false when the clipboard
// could not be taken.
bool CopyTextToClipboard(std::string_view text);

}  // namespace crashreport
