// Where the time of a crash goes, for bench/report: linked into a second
// build of the handler scenario (handler-stages), whose linker passes the
// calls of the handler and the report to the gathering routines below
// through these wrappers (--wrap), so that the product itself carries no
// timing code. Each wrapper adds the time of its call to its stage, less the
// time of the wrapped calls made inside it (a module record loaded while a
// stack is resolved counts as the module records', not the stack's); a
// version text asked inside another stage counts as that stage's. When the
// log has been saved the totals go to <folder>\events.txt as
// "stage <name> <milliseconds>" lines, before the scenario's "saved" line.
#include "crashreport/callstack/ECallStack.h"
#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/callstack/EModulesList.h"
#include "crashreport/callstack/EThreadStack.h"
#include "crashreport/log/ELogFile.h"
#include "crashreport/manager/EFileVersion.h"
#include "crashreport/manager/EProcessesList.h"
#include "crashreport/manager/EThreadsList.h"
#include "crashreport/report/EReportSystemFacts.h"
#include "crashreport/report/EReportText.h"
#include "tests/crashreport/handler/ScenarioKit.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace {

using namespace crashreport;

enum TStage { HoldAndCopy, ModulesList, ModuleRecords, ProcessesList, CallStacks, GeneralFacts, ReportText, LogSave,
              StageCount, Inherited };
constexpr std::array<const char*, StageCount> kStageNames = {
    "hold_and_copy", "modules_list", "module_records", "processes_list",
    "call_stacks",   "general_facts", "report_text",   "log_lock_and_save"};

std::array<double, StageCount> totals{};

double Now() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The call being timed on this thread, innermost first. The handling thread
// makes these calls while the raising thread waits; the reporter's reading
// ahead at start-up makes some too, which are not the crash's.
struct TTimedCall;
thread_local TTimedCall* innermost = nullptr;
thread_local bool readingAhead = false;

struct TTimedCall {
    explicit TTimedCall(TStage own) : outer(innermost), start(Now()) {
        stage = own == Inherited ? (outer ? outer->stage : GeneralFacts) : own;
        innermost = this;
    }
    ~TTimedCall() {
        innermost = outer;
        if (readingAhead) return;
        const double spent = Now() - start;
        totals[stage] += spent;
        if (outer) totals[outer->stage] -= spent;
    }
    TTimedCall* outer;
    TStage stage;
    double start;
};

void WriteTotals() {
    for (size_t stage = 0; stage < StageCount; ++stage) {
        char line[96];
        std::snprintf(line, sizeof line, "stage %s %.2f", kStageNames[stage], totals[stage]);
        scenario::Append(line);
    }
}

}  // namespace

// The wrapped routines, by their linker names: each one's __real_ twin is
// the routine itself.
#define TIMED(stage, convention, result, name, parameters, arguments) \
    convention result __real_##name parameters;                       \
    convention result __wrap_##name parameters {                      \
        const TTimedCall call(stage);                                 \
        return __real_##name arguments;                               \
    }
#define THISCALL __attribute__((thiscall))

extern "C" {

TIMED(HoldAndCopy, , bool, _ZN11crashreport19CopyHeldThreadStackEPvjRNS_17TRavelinStackCopyE,
      (HANDLE thread, uintptr_t base, TRavelinStackCopy& copy), (thread, base, copy))
TIMED(HoldAndCopy, , uintptr_t, _ZN11crashreport15ThreadStackBaseEPv, (HANDLE thread), (thread))
TIMED(HoldAndCopy, , framework::UniqueKernelHandle, _ZN11crashreport13OpenOwnThreadEmm, (DWORD id, DWORD access),
      (id, access))

TIMED(ModulesList, THISCALL, void, _ZN11crashreport19TRavelinModulesList18RefreshModulesListEv,
      (TRavelinModulesList * list), (list))
TIMED(ModuleRecords, , std::unique_ptr<TRavelinModuleInfo>,
      _ZN11crashreport14LoadModuleInfoEP11HINSTANCE__bRKSt8functionIFNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_18TRavelinModuleInfoEEE,
      (HMODULE module, bool light, const TRavelinPasswordRequest& password), (module, light, password))

TIMED(ProcessesList, , void,
      _ZN11crashreport20RefreshProcessesListERNS_18TRavelinRecordListINS_19TRavelinProcessInfoEEENS_13TProcessQueryE,
      (TRavelinProcessesList & list, TProcessQuery query), (list, query))

TIMED(CallStacks, , void,
      _ZN11crashreport14BuildCallStackERNS_19TRavelinModulesListERNS_17TRavelinStackListERKNS_17TCallStackRequestE,
      (TRavelinModulesList & modules, TRavelinStackList& list, const TCallStackRequest& request),
      (modules, list, request))
TIMED(CallStacks, THISCALL, void,
      _ZNK11crashreport17TRavelinStackCopy5BuildERNS_19TRavelinModulesListERNS_17TRavelinStackListENS_17TCallStackRequestE,
      (const TRavelinStackCopy* copy, TRavelinModulesList& modules, TRavelinStackList& list, TCallStackRequest request),
      (copy, modules, list, request))
TIMED(CallStacks, , void,
      _ZN11crashreport19AppendCreationStackERNS_19TRavelinModulesListERKNS_20TRavelinThreadRecordERNS_17TRavelinStackListEj,
      (TRavelinModulesList & modules, const TRavelinThreadRecord& record, TRavelinStackList& list, uint32_t kinds),
      (modules, record, list, kinds))

TIMED(GeneralFacts, , void, _ZN11crashreport17GatherSystemFactsERNS_13TGeneralFactsEb,
      (TGeneralFacts & facts, bool webApplication), (facts, webApplication))
TIMED(Inherited, , std::string, _ZN11crashreport13GetModuleTextB5cxx11EP11HINSTANCE__, (HMODULE module), (module))
TIMED(Inherited, , TFileVersionText,
      _ZN11crashreport18GetFileVersionTextERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE,
      (const std::string& fileName), (fileName))
TIMED(Inherited, , std::string, _ZN11crashreport20GetMainModuleVersionB5cxx11Ev, (), ())

TIMED(ReportText, , TReportParts,
      _ZN11crashreport15BuildReportTextERKNS_16TReportDiagnosisERKNS_21TRavelinModuleOptionsE,
      (const TReportDiagnosis& diagnosis, const TRavelinModuleOptions& options), (diagnosis, options))

TIMED(LogSave, THISCALL, void, _ZN11crashreport8TLogFileC1ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEbi,
      (TLogFile * log, std::string fileName, bool readOnly, int keepNewest),
      (log, std::move(fileName), readOnly, keepNewest))
TIMED(LogSave, THISCALL, void, _ZN11crashreport11TLogReports7AddItemESt17basic_string_viewIcSt11char_traitsIcEEi,
      (TLogReports * reports, std::string_view text, int maxReports), (reports, text, maxReports))
TIMED(LogSave, , bool, _ZN11crashreport19CheckExceptionInLogERNS_8TLogFileESt17basic_string_viewIcSt11char_traitsIcEEb,
      (TLogFile & log, std::string_view id, bool increment), (log, id, increment))

void __real__ZN11crashreport28ReadAheadProcessFileVersionsEv();
void __wrap__ZN11crashreport28ReadAheadProcessFileVersionsEv() {
    readingAhead = true;
    __real__ZN11crashreport28ReadAheadProcessFileVersionsEv();
    readingAhead = false;
}

// The log's save ends the crash's work: the totals are written then.
THISCALL void __real__ZNK11crashreport8TLogFile4SaveEv(const TLogFile* log);
THISCALL void __wrap__ZNK11crashreport8TLogFile4SaveEv(const TLogFile* log) {
    {
        const TTimedCall call(LogSave);
        __real__ZNK11crashreport8TLogFile4SaveEv(log);
    }
    WriteTotals();
}

}  // extern "C"
