#pragma once

// What the programs of the library arrangements saw, a line at a time, in
// files of the run's folder (%PLUGIN_RUN_FOLDER%, else the current one).
#include <windows.h>

#include <cstdio>
#include <string>

inline std::string RunFolderFile(const char* file) {
    char folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("PLUGIN_RUN_FOLDER", folder, sizeof(folder));
    return (length > 0 && length < sizeof(folder) ? std::string(folder, length) : std::string(".")) + "\\" + file;
}

inline void NoteInRunFolder(const char* file, const std::string& line) {
    if (FILE* notes = std::fopen(RunFolderFile(file).c_str(), "a")) {
        std::fprintf(notes, "%s\n", line.c_str());
        std::fclose(notes);
    }
}
