// The central handler's stages, each given a context built by hand: what a
// stage decides from it and leaves in it, without a dispatcher or a fault.
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExternalExceptions.h"
#include "crashreport/handler/EHandlerDelivery.h"
#include "crashreport/handler/EHandlerEffects.h"
#include "crashreport/handler/EHandlerEvents.h"
#include "crashreport/handler/EHandlerFacts.h"
#include "crashreport/handler/EHandlerOptionsStage.h"
#include "crashreport/handler/EHandlerOutputStage.h"
#include "crashreport/handler/EHandlerState.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace crashreport {
namespace {

using Values = TRavelinOptionValues;

// Maps a dialog type to the short label used both in the strings the dialog stub records and in
// failure messages; a value outside the four listed cases gives "?".
const char* DialogName(TExceptionDialogType type) {
    switch (type) {
    case TExceptionDialogType::None: return "none";
    case TExceptionDialogType::MessageBox: return "box";
    case TExceptionDialogType::MessageStyle: return "message-style";
    case TExceptionDialogType::Detailed: return "detailed";
    }
    return "?";
}

// Each test gets a context built from the request, services and snapshot, plus effects built from
// that context's Options. SaveLogFile is set to 0 on the context made here; a context remade later
// by MakeContext does not get that setting from this line.
class HandlerStagesTest : public ::testing::Test {
protected:
    HandlerStagesTest() {
        request.Exception = {&error, &typeid(error)};
        MakeContext();
        context->Options.Set(&Values::SaveLogFile, static_cast<uint8_t>(0));
    }

    // Effects are released before the context is replaced, because they are built from that
    // context's Options; they are then rebuilt from the new one. Tests change services or snapshot
    // first and call this afterwards, so the new context is built with those values in place.
    void MakeContext() {
        effects.reset();
        context = std::make_unique<THandlerContext>(request, services, snapshot);
        effects = std::make_unique<THandlerEffects>(context->Options);
    }

    // The error lives as long as the fixture, so the pointer to it in request.Exception stays
    // valid for every stage a test runs.
    const std::runtime_error error{"stage"};
    TExceptionHandlingRequest request;
    THandlerServices services;
    THandlerSnapshot snapshot;
    std::unique_ptr<THandlerContext> context;
    std::unique_ptr<THandlerEffects> effects;
};

// Trace of the four cases against the thrown std::runtime_error: a filter for std::logic_error, or
// an inactive one, leaves the report on with the MessageStyle dialog. A matching filter with
// handler type 1 marks the exception handled and turns the report off. The last case shows that a
// filter naming the base std::exception still applies to a runtime_error.
TEST_F(HandlerStagesTest, TheFiltersDecideTheDialogAndWhetherTheExceptionIsReported) {
    const struct {
        const char* name;
        bool active;
        const char* className;
        uint8_t handlerType;
        bool reported;
        bool handled;
        TExceptionDialogType dialogType;
    } cases[] = {
        {"no filter matches", true, "std::logic_error", 1, true, false, TExceptionDialogType::MessageStyle},
        {"an inactive filter", false, "std::runtime_error", 1, true, false, TExceptionDialogType::MessageStyle},
        {"handled without a report", true, "std::runtime_error", 1, false, true, TExceptionDialogType::Detailed},
        {"reported with the filter's dialog", true, "std::exception", 2, true, false, TExceptionDialogType::Detailed},
    };
    // The context is remade for each case so the filter list starts empty; Add would otherwise
    // stack the filters of earlier cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeContext();
        TRavelinExceptionFilter filter;
        filter.Active = c.active ? 1 : 0;
        filter.ExceptionClassName = c.className;
        filter.FilterDialogType = 4;
        filter.FilterHandlerType = c.handlerType;
        filter.ExceptionMessage = "From the filter";
        context->Options.ExceptionsFilters().Add(filter);
        // The filters are applied before DecideReporting, which then reads what they left in the
        // context.
        ApplyExceptionFilters(*context);
        EXPECT_EQ(DecideReporting(*context), c.reported);
        EXPECT_EQ(context->Handled, c.handled);
        EXPECT_EQ(context->DialogType, c.dialogType);
    }
}

// The stub turns MessageStyle into Detailed and anything else into None. The trace is therefore: a
// first call without repeat gives "message-style"; the second call has repeat and
// ShowDetailsRequested set, giving "detailed again details"; then None ends the loop.
TEST_F(HandlerStagesTest, TheMessageStyleDialogsSwitchOpensTheDetailedOneWithItsDetails) {
    std::vector<std::string> shown;
    services.showDialog = [&](TCrashDialogSession& session, bool repeat) {
        shown.push_back(std::string(DialogName(session.Values.DialogType)) + (repeat ? " again" : "") +
                        (session.Values.ShowDetailsRequested ? " details" : ""));
        // The message-style dialog's details link, then the detailed dialog
        // closed for good.
        session.Values.DialogType = session.Values.DialogType == TExceptionDialogType::MessageStyle
                                        ? TExceptionDialogType::Detailed
                                        : TExceptionDialogType::None;
    };
    context->Options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(TExceptionDialogType::MessageStyle));
    ShowReport(*context, *effects);
    EXPECT_EQ(shown, (std::vector<std::string>{"message-style", "detailed again details"}));
}

// The dialog stub closes every dialog at once, so the count shows only whether ShowReport asks for
// the steps afterwards. Only the Dialog output mode combined with the Detailed dialog asks, once.
TEST_F(HandlerStagesTest, TheStepsToReproduceAreAskedOnlyAfterADetailedDialogInDialogMode) {
    int asked = 0;
    services.showDialog = [](TCrashDialogSession& session, bool) {
        session.Values.DialogType = TExceptionDialogType::None;
    };
    services.showRequestDialog = [&](TCrashDialogSession&) { ++asked; };
    const struct {
        TOutputMode mode;
        TExceptionDialogType dialogType;
        int asked;
    } cases[] = {
        {TOutputMode::Dialog, TExceptionDialogType::Detailed, 1},
        {TOutputMode::Dialog, TExceptionDialogType::MessageStyle, 0},
        {TOutputMode::Console, TExceptionDialogType::Detailed, 0},
        {TOutputMode::WebPage, TExceptionDialogType::Detailed, 0},
    };
    for (const auto& c : cases) {
        asked = 0;
        // The output mode is set before MakeContext so that the rebuilt context is made with it.
        snapshot.OutputMode = c.mode;
        MakeContext();
        context->Options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(c.dialogType));
        ShowReport(*context, *effects);
        // The mode is printed as a number together with the dialog label to name the failing case.
        EXPECT_EQ(asked, c.asked) << static_cast<int>(c.mode) << " " << DialogName(c.dialogType);
    }
}

// The handlers are registered globally and reached through the events that DialogEventsOf builds.
// The button handler sets close, so CustomButtonClick returns true. The action handler vetoes
// action 8, and the expectation ties ForcedTerminationAction to that action.
TEST_F(HandlerStagesTest, TheDialogsEventsReachTheProgramsHandlersWithTheExceptionsRecord) {
    auto handlers = std::make_shared<TRavelinEventHandlers>();
    const void* seen = nullptr;
    handlers->CustomButtonClickNotify = [&](const TRavelinExceptionRecord& record, bool& close) {
        seen = record.ExceptionAddress;
        close = true;
    };
    handlers->ExceptionActionNotify = [](const TRavelinExceptionRecord&, uint32_t action, bool& execute) {
        if (action == 8) execute = false;
    };
    RegisterEventHandlers(handlers);
    // Any address works here: it is only compared by value and is never dereferenced.
    context->Record.ExceptionAddress = reinterpret_cast<const void*>(0x00401234);
    const TCrashDialogEvents events = DialogEventsOf(*context, *effects);
    EXPECT_TRUE(events.CustomButtonClick());
    EXPECT_EQ(seen, context->Record.ExceptionAddress);
    EXPECT_FALSE(events.ForcedTerminationAction(true)) << "a handler takes the termination back";
    // Unregistering is needed so these handlers do not reach later tests. A failed EXPECT does not
    // return early, so this line still runs.
    UnregisterEventHandlers(handlers);
}

TEST_F(HandlerStagesTest, ASendJobOwnsWhatItReadsAndIsDecoratedWithTheExceptionsTime) {
    context->Options.Set(&Values::WebSendMode, TWebSendMode::HTTP);
    // The fields are in SYSTEMTIME order (year, month, day of week, day, hour, minute, second,
    // milliseconds), so wSecond is 7, the value checked below.
    snapshot.ExceptionLocalTime = {2014, 3, 0, 7, 9, 8, 7, 0};
    context->Report.ReportText = "the report";
    context->Record.ExceptionObject = &error;
    context->Options.SetTextVariables(std::make_shared<const TTextVariables>(TTextVariables{{"_ExceptMsg", "stage."}}));
    // The two values differ only in bit 0x80. The expectation asks HasOption which of them is a
    // background send instead of assuming it.
    for (const uint16_t sendOptions : {uint16_t{0x51}, uint16_t{0xD1}}) {
        context->Options.Set(&Values::SendOptions, sendOptions);
        const TSendJob job = SendJobOf(*context);
        EXPECT_EQ(job.Report.ExceptionTime.wYear, 2014);
        EXPECT_EQ(job.Report.ExceptionTime.wSecond, 7);
        EXPECT_TRUE(job.Services.OpenProgress) << "the send shows its progress dialog";
        EXPECT_TRUE(job.Report.Events.ActionNotify && job.Report.Events.AttachedFilesRequest);
        const bool background = HasOption(sendOptions, send_options::kSendInBackground);
        // A foreground job points at the context's options. A background job holds an options
        // object of its own, yet that object still carries the web send mode and the text
        // variables.
        EXPECT_EQ(job.Report.Options == &context->Options, !background) << "a background send keeps its own options";
        EXPECT_EQ(job.Report.Options->values().WebSendMode, TWebSendMode::HTTP);
        EXPECT_EQ(job.Report.Options->ExpandText("%_ExceptMsg%"), "stage.") << "its texts say this report's values";
    }
}

TEST_F(HandlerStagesTest, TheReportsClassAndMessage) {
    // Reading this object's message dereferences null. The volatile qualifiers keep the read in
    // the built code.
    class EUnreadable : public std::exception {
    public:
        const char* what() const noexcept override {
            const char* volatile* volatile nowhere = nullptr;
            return *nowhere;
        }
    } unreadable;
    EXCEPTION_RECORD violation{};
    // For an access violation, the first information value 1 means a write and the second is the
    // address, which is why the expected text reads "Write of address 00000010."
    violation.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    violation.NumberParameters = 2;
    violation.ExceptionInformation[0] = 1;
    violation.ExceptionInformation[1] = 0x10;
    TExternalExceptionStorage storage;
    // The address of a function in this test program lies inside its own module, so the expected
    // module name is the executable's.
    const auto address = reinterpret_cast<uintptr_t>(&ExceptionMessageOf);
    EExternal* external = MakeExternalException(violation, reinterpret_cast<const void*>(address), storage);
    char module[MAX_PATH];
    // The string is built from the returned length, not from a terminator.
    std::string name(module, GetModuleFileNameA(nullptr, module, MAX_PATH));
    // Without a backslash, find_last_of gives npos and npos + 1 wraps to 0, so the whole name is
    // kept.
    name = name.substr(name.find_last_of('\\') + 1);
    char expectedViolation[160];
    std::snprintf(expectedViolation, sizeof expectedViolation,
                  "Access violation at address %08X in module '%s'. Write of address 00000010.",
                  static_cast<unsigned>(address), name.c_str());

    const struct {
        const char* name;
        TExceptionObjectRef exception;
        EXCEPTION_RECORD* record;
        std::string className;
        std::string message;
    } cases[] = {
        {"a std::exception", {&error, &typeid(error)}, nullptr, "std::runtime_error", "stage."},
        {"no object", {}, nullptr, "Unknown exception type", "Unknown error message."},
        {"an access violation", {external, &typeid(*external)}, &violation, "crashreport::EAccessViolation",
         expectedViolation},
    };
    // As the dispatcher hands them over: the message read while the raising
    // thread waits.
    const auto facts = std::make_unique<TThreadExceptionData>();
    // Copies the raise the way the dispatcher does. The handling request's record pointer points
    // at the copy rather than at the caller's record, and the shared copies stay alive through
    // described.Copies. A null record stays null.
    const auto describe = [&](TExceptionObjectRef exception, EXCEPTION_RECORD* record) {
        TDispatchRequest dispatched;
        dispatched.Exception = exception;
        dispatched.ExceptionRecordPtr = record;
        const std::shared_ptr<TRaiseCopies> copies = CopyRaiseForHandling(dispatched, *facts);
        TExceptionHandlingRequest described;
        described.Exception = exception;
        described.Params.ExceptionRecordPtr = record ? &copies->Facts.ExceptionRecord : nullptr;
        described.Copies = copies;
        return described;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TExceptionHandlingRequest described = describe(c.exception, c.record);
        EXPECT_EQ(ExceptionClassNameOf(described), c.className);
        EXPECT_EQ(ExceptionMessageOf(described, address), c.message);
    }
    // The message read faults. The result is checked only for its prefix: rfind at position 0
    // returns 0 only when the text begins with it.
    const TExceptionHandlingRequest faulting = describe({&unreadable, &typeid(unreadable)}, nullptr);
    EXPECT_EQ(ExceptionMessageOf(faulting, 0).rfind("The exception's message cannot be read", 0), 0u);
    // The exception was made with storage, so its lifetime is ended by an explicit destructor call
    // rather than delete.
    external->~EExternal();
}

// The count is taken relative to the first call, since it may already hold reports from earlier
// code. After calls at times 1, 2 and 3 with ErrorsNumber 2, only the latest two times, 2.0 and
// 3.0, are kept.
TEST(HandlerHistoryTest, CountsEveryReportAndKeepsTheLatestTimesTheRuleNeeds) {
    TRavelinOptionValues values;
    values.ErrorsRestartOperation = static_cast<uint8_t>(TTerminateOperation::Terminate);
    values.ErrorsNumber = 2;
    const uint32_t before = RecordReportedException(values, 1.0).ExceptionsCount;
    RecordReportedException(values, 2.0);
    const THandlerHistory history = RecordReportedException(values, 3.0);
    EXPECT_EQ(history.ExceptionsCount, before + 2);
    EXPECT_EQ(history.ErrorTimes, (std::vector<TDateTime>{2.0, 3.0}));
}

}  // namespace
}  // namespace crashreport
