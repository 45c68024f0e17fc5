/*
 * Places and removes the engine's inline and import-table redirections. HookProcedure builds a
 * trampoline in a pool slot from the routine's first bytes, overwrites the routine with a jump and
 * records the saved bytes, which UnhookProcedure writes back. HookImport rewrites the import
 * address table slots that hold the old procedure, recording each change unless told not to.
 * HookImportInModules looks up the export first and applies HookImport to each named module. The
 * destructor undoes the recorded imports, restores the slots, then unwinds the inline hooks from
 * last to first.
 */
#include "crashreport/machinecode/EHook.h"

#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EHookCode.h"
#include "crashreport/machinecode/EHookTrampoline.h"
#include "crashreport/machinecode/EPEImage.h"

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

std::string NullProcedureMessage(std::string_view name) {
    return "Cannot hook a null procedure (\"" + std::string(name) + "\").";
}

std::string HookingMessage(std::string_view name) {
    return "Cannot hook the procedure \"" + std::string(name) + "\".";
}

// Only A-Z are folded, so "KERNEL32.dll" matches "kernel32.DLL" while other bytes must match
// exactly.
bool SameAsciiTextIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The import address table entries of `module` bound to `proc` in the
// imports of `dllName`; nothing when the module is no valid image.
std::vector<void**> ImportSlots(HMODULE module, std::string_view dllName, void* proc) {
    std::vector<void**> slots;
    const IMAGE_NT_HEADERS32* nt = CheckedImageHeaders(module);
    if (!nt || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return slots;
    const uint32_t importsRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    if (importsRva == 0) return slots;
    auto* const base = reinterpret_cast<uint8_t*>(module);
    // The descriptor list ends at an entry whose Name is zero, and each descriptor is checked
    // readable before it is read.
    for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + importsRva);
         IsValidBlockAddr(descriptor, sizeof *descriptor) && descriptor->Name != 0; ++descriptor) {
        if (!SameAsciiTextIgnoringCase(ImageText(base + descriptor->Name), dllName)) continue;
        // A null entry ends a thunk list; a DLL named by several descriptors gives slots from each
        // of them.
        for (auto** slot = reinterpret_cast<void**>(base + descriptor->FirstThunk);
             IsValidBlockAddr(slot, sizeof *slot) && *slot != nullptr; ++slot) {
            if (*slot == proc) slots.push_back(slot);
        }
    }
    return slots;
}

}  // namespace

THookEngine::~THookEngine() {
    for (const TImportHook& hook : importHooks_) {
        try {
            // OldProc and NewProc are passed swapped, so slots holding the replacement get the
            // original back; noRecord keeps importHooks_ from growing during this loop, and
            // allowFail returns nullptr for a slot no longer found instead of throwing.
            HookImport(hook.Module, hook.DllName, hook.NewProc, true, true, hook.ImportName, hook.OldProc);
        } catch (const std::exception&) {
            // An entry that cannot be written back keeps the replacement;
            // the remaining hooks are undone all the same.
        }
    }
    importHooks_.clear();
    methods_.RestoreAll();
    // UnhookProcedure erases the last entry on success; on failure the pop removes it, so the loop
    // always ends.
    while (!inlineHooks_.empty()) {
        try {
            UnhookProcedure(inlineHooks_.back().Address);
        } catch (const std::exception&) {
            // As above: the routine keeps its jump, its trampoline stays.
            inlineHooks_.pop_back();
        }
    }
}

void* THookEngine::HookProcedure(void* address, void* newProc, std::string_view name) {
    address = ResolveImportThunk(address);
    newProc = ResolveImportThunk(newProc);
    if (!address) throw EProcNull(NullProcedureMessage(name));
    const auto existing = std::find_if(inlineHooks_.begin(), inlineHooks_.end(),
                                       [&](const TInlineHook& hook) { return hook.Address == address; });
    // A repeated hook returns the existing trampoline and ignores the new newProc.
    if (existing != inlineHooks_.end()) return existing->Trampoline;

    const std::span<const uint8_t> code = ReadableBytes(address, kMaxCopiedBytes);
    uint8_t* const trampoline = pool_.Allocate();
    try {
        const std::optional<TTrampolineCode> built = BuildTrampoline(
            code, reinterpret_cast<uintptr_t>(address), reinterpret_cast<uintptr_t>(trampoline));
        if (!built) throw EHookingError(HookingMessage(name));
        WriteCode(trampoline, built->Bytes.data(), built->Bytes.size());
        TInlineHook hook{address, trampoline, static_cast<uint32_t>(built->Bytes.size()),
                         std::vector<uint8_t>(code.begin(), code.begin() + built->CopiedCount)};
        // Reserving before the jump is written means push_back cannot throw afterwards and leave a
        // live jump with no record.
        inlineHooks_.reserve(inlineHooks_.size() + 1);
        WriteJump(address, newProc);
        inlineHooks_.push_back(std::move(hook));
    } catch (...) {
        // Any failure returns the unused slot to the pool before rethrowing.
        pool_.Free(trampoline);
        throw;
    }
    return trampoline;
}

bool THookEngine::UnhookProcedure(void* address) {
    const auto hook = std::find_if(inlineHooks_.begin(), inlineHooks_.end(),
                                   [&](const TInlineHook& h) { return h.Address == address; });
    if (hook == inlineHooks_.end()) return false;
    WriteCode(hook->Address, hook->SavedBytes.data(), hook->SavedBytes.size());
    // The trampoline stays as it is and is never handed out again: a thread
    // may still run in it, or return into it from a routine it called.
    inlineHooks_.erase(hook);
    return true;
}

void* THookEngine::HookImport(HMODULE module, std::string_view dllName, void* oldProc, bool noRecord,
                              bool allowFail, std::string_view name, void* newProc) {
    if (!oldProc) throw EProcNull(NullProcedureMessage(name));
    const std::vector<void**> slots = ImportSlots(module, dllName, oldProc);
    if (slots.empty()) {
        if (allowFail) return nullptr;
        throw EHookingError(HookingMessage(name));
    }
    // Reserved up front so a failed push_back cannot leave some slots rewritten but unrecorded.
    if (!noRecord) importHooks_.reserve(importHooks_.size() + slots.size());
    for (void** slot : slots) {
        WriteCode(slot, &newProc, sizeof newProc);
        if (!noRecord) {
            importHooks_.push_back({module, std::string(name), std::string(dllName), oldProc, newProc});
        }
    }
    return oldProc;
}

bool THookEngine::HookImportInModules(std::span<const std::wstring> moduleNames, std::string_view dllName,
                                      std::string_view procName, bool noRecord, bool allowFail,
                                      void* newProc, void*& oldProc) {
    const std::string dll(dllName), proc(procName);
    // oldProc is null when the DLL is not loaded or lacks the export; HookImport then throws
    // EProcNull for the first loaded module, even with allowFail.
    oldProc = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(dll.c_str()), proc.c_str()));
    const std::string importName = dll + "." + proc;
    bool changed = false;
    for (const std::wstring& moduleName : moduleNames) {
        // An empty name becomes nullptr, which gives the executable's own handle.
        const HMODULE module = GetModuleHandleW(moduleName.empty() ? nullptr : moduleName.c_str());
        if (!module) continue;
        changed |= HookImport(module, dllName, oldProc, noRecord, allowFail, importName, newProc) != nullptr;
    }
    return changed;
}

}  // namespace crashreport
