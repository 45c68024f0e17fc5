#include "crashreport/capture/ECallStackSeam.h"

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

constexpr size_t kMaxFrames = 100;

TCallStackServices services{CopyUsedStack, ReturnAddressesStack};

bool IsExecutableImage(uintptr_t address) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof(info)) != sizeof(info)) return false;
    constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && info.Type == MEM_IMAGE && (info.Protect & kExecutable) != 0;
}

std::string ModuleNameOf(uintptr_t address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const char*>(address), &module)) {
        return {};
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    const std::string name(path, length);
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

TCapturedFrame FrameAt(uintptr_t address) {
    TCapturedFrame frame;
    frame.Address = address;
    frame.ModuleName = ModuleNameOf(address);
    return frame;
}

}  // namespace

const TCallStackServices& CallStackServices() { return services; }

void SetCallStackServices(const TCallStackServices& replacement) {
    services.copyRaisingStack = replacement.copyRaisingStack ? replacement.copyRaisingStack : CopyUsedStack;
    services.buildCallStack = replacement.buildCallStack ? replacement.buildCallStack : ReturnAddressesStack;
}

void CopyUsedStack(TThreadExceptionData& data, uintptr_t stackPointer, uintptr_t stackTop) {
    data.Stack.Base = stackPointer;
    data.Stack.Size = 0;
    if (stackPointer == 0 || stackTop <= stackPointer) return;
    // The used part of a thread's stack is committed from its stack pointer
    // up to its top, so it reads without a test.
    data.Stack.Size = std::min<size_t>(stackTop - stackPointer, sizeof(data.Stack.Bytes));
    std::memcpy(data.Stack.Bytes, reinterpret_cast<const void*>(stackPointer), data.Stack.Size);
}

bool IsReturnAddress(uintptr_t address) {
    if (address < 0x10000 || !IsExecutableImage(address) || !IsExecutableImage(address - 7)) return false;
    const auto* code = reinterpret_cast<const uint8_t*>(address);
    if (code[-5] == 0xE8) return true;  // call rel32
    // call r/m32 (FF /2) in its 2-, 3-, 4-, 6- and 7-byte forms.
    for (int length : {2, 3, 4, 6, 7}) {
        if (code[-length] == 0xFF && ((code[-length + 1] >> 3) & 7) == 2) return true;
    }
    return false;
}

TCapturedStack ReturnAddressesStack(const void* address, const TThreadExceptionData& data) {
    TCapturedStack stack;
    const auto first = reinterpret_cast<uintptr_t>(address);
    if (first) stack.push_back(FrameAt(first));
    const size_t words = data.Stack.Size / sizeof(uint32_t);
    for (size_t i = 0; i < words && stack.size() < kMaxFrames; ++i) {
        uint32_t value;
        std::memcpy(&value, data.Stack.Bytes + i * sizeof(uint32_t), sizeof(value));
        if (IsReturnAddress(value)) stack.push_back(FrameAt(value));
    }
    return stack;
}

}  // namespace crashreport
