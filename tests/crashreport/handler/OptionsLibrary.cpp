// A library that carries crash-reporter data of its own, built twice with
// different settings (OwnOptions.settings, ForwardingOptions.settings); the
// handler scenario calls its fault.
extern "C" __declspec(dllexport) int FaultInLibrary() {
    volatile int* volatile nothing = nullptr;
    return *nothing;
}
