/*
 * Table-driven test of SplitExportName, which splits an exported symbol into unit, class and
 * procedure along with a kind: dotted and '@'-separated names give a Unit with ".pas" added to the
 * unit, "_Z" names give a class and procedure without a unit, a plain name gives a Procedure, and
 * the other forms shown, such as a one-letter, '?'-decorated or empty name, give ModuleOnly with
 * every part empty.
 */
#include "crashreport/callstack/EExportNames.h"

#include <gtest/gtest.h>

using namespace crashreport;

namespace {

TEST(SplitExportName, EachFormOfName) {
    constexpr auto ModuleOnly = TRavelinDebugKind::ModuleOnly;
    constexpr auto Procedure = TRavelinDebugKind::Procedure;
    constexpr auto Unit = TRavelinDebugKind::Unit;
    struct Case {
        const char* name;
        TRavelinDebugKind kind;
        const char* unit;
        const char* className;
        const char* procedure;
    } cases[] = {
        {"GetTickCount", Procedure, "", "", "GetTickCount"},
        {"Forms.ShowMessage", Unit, "Forms.pas", "", "ShowMessage"},
        {"Forms.TForm.Show", Unit, "Forms.pas", "TForm", "Show"},
        {"Forms.TForm.Show@8", Unit, "Forms.pas", "TForm", "Show"},
        {"@Forms@TForm@Show$qqrv", Unit, "Forms.pas", "TForm", "Show"},
        {"@Forms@ShowMessage$qqrx17System@AnsiString", Unit, "Forms.pas", "", "ShowMessage"},
        {"@System@@Initialize$qqrv", Unit, "System.pas", "", "_Initialize"},
        {"@Halt$qqrv", Procedure, "", "", "Halt"},
        {"_ZN11exportprobe5Probe3RunEi", Procedure, "", "exportprobe::Probe", "Run"},
        {"_ZNK2ns1CIN1a1bEE3getEv", Procedure, "", "ns::C<a::b>", "get"},
        {"_Z4freev", Procedure, "", "", "free"},
        {"_Zbroken", Procedure, "", "", "_Zbroken"},
        {"?Run@Probe@@QAEHH@Z", ModuleOnly, "", "", ""},
        {"X", ModuleOnly, "", "", ""},
        {"@$xt$TObject", ModuleOnly, "", "", ""},
        {"", ModuleOnly, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "_Zbroken" cannot be split, so the raw name is kept as the procedure and the kind is
        // Procedure.
        const TExportName name = SplitExportName(c.name);
        EXPECT_EQ(name.Kind, c.kind);
        EXPECT_EQ(name.UnitName, c.unit);
        EXPECT_EQ(name.ClassName, c.className);
        EXPECT_EQ(name.ProcedureName, c.procedure);
    }
}

}  // namespace
