/* The library frame of the call chain; it carries its own RVDATA. */
typedef int (*Probe)(void);
typedef int (*Next)(int, Probe);

static Next next_level;

__declspec(dllexport) void SetLibraryCallback(Next next) { next_level = next; }

__declspec(dllexport) __attribute__((noinline)) int LibraryLevel(int depth, Probe probe) {
    int result = next_level(depth + 1, probe);
    __asm__ volatile("" ::: "memory");
    return result + 1;
}
