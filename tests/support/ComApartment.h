#pragma once

#include <objbase.h>

namespace testing_support {

// The calling thread in a single-threaded COM apartment (the XML document
// and the shell's link objects need one) for the object's life.
class ComApartment {
public:
    ComApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (entered_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool entered_;
};

}  // namespace testing_support
