/*
 * Answers questions about an exception object of any module, held as an untyped pointer plus its
 * type_info: its readable class name, its message, and whether it inherits from a named class; the
 * message is read only after the type is known to derive from std::exception, since only then is
 * the cast valid.
 */
#include "crashreport/capture/EExceptionRecords.h"

#include "crashreport/capture/EExports.h"
#include "crashreport/core/EExceptionText.h"
#include "crashreport/manager/EObjectChecks.h"

#include <exception>

namespace crashreport {

std::string TExceptionObjectRef::ClassName() const {
    if (!Type) return {};
    // An exception described by text carries the class name it was given.
    if (*Type == typeid(TActiveXException)) return static_cast<const TActiveXException*>(Object)->ClassNameText();
    return crashreport::ClassName(*Type);
}

std::string TExceptionObjectRef::Message() const {
    if (!Object || !Type || !TypeInheritsFromName(*Type, "std::exception")) return {};
    return ExceptionTextCp936(*static_cast<const std::exception*>(Object));
}

bool TExceptionObjectRef::InheritsFrom(std::string_view className) const {
    // False without a type, so an object whose type is unknown inherits from no class, not even
    // std::exception.
    return Type && TypeInheritsFromName(*Type, className);
}

}  // namespace crashreport
