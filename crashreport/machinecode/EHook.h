#pragma once

#include "crashreport/machinecode/EHookSlots.h"
#include "crashreport/machinecode/ETrampolinePool.h"

#include <windows.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace crashreport {

class EHookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot hook a null procedure ("<name>")."
class EProcNull : public EHookError {
public:
    using EHookError::EHookError;
};

// "Cannot hook the procedure "<name>"."
class EHookingError : public EHookError {
public:
    using EHookError::EHookError;
};

// Redirects code of this process to replacement routines and undoes every
// redirection when destroyed. Three kinds of hook: an inline hook (the first
// bytes of a routine overwritten with a jump, the original still callable
// through a trampoline), an import-table entry of a module, and a pointer
// slot. The crash reporter keeps one engine for the life of the process; it
// places and removes hooks from one thread at a time (the slot list alone is
// locked).
class THookEngine {
public:
    THookEngine() = default;
    THookEngine(const THookEngine&) = delete;
    THookEngine& operator=(const THookEngine&) = delete;
    // Restores the import hooks, then the slots, then the inline hooks from
    // the last to the first.
    ~THookEngine();

    // Makes the routine at `address` jump to `newProc`; both first pass
    // ResolveImportThunk. Gives the trampoline through which the original
    // routine runs; the same trampoline, untouched, when `address` is hooked
    // already. Throws EProcNull for a null address and EHookingError when
    // the routine's first bytes cannot be moved safely; `name` names the
    // routine in the message.
    void* HookProcedure(void* address, void* newProc, std::string_view name);
    // Writes the saved bytes back over the routine hooked at `address`; its
    // trampoline stays in place, unused. False when `address` is not hooked.
    bool UnhookProcedure(void* address);

    // Points every entry of `module`'s import address table that was bound
    // to `oldProc` in the imports of `dllName` (case-insensitive) to
    // `newProc`. Gives `oldProc` when an entry changed, else nullptr. Unless
    // `noRecord`, each change is recorded for the destructor; unless
    // `allowFail`, an image without a valid header or without such an entry
    // throws EHookingError naming `name`. Throws EProcNull when `oldProc` is
    // null.
    void* HookImport(HMODULE module, std::string_view dllName, void* oldProc, bool noRecord,
                     bool allowFail, std::string_view name, void* newProc);
    // HookImport of dllName's export `procName` (`oldProc` receives it) in
    // each loaded module of `moduleNames`; an empty name is the program's
    // executable. Records the hooks under "<dllName>.<procName>". True when
    // any module was changed.
    bool HookImportInModules(std::span<const std::wstring> moduleNames, std::string_view dllName,
                             std::string_view procName, bool noRecord, bool allowFail, void* newProc,
                             void*& oldProc);

    THookedMethodsList& HookedMethods() { return methods_; }

private:
    struct TInlineHook {
        void* Address;
        uint8_t* Trampoline;
        uint32_t TrampolineSize;
        std::vector<uint8_t> SavedBytes;
    };
    struct TImportHook {
        HMODULE Module;
        std::string ImportName;
        std::string DllName;
        void* OldProc;
        void* NewProc;
    };

    // Declared first: trampolines outlive every hook.
    TTrampolinePool pool_;
    std::vector<TInlineHook> inlineHooks_;
    std::vector<TImportHook> importHooks_;
    THookedMethodsList methods_;
};

// Start-up and shutdown of the hook unit, through the unit convention of
// ECoreUnits.h ("EHook.Init", "EHook.Done"): the first start-up creates the
// process-wide engine, the balancing shutdown destroys it, undoing its hooks.
void InitializeEHook();
void FinalizeEHook();
// The process-wide engine; nullptr outside start-up and shutdown.
THookEngine* HookEngine();

// The font character set of the user's default ANSI code page, for the
// reporter's dialogs (ANSI_CHARSET for 1252, GB2312_CHARSET for 936...).
uint8_t GetDefaultCharset();

}  // namespace crashreport
