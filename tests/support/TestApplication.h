#pragma once

#include "framework/Application.h"

namespace testing_support {

// Initialises the application object once per test program (forms and
// synchronised calls need it; a second Initialize() would fail).
inline void InitializeApplication() {
    [[maybe_unused]] static const bool initialized = [] {
        framework::Application().Initialize();
        return true;
    }();
}

}  // namespace testing_support
