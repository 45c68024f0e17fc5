#pragma once

// The head of the calling thread's chain of exception registration records
// (fs:0 on x86): where a frame of our own links itself in and out.
namespace framework {

inline void* ExceptionChainHead() {
    void* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

inline void SetExceptionChainHead(void* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

}  // namespace framework
