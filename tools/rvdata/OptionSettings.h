#pragma once

#include "crashreport/core/ECoreOptions.h"

#include <stdexcept>
#include <string_view>

// A module's crash-reporter settings kept as readable text in the source
// tree: one "Name = value" a line, '#' starts a comment line, blank lines
// are skipped. Names are those of the options' fields (SMTPHost,
// ExceptionDialogType, ...); numbers are decimal or 0x hexadecimal;
// FreezeActivate is 0 or 1. A field the text does not name keeps its
// default. Each "ExceptionFilter = class, type, dialog, handler, action"
// line (a message may follow) adds an active exception filter with those
// fields (TRavelinExceptionFilter).
namespace rvdata {

class EOptionSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EOptionSettingsError naming the line for an unknown name, a line
// without '=', or a number that does not fit its field.
void ApplyOptionSettings(std::string_view text, crashreport::TRavelinModuleOptions& options);

}  // namespace rvdata
