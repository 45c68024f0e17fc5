/*
 * Splits an export's symbol name into unit, class and procedure, choosing a path by the name's
 * form. Names starting with _Z are demangled, stripped of parameters and split at the last
 * top-level "::". Names starting with '@' are first turned into dotted form, then split at the
 * dots, as are other dotted names. Any other name becomes a bare procedure.
 */
#include "crashreport/callstack/EExportNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace crashreport {
namespace {

std::vector<std::string> SplitAtDots(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are kept: "A..B" gives A, an empty part and B. Text without a dot gives one
    // part.
    for (size_t dot; (dot = text.find('.', start)) != std::string_view::npos; start = dot + 1) {
        parts.emplace_back(text.substr(start, dot - start));
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

// "Unit.Proc" or "Unit.Class.Proc"; a longer name keeps the middle parts as
// its class.
TExportName FromDottedName(std::string_view text) {
    const std::vector<std::string> parts = SplitAtDots(text);
    TExportName result;
    result.ProcedureName = parts.back();
    if (parts.size() == 1) {
        result.Kind = TRavelinDebugKind::Procedure;
        return result;
    }
    result.Kind = TRavelinDebugKind::Unit;
    // Two parts give no class, so "A.B.C.D" gives unit A.pas, class B.C and procedure D.
    result.UnitName = parts.front() + ".pas";
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
        if (!result.ClassName.empty()) result.ClassName += '.';
        result.ClassName += parts[i];
    }
    return result;
}

std::string UnmangledName(std::string_view name) {
    // "@Unit@TCls@Proc$qqrv" is cut at '$', loses its leading '@' and becomes Unit.TCls.Proc. The
    // second '@' of a pair turns into '_', so "@A@@B" gives A._B.
    name = name.substr(0, name.find('$'));
    if (name.ends_with('@')) name.remove_suffix(1);
    name.remove_prefix(1);
    std::string text;
    for (size_t i = 0; i < name.size(); ++i) {
        const bool secondOfPair = name[i] == '@' && i > 0 && name[i - 1] == '@' && !text.ends_with('_');
        text += secondOfPair ? '_' : name[i] == '@' ? '.' : name[i];
    }
    return text;
}

// The name without its parameter list (and a trailing " const").
std::string_view WithoutParameters(std::string_view name) {
    if (name.ends_with(" const")) name.remove_suffix(6);
    if (!name.ends_with(')')) return name;
    int depth = 0;
    // Parentheses are matched from the end, so "f(int (*)(char)) const" gives f.
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == ')') ++depth;
        if (name[i] == '(' && --depth == 0) return name.substr(0, i);
    }
    return name;
}

// Splits at the last "::" outside template brackets and parentheses.
TExportName FromQualifiedName(std::string_view name) {
    int depth = 0;
    size_t cut = std::string_view::npos;
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<' || name[i] == '(') ++depth;
        if ((name[i] == '>' || name[i] == ')') && depth > 0) --depth;
        // cut = i++ skips the second colon. "std::vector<int>::push_back" gives class
        // std::vector<int> and procedure push_back.
        if (depth == 0 && name[i] == ':' && name[i + 1] == ':') cut = i++;
    }
    TExportName result;
    result.Kind = TRavelinDebugKind::Procedure;
    if (cut == std::string_view::npos) {
        result.ProcedureName = name;
    } else {
        result.ClassName = name.substr(0, cut);
        result.ProcedureName = name.substr(cut + 2);
    }
    return result;
}

bool Demangle(const std::string& mangled, std::string& demangled) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !text) return false;
    demangled = text.get();
    return true;
}

}  // namespace

TExportName SplitExportName(std::string_view name) {
    // A name shorter than 2 characters, or one starting with '?', or with '$' as its second
    // character, gives a default-constructed result. A failed demangle falls through to the later
    // rules.
    if (name.size() < 2 || name[0] == '?' || name[1] == '$') return {};
    if (name.starts_with("_Z")) {
        std::string demangled;
        if (Demangle(std::string(name), demangled)) return FromQualifiedName(WithoutParameters(demangled));
    }
    if (name[0] == '@') return FromDottedName(UnmangledName(name));
    if (name.find('.') != std::string_view::npos) return FromDottedName(name.substr(0, name.find('@')));
    TExportName result;
    result.Kind = TRavelinDebugKind::Procedure;
    result.ProcedureName = name;
    return result;
}

}  // namespace crashreport
