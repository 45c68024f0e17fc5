#pragma once

#include "crashreport/debuginfo/EDebugBinary.h"
#include "crashreport/debuginfo/EDebugLocation.h"
#include "crashreport/debuginfo/EDebugMap.h"
#include "crashreport/debuginfo/EDebugTD32.h"

#include <windows.h>

#include <memory>

namespace crashreport {

// The debug information that a module's build left (a map file beside it,
// TD32 data, binary debug data), turning code addresses of the module into
// units, procedures and lines. One source is kept per module.
class TRVDebugInfoSource {
public:
    explicit TRVDebugInfoSource(HMODULE module) : module_(module) {}
    virtual ~TRVDebugInfoSource() = default;

    // Reads the debug data; true when it is usable. Called once, after
    // construction.
    virtual bool Load() = 0;
    virtual bool IsValid() const = 0;
    // The location of `address` of the module; false when no unit holds it.
    virtual bool GetLocation(uintptr_t address, TRVLocationInfo& info) const = 0;

    // The offset of `address` inside the module's code section, which
    // starts 0x1000 bytes into the image.
    uint32_t AddressToOffset(uintptr_t address) const {
        return static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(module_) - 0x1000);
    }
    HMODULE Module() const { return module_; }

protected:
    // Fills the address and source fields around a scanner's lookup.
    template <typename Scanner>
    bool Locate(const Scanner& scanner, uintptr_t address, TRVLocationInfo& info) const {
        info = TRVLocationInfo{};
        info.Address = address;
        info.DebugInfo = this;
        return scanner.GetLocation(AddressToOffset(address), info);
    }

private:
    HMODULE module_;
};

// A detailed linker map named after the module, with the extension ".map".
class TRVDebugInfoMap : public TRVDebugInfoSource {
public:
    using TRVDebugInfoSource::TRVDebugInfoSource;
    bool Load() override;
    bool IsValid() const override { return scanner_ != nullptr; }
    bool GetLocation(uintptr_t address, TRVLocationInfo& info) const override;

private:
    std::unique_ptr<TRVMapScanner> scanner_;
};

// The TD32 data of a module: in its image (found through the debug
// directory) or in the ".tds" file named after it.
class TRVPeTD32Image {
public:
    explicit TRVPeTD32Image(HMODULE module);
    // The TD32 data was found and reads whole.
    bool IsTD32DebugPresent() const { return scanner_ != nullptr; }
    const TRVTD32InfoScanner& Scanner() const { return *scanner_; }

private:
    std::unique_ptr<TRVTD32InfoScanner> scanner_;
};

class TRVDebugInfoTD32 : public TRVDebugInfoSource {
public:
    using TRVDebugInfoSource::TRVDebugInfoSource;
    bool Load() override;
    bool IsValid() const override { return image_ && image_->IsTD32DebugPresent(); }
    bool GetLocation(uintptr_t address, TRVLocationInfo& info) const override;

private:
    std::unique_ptr<TRVPeTD32Image> image_;
};

// Binary debug data: a "JCLDEBUG" resource or section of the image, else
// the ".jdbg" file named after the module.
class TRVDebugInfoJedy : public TRVDebugInfoSource {
public:
    using TRVDebugInfoSource::TRVDebugInfoSource;
    bool Load() override;
    bool IsValid() const override { return scanner_ && scanner_->IsValid(); }
    bool GetLocation(uintptr_t address, TRVLocationInfo& info) const override;

private:
    std::unique_ptr<TRVBinDebugScanner> scanner_;
};

// When `source` is empty, the first valid source of `module` in the order
// map file, TD32, binary data; it stays empty when the module has none.
void CreateDebugInfoSource(HMODULE module, std::unique_ptr<TRVDebugInfoSource>& source);

}  // namespace crashreport
