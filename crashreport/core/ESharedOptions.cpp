/*
 * Keeps a module's options in a named paging-file mapping so that other modules in the process can
 * read them. Open creates or opens the mapping, maps all of it, and cuts out the payload that
 * follows the size field. StoreSharedOptions serialises the options into a fresh mapping that the
 * caller keeps. The readers open the mapping with size 0, read it, and close it on return.
 */
#include "crashreport/core/ESharedOptions.h"

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/ESharedOptionsLayout.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace crashreport {
namespace {

using KernelHandle = framework::UniqueHandle<framework::KernelHandleTraits>;

struct Created {
    KernelHandle handle;
    bool existed = false;
};

Created CreateMapping(const std::string& name, uint32_t totalSize) {
    Created result;
    result.handle.reset(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, totalSize, name.c_str()));
    // ERROR_ALREADY_EXISTS after success means an existing mapping was opened, and `totalSize` was
    // not applied to it.
    result.existed = result.handle && GetLastError() == ERROR_ALREADY_EXISTS;
    return result;
}

// Bytes the mapped view of a whole section can be accessed through: the
// section's size rounded up to whole pages.
size_t ViewCapacity(const void* view) {
    MEMORY_BASIC_INFORMATION info = {};
    return VirtualQuery(view, &info, sizeof(info)) == sizeof(info) ? info.RegionSize : 0;
}

}  // namespace

std::string SharedMappingName(HMODULE module) {
    char name[17];
    // Process id 0x1A4 and module 0x10000000 give "000001A410000000"; the 16 digits and the
    // terminator fill the 17-byte buffer.
    std::snprintf(name, sizeof(name), "%08X%08X", static_cast<unsigned>(GetCurrentProcessId()),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)));
    return name;
}

TSharedMapping TSharedMapping::Open(HMODULE module, uint32_t size) {
    TSharedMapping mapping;
    // Rejects a size whose total with the size field would overflow 32 bits.
    if (size > UINT32_MAX - kSharedSizeField) return mapping;
    const std::string name = SharedMappingName(module);
    const uint32_t needed = size + kSharedSizeField;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Created created = CreateMapping(name, needed);
        // With size 0, a freshly created mapping means none existed; its handle closes on return,
        // which removes the mapping again.
        if (!created.handle || (!created.existed && size == 0)) return mapping;
        auto* view = static_cast<uint8_t*>(MapViewOfFile(created.handle.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!view) return mapping;
        const size_t capacity = ViewCapacity(view);
        if (capacity < needed) {
            // An existing mapping made for a smaller payload: drop it and make
            // it again, which works once nobody else holds the old one.
            UnmapViewOfFile(view);
            // This attempt's handle closes at the end of the iteration, so the second attempt can
            // create the mapping at the larger size.
            continue;
        }
        mapping.handle_ = std::move(created.handle);
        mapping.view_ = view;
        const std::span<uint8_t> whole(view, capacity);
        if (size > 0) {
            // With a size given, the total is written in front; with 0, the payload length is read
            // back from the stored total.
            WriteSharedPayloadSize(whole, size);
            mapping.payload_ = whole.subspan(kSharedSizeField, size);
        } else {
            mapping.payload_ = SharedPayloadOf(whole);
        }
        return mapping;
    }
    return mapping;
}

TSharedMapping::TSharedMapping(TSharedMapping&& other) noexcept
    : handle_(std::move(other.handle_)),
      view_(std::exchange(other.view_, nullptr)),
      payload_(std::exchange(other.payload_, {})) {}

TSharedMapping& TSharedMapping::operator=(TSharedMapping&& other) noexcept {
    if (this != &other) {
        // The old view is unmapped and its handle closed before the other's are taken.
        reset();
        handle_ = std::move(other.handle_);
        view_ = std::exchange(other.view_, nullptr);
        payload_ = std::exchange(other.payload_, {});
    }
    return *this;
}

TSharedMapping::~TSharedMapping() { reset(); }

void TSharedMapping::reset() {
    if (view_) UnmapViewOfFile(view_);
    view_ = nullptr;
    payload_ = {};
    handle_.reset();
}

void StoreSharedOptions(HMODULE module, const TRavelinModuleOptions& options, TSharedMapping& mapping) {
    std::string stream;
    options.SaveToStream(stream);
    const std::string payload = SharedPayloadFor(stream);
    // This module's own earlier mapping is closed first, so that it does not keep an undersized
    // copy alive and block the recreation in Open.
    mapping.reset();
    mapping = TSharedMapping::Open(module, static_cast<uint32_t>(payload.size()));
    // When Open gives no mapping, the options are simply not shared.
    if (mapping.valid()) std::memcpy(mapping.Payload().data(), payload.data(), payload.size());
}

bool LoadSharedOptions(HMODULE module, TRavelinModuleOptions& options) {
    const TSharedMapping mapping = TSharedMapping::Open(module, 0);
    const std::optional<std::span<const uint8_t>> stream = SharedOptionsStreamOf(mapping.Payload());
    if (!stream) return false;
    framework::ByteReader reader(std::as_bytes(*stream));
    try {
        options.LoadFromStream(reader, kRavelinDataVersion);
    } catch (const EOptionsStreamError&) {
        // Another module's damaged copy: these options stay as they were.
        return false;
    }
    return true;
}

std::string SharedOptionsBytes(HMODULE module) {
    const TSharedMapping mapping = TSharedMapping::Open(module, 0);
    const std::span<const uint8_t> payload = mapping.Payload();
    // The bytes are copied out before the mapping closes at return.
    return std::string(payload.begin(), payload.end());
}

bool HasSharedOptions(HMODULE module) {
    return SharedOptionsStreamOf(TSharedMapping::Open(module, 0).Payload()).has_value();
}

}  // namespace crashreport
