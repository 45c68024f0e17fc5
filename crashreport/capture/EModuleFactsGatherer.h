#pragma once

#include <memory>

// Reads the facts of the process's modules into the module facts cache
// (callstack/EModuleFactsCache.h) ahead of any exception, so that an
// exception's modules list finds them instead of reading ~70 modules'
// files, exports and debug data at the fault: once when it starts, and
// again after each module load that the system reports. Before its first
// reading it runs what else the handler reads ahead (TCaptureSeams'
// readAhead).
//
// Its thread is the reporter's own: created past the thread hooks, so the
// reporter neither lists its stack nor holds it. It never waits for the
// handler, and the handler never waits for it beyond the cache's bounded
// lock. Only a reporter in the program itself starts one: a library's
// thread could outlive the library's unloading.
namespace crashreport {

class TModuleFactsGatherer {
public:
    // A running gatherer, which runs `readAhead` (when given) first;
    // nullptr when its thread cannot be made.
    static std::unique_ptr<TModuleFactsGatherer> Start(void (*readAhead)());
    // Stops the thread, waiting a bounded time for it to end.
    ~TModuleFactsGatherer();
    TModuleFactsGatherer(const TModuleFactsGatherer&) = delete;
    TModuleFactsGatherer& operator=(const TModuleFactsGatherer&) = delete;

private:
    class TThread;
    TModuleFactsGatherer() = default;
    std::unique_ptr<TThread> thread_;
};

}  // namespace crashreport
