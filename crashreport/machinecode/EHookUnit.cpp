/*
 * Owns the process-wide hook engine through a named unit lifetime: InitializeEHook creates it,
 * FinalizeEHook destroys it, and HookEngine gives nullptr outside that span.
 */
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/machinecode/EHook.h"

#include <memory>

namespace crashreport {
namespace {

std::unique_ptr<THookEngine> hookEngine;
TUnitLifetime hookUnit("EHook");

void EHookStartUp() { hookEngine = std::make_unique<THookEngine>(); }

void EHookShutdown() { hookEngine.reset(); }

}  // namespace

void InitializeEHook() { hookUnit.Initialize(EHookStartUp); }

void FinalizeEHook() { hookUnit.Finalize(EHookShutdown); }

THookEngine* HookEngine() { return hookEngine.get(); }

}  // namespace crashreport
