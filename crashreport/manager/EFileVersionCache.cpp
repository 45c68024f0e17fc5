#include "crashreport/manager/EFileVersionCache.h"

#include "framework/CodePage.h"
#include "framework/SlimLockHold.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <new>
#include <optional>

namespace crashreport {
namespace {

struct TFileStamp {
    uint64_t Size = 0;
    uint64_t WriteTime = 0;
    bool operator==(const TFileStamp&) const = default;
};

std::optional<TFileStamp> StampOf(const std::string& fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(framework::Cp936ToWide(fileName).c_str(), GetFileExInfoStandard, &data)) return {};
    return TFileStamp{(uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
                      (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime};
}

struct TKeptTexts {
    TFileStamp Stamp;
    TFileVersionText Texts;
};

class TVersionTextCache {
public:
    std::optional<TFileVersionText> Find(const std::string& fileName, const TFileStamp& stamp) {
        const framework::TrySharedHold hold(lock_);
        if (!hold) return {};
        try {
            if (const auto kept = texts_.find(fileName); kept != texts_.end() && kept->second.Stamp == stamp) {
                return kept->second.Texts;
            }
        } catch (...) {
            // Out of memory for the copy: the file is read as if unkept.
        }
        return {};
    }

    // The texts stay unkept when another thread has the cache: the next
    // report reads the file again.
    void Keep(const std::string& fileName, const TFileStamp& stamp, const TFileVersionText& texts) {
        const framework::TryExclusiveHold hold(lock_);
        if (!hold) return;
        try {
            texts_.insert_or_assign(fileName, TKeptTexts{stamp, texts});
        } catch (...) {
            // Out of memory: the texts stay unkept, as when the cache is busy.
        }
    }

    // Waits for a lookup or store under way: each holds the lock for one
    // step on the map.
    void Clear() {
        std::map<std::string, TKeptTexts> gone;
        const framework::ExclusiveHold hold(lock_);
        gone.swap(texts_);
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::map<std::string, TKeptTexts> texts_;
};

// Made in place and never destroyed: a report made while the static objects
// are destroyed (the leak report at the program's end) may still ask. What
// it holds is freed by ForgetFileVersionTexts.
TVersionTextCache& Cache() {
    alignas(TVersionTextCache) static unsigned char storage[sizeof(TVersionTextCache)];
    static TVersionTextCache* const cache = new (storage) TVersionTextCache;
    return *cache;
}

}  // namespace

TFileVersionText GetCachedFileVersionText(const std::string& fileName) {
    const std::optional<TFileStamp> stamp = StampOf(fileName);
    if (!stamp) return GetFileVersionText(fileName);
    if (std::optional<TFileVersionText> kept = Cache().Find(fileName, *stamp)) return std::move(*kept);
    TFileVersionText texts = GetFileVersionText(fileName);
    Cache().Keep(fileName, *stamp, texts);
    return texts;
}

void ForgetFileVersionTexts() { Cache().Clear(); }

}  // namespace crashreport
