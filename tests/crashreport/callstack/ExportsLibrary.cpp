// A library without RVDATA whose code the crash reporter can name only by
// its exports: a C function, a C++ member function and a data export.
namespace exportprobe {

struct __declspec(dllexport) Probe {
    static int Run(int value);
};

__attribute__((noinline)) int Probe::Run(int value) {
    asm volatile("" ::: "memory");
    return value * 3 + 1;
}

}  // namespace exportprobe

extern "C" {

__declspec(dllexport) int exported_counter = 5;

__declspec(dllexport) __attribute__((noinline)) int ExportedLevel(int value) {
    asm volatile("" ::: "memory");
    return exportprobe::Probe::Run(value) + exported_counter;
}

}
