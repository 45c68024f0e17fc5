#pragma once

#include "ziplib/akCabinetHandler.h"

#include <windows.h>
#include <fci.h>
#include <fdi.h>

#include <memory>

// The start-up residue of the second archive library (ArcKit): it binds
// cabinet.dll's decompression and compression entry points, reads the time
// zone and creates the cabinet file handler. Nothing in the program opens a
// cabinet; the start-up must simply never keep the program from starting,
// so entry points that cannot be bound are replaced by stand-ins (create
// entries answer "no context", the others "success").
namespace ziplib {

// Loads and frees libraries; tests put one in place that finds none.
class TLibraryLoader {
public:
    virtual ~TLibraryLoader() = default;
    // Null when the library cannot be loaded.
    virtual HMODULE Load(const wchar_t* name) = 0;
    virtual FARPROC Find(HMODULE module, const char* name) = 0;
    virtual void Free(HMODULE module) = 0;
};

// Loads libraries from the system folder (System32) by full path.
TLibraryLoader& SystemLibraryLoader();

struct TFdiBinding {
    decltype(&FDICreate) Create = nullptr;
    decltype(&FDIIsCabinet) IsCabinet = nullptr;
    decltype(&FDICopy) Copy = nullptr;
    decltype(&FDIDestroy) Destroy = nullptr;
    bool Loaded = false;
};

struct TFciBinding {
    decltype(&FCICreate) Create = nullptr;
    decltype(&FCIAddFile) AddFile = nullptr;
    decltype(&FCIFlushCabinet) FlushCabinet = nullptr;
    decltype(&FCIFlushFolder) FlushFolder = nullptr;
    decltype(&FCIDestroy) Destroy = nullptr;
    bool Loaded = false;
};

// The residue, bound for as long as it lives. Start-up, in this order: the
// time zone, the decompression binding (with the handler), the compression
// binding (loaded with the "cannot open file" box of the system switched
// off). Its end frees what the start-up made, through the same loader,
// which must outlive it.
class TArcKit {
public:
    explicit TArcKit(TLibraryLoader& loader);
    TArcKit(const TArcKit&) = delete;
    TArcKit& operator=(const TArcKit&) = delete;
    ~TArcKit();

    const TFdiBinding& Fdi() const { return fdi_; }
    const TFciBinding& Fci() const { return fci_; }
    const TIME_ZONE_INFORMATION& TimeZone() const { return timeZone_; }
    DWORD TimeZoneResult() const { return timeZoneResult_; }
    // Made when the decompression side is bound; null otherwise.
    TStreamCabinetFileHandler* Handler() const { return handler_.get(); }

private:
    void BindFdi();
    void BindFci();

    TLibraryLoader& loader_;
    HMODULE fdiModule_ = nullptr;
    HMODULE fciModule_ = nullptr;
    TFdiBinding fdi_;
    TFciBinding fci_;
    TIME_ZONE_INFORMATION timeZone_ = {};
    DWORD timeZoneResult_ = TIME_ZONE_ID_INVALID;
    std::unique_ptr<TStreamCabinetFileHandler> handler_;
};

}  // namespace ziplib
