#include "ziplib/akCabGbls.h"

#include <string>

namespace ziplib {
namespace {

constexpr wchar_t kCabinetLibrary[] = L"cabinet.dll";

// A stand-in for a cabinet.dll entry point, typed from its declaration:
// whatever it is given, it gives `Answer`.
template <typename Function>
struct TStandIn;

template <typename Result, typename... Arguments>
struct TStandIn<Result (*)(Arguments...)> {
    template <Result Answer>
    static Result Call(Arguments...) {
        return Answer;
    }
};

template <typename Function>
bool Bind(TLibraryLoader& loader, HMODULE module, const char* name, Function& slot) {
    const FARPROC found = loader.Find(module, name);
    if (!found) return false;
    slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
    return true;
}

class TSystemLibraryLoader : public TLibraryLoader {
public:
    // From the system folder only: a DLL of that name beside the program
    // or in the current folder (a downloads folder) must never run in it.
    HMODULE Load(const wchar_t* name) override {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return nullptr;
        return LoadLibraryExW((std::wstring(system, length) + L"\\" + name).c_str(), nullptr,
                              LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    FARPROC Find(HMODULE module, const char* name) override { return GetProcAddress(module, name); }
    void Free(HMODULE module) override { FreeLibrary(module); }
};

struct TArcKitState {
    TArcKitGlobals globals;
    TLibraryLoader* loader = nullptr;
    HMODULE fdiModule = nullptr;
    HMODULE fciModule = nullptr;
};

TArcKitState g_state;

void StandInFdi(TFdiBinding& fdi) {
    fdi.Create = TStandIn<decltype(fdi.Create)>::Call<nullptr>;
    fdi.IsCabinet = TStandIn<decltype(fdi.IsCabinet)>::Call<TRUE>;
    fdi.Copy = TStandIn<decltype(fdi.Copy)>::Call<TRUE>;
    fdi.Destroy = TStandIn<decltype(fdi.Destroy)>::Call<TRUE>;
    fdi.Loaded = false;
}

void StandInFci(TFciBinding& fci) {
    fci.Create = TStandIn<decltype(fci.Create)>::Call<nullptr>;
    fci.AddFile = TStandIn<decltype(fci.AddFile)>::Call<TRUE>;
    fci.FlushCabinet = TStandIn<decltype(fci.FlushCabinet)>::Call<TRUE>;
    fci.FlushFolder = TStandIn<decltype(fci.FlushFolder)>::Call<TRUE>;
    fci.Destroy = TStandIn<decltype(fci.Destroy)>::Call<TRUE>;
    fci.Loaded = false;
}

void BindFdi(TLibraryLoader& loader) {
    TFdiBinding& fdi = g_state.globals.Fdi;
    g_state.fdiModule = loader.Load(kCabinetLibrary);
    const HMODULE module = g_state.fdiModule;
    if (module && Bind(loader, module, "FDICreate", fdi.Create) && Bind(loader, module, "FDIIsCabinet", fdi.IsCabinet) &&
        Bind(loader, module, "FDICopy", fdi.Copy) && Bind(loader, module, "FDIDestroy", fdi.Destroy)) {
        fdi.Loaded = true;
        g_state.globals.Handler = std::make_unique<TStreamCabinetFileHandler>();
        return;
    }
    if (module) loader.Free(module);
    g_state.fdiModule = nullptr;
    StandInFdi(fdi);
}

void BindFci(TLibraryLoader& loader) {
    TFciBinding& fci = g_state.globals.Fci;
    const UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    g_state.fciModule = loader.Load(kCabinetLibrary);
    SetErrorMode(oldMode);
    const HMODULE module = g_state.fciModule;
    if (module && Bind(loader, module, "FCICreate", fci.Create) && Bind(loader, module, "FCIAddFile", fci.AddFile) &&
        Bind(loader, module, "FCIFlushCabinet", fci.FlushCabinet) &&
        Bind(loader, module, "FCIFlushFolder", fci.FlushFolder) && Bind(loader, module, "FCIDestroy", fci.Destroy)) {
        fci.Loaded = true;
        return;
    }
    if (module) loader.Free(module);
    g_state.fciModule = nullptr;
    StandInFci(fci);
}

}  // namespace

TLibraryLoader& SystemLibraryLoader() {
    static TSystemLibraryLoader loader;
    return loader;
}

const TArcKitGlobals& ArcKitGlobals() { return g_state.globals; }

void InitializeArcKit(TLibraryLoader& loader) {
    FinalizeArcKit();
    g_state.loader = &loader;
    g_state.globals.TimeZoneResult = GetTimeZoneInformation(&g_state.globals.TimeZone);
    BindFdi(loader);
    BindFci(loader);
}

void FinalizeArcKit() {
    if (!g_state.loader) return;
    if (g_state.fciModule) g_state.loader->Free(g_state.fciModule);
    g_state.globals.Handler.reset();
    if (g_state.fdiModule) g_state.loader->Free(g_state.fdiModule);
    g_state = TArcKitState();
}

}  // namespace ziplib
