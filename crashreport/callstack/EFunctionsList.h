#pragma once

#include "crashreport/manager/ERecordList.h"

#include <cstdint>
#include <string>

namespace crashreport {

// One exported function of a module.
struct TRavelinFunctionInfo {
    std::string Name;
    uint32_t Address = 0;
    uint32_t Size = 0;  // bytes
};

using TRavelinFunctionsList = TRavelinRecordList<TRavelinFunctionInfo>;

}  // namespace crashreport
