#pragma once

// What the programs of the library arrangements saw, a line at a time, in
// files of the run's folder (%PLUGIN_RUN_FOLDER%, else the current one).
#include <windows.h>

#include <cstdio>
#include <string>

inline void NoteInRunFolder(const char* file, const std::string& line) {
    char folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("PLUGIN_RUN_FOLDER", folder, sizeof(folder));
    const std::string path =
        (length > 0 && length < sizeof(folder) ? std::string(folder, length) : std::string(".")) + "\\" + file;
    if (FILE* notes = std::fopen(path.c_str(), "a")) {
        std::fprintf(notes, "%s\n", line.c_str());
        std::fclose(notes);
    }
}
