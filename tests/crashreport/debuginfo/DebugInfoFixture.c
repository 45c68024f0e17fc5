/* A small library for the debug-information source tests: they load copies
   of it with map, TD32 and binary debug files beside them. */
__declspec(dllexport) int DebugInfoFixture(void) {
    return 1;
}
