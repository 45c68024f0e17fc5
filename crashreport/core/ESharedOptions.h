#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

// The shared copy of a module's options: a named mapping in the paging file
// through which the crash reporters of the modules in one process see each
// other's settings.
//
// Name: the process id and the module handle, 8 hex digits each. Layout:
// crashreport/core/ESharedOptionsLayout.h. The mapping belongs to whoever
// opened it last; a reader trusts nothing in it beyond the pages it maps.
namespace crashreport {

class TRavelinModuleOptions;

class TSharedMapping {
public:
    TSharedMapping() = default;
    // With `size` > 0: a mapping with room for `size` payload bytes, the total
    // size written in front. An existing one too small for that is recreated;
    // while another holder keeps the small one alive, none is given (writing
    // past its end would fault). With `size` 0: the existing mapping only,
    // none when there is none.
    static TSharedMapping Open(HMODULE module, uint32_t size);

    TSharedMapping(TSharedMapping&& other) noexcept;
    TSharedMapping& operator=(TSharedMapping&& other) noexcept;
    ~TSharedMapping();

    bool valid() const { return view_ != nullptr; }
    // The payload: `size` bytes when opened with a size, else as many as the
    // stored total size says and the mapped pages hold.
    std::span<uint8_t> Payload() const { return payload_; }
    // Unmaps and closes.
    void reset();

private:
    framework::UniqueHandle<framework::KernelHandleTraits> handle_;
    uint8_t* view_ = nullptr;
    std::span<uint8_t> payload_;
};

// The name of a module's mapping in this process.
std::string SharedMappingName(HMODULE module);

// Writes `options` into `module`'s shared copy, replacing `mapping` (the copy
// this module wrote before, kept open so that it lives on).
void StoreSharedOptions(HMODULE module, const TRavelinModuleOptions& options, TSharedMapping& mapping);
// Loads `module`'s shared copy into `options`; false (options unchanged)
// when there is none or it is not valid.
bool LoadSharedOptions(HMODULE module, TRavelinModuleOptions& options);
// The payload of `module`'s shared copy as it stands; empty without one.
std::string SharedOptionsBytes(HMODULE module);
// Whether `module` keeps a valid shared copy now: a reporter stores its
// module's copy when it starts and closes it when it stops.
bool HasSharedOptions(HMODULE module);

}  // namespace crashreport
