#include "ziplib/akCabGbls.h"

#include <string>

namespace ziplib {
namespace {

constexpr wchar_t kCabinetLibrary[] = L"cabinet.dll";

// A stand-in for a cabinet.dll entry point, typed from its declaration:
// whatever it is given, it gives `Answer`.
template <typename Function>
struct TStandIn;

// The specialisation splits a function pointer type into result and arguments, so Call<Answer> has
// exactly the slot's signature; Answer is a non-type template argument, as with nullptr for a
// create call or TRUE for FDIIsCabinet.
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
    // GetProcAddress's FARPROC is turned into the slot's own function type by way of a generic
    // function pointer.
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
        // 0 means the call failed and a value of MAX_PATH or more means the path did not fit; both
        // load nothing.
        if (length == 0 || length >= MAX_PATH) return nullptr;
        // Given a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look for the DLL's own
        // dependencies in its folder first.
        return LoadLibraryExW((std::wstring(system, length) + L"\\" + name).c_str(), nullptr,
                              LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    FARPROC Find(HMODULE module, const char* name) override { return GetProcAddress(module, name); }
    void Free(HMODULE module) override { FreeLibrary(module); }
};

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

}  // namespace

TLibraryLoader& SystemLibraryLoader() {
    static TSystemLibraryLoader loader;
    return loader;
}

TArcKit::TArcKit(TLibraryLoader& loader) : loader_(loader) {
    // The result (a TIME_ZONE_ID_* value) is kept for callers beside the structure.
    timeZoneResult_ = GetTimeZoneInformation(&timeZone_);
    BindFdi();
    BindFci();
}

// The handler exists only when the decompression side bound, and it is destroyed before that
// module is freed.
TArcKit::~TArcKit() {
    if (fciModule_) loader_.Free(fciModule_);
    handler_.reset();
    if (fdiModule_) loader_.Free(fdiModule_);
}

void TArcKit::BindFdi() {
    fdiModule_ = loader_.Load(kCabinetLibrary);
    const HMODULE module = fdiModule_;
    // && stops at the first missing entry point; slots bound before it keep real pointers until
    // StandInFdi overwrites all four.
    if (module && Bind(loader_, module, "FDICreate", fdi_.Create) &&
        Bind(loader_, module, "FDIIsCabinet", fdi_.IsCabinet) && Bind(loader_, module, "FDICopy", fdi_.Copy) &&
        Bind(loader_, module, "FDIDestroy", fdi_.Destroy)) {
        fdi_.Loaded = true;
        handler_ = std::make_unique<TStreamCabinetFileHandler>();
        return;
    }
    // A partly bound module is freed, and its handle is cleared so the destructor does not free it
    // again.
    if (module) loader_.Free(module);
    fdiModule_ = nullptr;
    StandInFdi(fdi_);
}

void TArcKit::BindFci() {
    // The system's "cannot open file" box is switched off only around this load and the earlier
    // mode is restored at once.
    const UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    // cabinet.dll is loaded a second time for this side, so each side holds and frees its own
    // handle.
    fciModule_ = loader_.Load(kCabinetLibrary);
    SetErrorMode(oldMode);
    const HMODULE module = fciModule_;
    if (module && Bind(loader_, module, "FCICreate", fci_.Create) && Bind(loader_, module, "FCIAddFile", fci_.AddFile) &&
        Bind(loader_, module, "FCIFlushCabinet", fci_.FlushCabinet) &&
        Bind(loader_, module, "FCIFlushFolder", fci_.FlushFolder) && Bind(loader_, module, "FCIDestroy", fci_.Destroy)) {
        fci_.Loaded = true;
        return;
    }
    if (module) loader_.Free(module);
    fciModule_ = nullptr;
    StandInFci(fci_);
}

}  // namespace ziplib
