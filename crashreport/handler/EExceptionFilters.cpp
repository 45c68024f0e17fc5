/*
 * Finds the exception filter that applies to an exception and turns it into the handler's choice
 * of action, handling and dialog.
 */
#include "crashreport/handler/EExceptionFilters.h"

namespace crashreport {
namespace {

// For example, a filter of type 2 rejects a handled exception (handledFlag 1), and type 5 matches
// nothing.
bool TypeAllows(uint8_t exceptionType, uint8_t handledFlag) {
    switch (exceptionType) {
    case 0: return true;
    case 1: return handledFlag != 0;
    case 2: return handledFlag == 0;
    default: return false;
    }
}

}  // namespace

int FindExceptionFilter(const TRavelinExceptionsFilters& filters, const TExceptionObjectRef& exception,
                        uint8_t handledFlag) {
    const auto& items = filters.Items();
    // The first match wins, so list order is priority: a filter for a base class placed first also
    // catches its subclasses.
    for (size_t index = 0; index < items.size(); ++index) {
        const TRavelinExceptionFilter& filter = items[index];
        // The cheap field checks run before the class-ancestry lookup.
        if (filter.Active != 0 && TypeAllows(filter.ExceptionType, handledFlag) &&
            exception.InheritsFrom(filter.ExceptionClassName)) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

TFilterChoice FilterChoice(const TRavelinExceptionFilter& filter, TExceptionDialogType optionsDialogType) {
    TFilterChoice choice;
    choice.Action = AsTerminateOperation(filter.ActionType);
    choice.HandlerChoice = AsFilterHandlerType(filter.FilterHandlerType);
    // FilterDialogType: 0 none, 1 the options' type, 2 box, 3 message-style,
    // 4 detailed.
    switch (filter.FilterDialogType) {
    case 0: choice.DialogType = TExceptionDialogType::None; break;
    case 2: choice.DialogType = TExceptionDialogType::MessageBox; break;
    case 3: choice.DialogType = TExceptionDialogType::MessageStyle; break;
    case 4: choice.DialogType = TExceptionDialogType::Detailed; break;
    // Value 1 and any unknown value both fall back to the options' own dialog type.
    default: choice.DialogType = optionsDialogType; break;
    }
    choice.DialogMessage = filter.ExceptionMessage;
    return choice;
}

}  // namespace crashreport
