// A stand-in for the program registered for mailto links: it writes the
// command line it was started with to the file that ALDENFOR_MAILTO_RECORD
// names, and ends.
#include <windows.h>

#include <cstdio>

int main() {
    char path[1024];
    const DWORD length = GetEnvironmentVariableA("ALDENFOR_MAILTO_RECORD", path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) return 1;
    FILE* file = fopen(path, "wb");
    if (!file) return 1;
    const char* commandLine = GetCommandLineA();
    fwrite(commandLine, 1, strlen(commandLine), file);
    fclose(file);
    return 0;
}
