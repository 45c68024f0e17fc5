#pragma once

#include "crashreport/callstack/EAddressInfo.h"

#include <string>
#include <string_view>

// What an export's name tells of the code it names, for call-stack entries
// of modules without debug data. Pure text rules:
//   "Unit.Class.Proc@..."   unit "Unit.pas", class, procedure (kind Unit);
//   "Unit.Proc"             unit "Unit.pas", procedure (kind Unit);
//   "@Unit@Class@Proc$qqrv" the compiler's mangled form: cut at "$", "@@"
//                           read as "@_", the other "@" as ".", then as above;
//   "_ZN2ns1C4ProcEv"       a C++ name, demangled: class "ns::C", procedure
//                           "Proc" (kind Procedure);
//   "Proc"                  procedure (kind Procedure).
// Names starting with "?", names of one character and names with "$" as
// their second character tell nothing (kind ModuleOnly).
namespace crashreport {

struct TExportName {
    TRavelinDebugKind Kind = TRavelinDebugKind::ModuleOnly;
    std::string UnitName;
    std::string ClassName;
    std::string ProcedureName;
};

TExportName SplitExportName(std::string_view name);

}  // namespace crashreport
