/*
 * Checks how exception filters are matched and turned into a handling choice. FindExceptionFilter
 * takes the options' filter list, the thrown object with its type and a handled flag, and returns
 * the index of the first active filter whose class name and exception type both allow the case, or
 * -1 when none does. FilterChoice maps one filter's stored byte fields to the dialog, handler and
 * action enums, given the options' own dialog type.
 */
#include "crashreport/handler/EExceptionFilters.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace crashreport {
namespace {

// Builds a filter that is active unless the third argument is 0; only the fields that matching
// reads are set.
TRavelinExceptionFilter Filter(std::string className, uint8_t exceptionType, uint8_t active = 1) {
    TRavelinExceptionFilter filter;
    filter.Active = active;
    filter.ExceptionClassName = std::move(className);
    filter.ExceptionType = exceptionType;
    return filter;
}

TEST(FindExceptionFilter, FirstActiveFilterThatAllowsTheCaseAndTheClassWins) {
    const std::runtime_error error("x");
    const TExceptionObjectRef exception{&error, &typeid(error)};
    struct Case {
        const char* name;
        std::vector<TRavelinExceptionFilter> filters;
        uint8_t handledFlag;
        int expected;
    };
    // A class name matches the object's own class or an ancestor, ignoring case. Type 0 allows
    // both cases, 1 only handled flag 1, 2 only flag 0, and 3 neither. So in the "unknown type"
    // case the second filter is found. The result is an index into the list, so 1 names the second
    // filter.
    const Case cases[] = {
        {"exact class", {Filter("std::runtime_error", 0)}, 0, 0},
        {"ancestor, other case", {Filter("STD::Exception", 0)}, 0, 0},
        {"other class", {Filter("std::logic_error", 0)}, 0, -1},
        {"only matching filter inactive", {Filter("std::runtime_error", 0, 0)}, 0, -1},
        {"inactive first, active second", {Filter("std::exception", 0, 0), Filter("std::runtime_error", 0)}, 0, 1},
        {"handled only, unhandled case", {Filter("std::exception", 1)}, 0, -1},
        {"handled only, handled case", {Filter("std::exception", 1)}, 1, 0},
        {"unhandled only, handled case", {Filter("std::exception", 2)}, 1, -1},
        {"unhandled only, unhandled case", {Filter("std::exception", 2)}, 0, 0},
        {"unknown type never matches", {Filter("std::exception", 3), Filter("std::exception", 0)}, 0, 1},
        {"empty list", {}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh options, and Replace swaps in that case's whole list, so no filter
        // carries over from an earlier case.
        TRavelinModuleOptions options("");
        options.ExceptionsFilters().Replace(c.filters);
        EXPECT_EQ(FindExceptionFilter(options.ExceptionsFilters(), exception, c.handledFlag), c.expected);
    }
}

TEST(FindExceptionFilter, AnObjectWithoutTypeMatchesNoClass) {
    TRavelinModuleOptions options("");
    options.ExceptionsFilters().Add(Filter("std::exception", 0));
    // An empty reference has no type to compare, so even the root class std::exception finds no
    // match.
    EXPECT_EQ(FindExceptionFilter(options.ExceptionsFilters(), TExceptionObjectRef{}, 0), -1);
}

TEST(FilterChoice, DialogOfTheFilterOrOfTheOptions) {
    // The filter's fields as the options store them.
    using enum TExceptionDialogType;
    // Values 0 to 3 pick their own dialog. 4 and 9 expect Detailed, which is also the options'
    // dialog passed below, so these values are checked only against that fallback.
    const std::pair<uint8_t, TExceptionDialogType> dialogs[] = {{0, None},         {1, Detailed}, {2, MessageBox},
                                                                {3, MessageStyle}, {4, Detailed}, {9, Detailed}};
    for (const auto& [filterDialog, expected] : dialogs) {
        SCOPED_TRACE(static_cast<int>(filterDialog));
        TRavelinExceptionFilter filter;
        filter.FilterDialogType = filterDialog;
        filter.FilterHandlerType = 1;
        filter.ActionType = 2;
        filter.ExceptionMessage = "Please restart";
        const TFilterChoice choice = FilterChoice(filter, Detailed);
        EXPECT_EQ(choice.DialogType, expected);
        EXPECT_EQ(choice.HandlerChoice, TFilterHandlerType::HandledWithoutReport);
        EXPECT_EQ(choice.Action, TTerminateOperation::Restart);
        EXPECT_EQ(choice.DialogMessage, "Please restart");
    }
}

}  // namespace
}  // namespace crashreport
