/*
 * Tests TRavelinModuleOptions itself: its defaults, its setters, the change signal, Assign, text
 * expansion, log file names and the text form of the report field switches. CountingOptions
 * replaces StoreShared with a counter. Options named after this test's own module send a signal on
 * each change, options with an empty module name send none, and changes made between BeginUpdate
 * and EndUpdate send none either. Some tests set process environment variables and clear them at
 * the end, because GetExpandedText falls back to the environment.
 */
#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreSystem.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

namespace crashreport {
namespace {

using V = TRavelinOptionValues;

// Options of the module that holds this code, so that their changes reach
// StoreShared, which counts them.
class CountingOptions : public TRavelinModuleOptions {
public:
    // The name is a module path; with the file name of this test's own module, ModuleHandle is not
    // null.
    explicit CountingOptions(std::string moduleName) : TRavelinModuleOptions(std::move(moduleName)) {}
    // Replaces the store with a counter, so each signal can be counted.
    void StoreShared() override { ++stores; }
    int stores = 0;
};

// The file name of the module holding this code, converted to code page 936 as the constructor
// takes it.
std::string ThisModuleName() { return framework::WideToCp936(framework::ModuleFileName()); }

// Every field is set away from zero, so comparing filter lists covers all of them.
TRavelinExceptionFilter Filter(const char* className) {
    TRavelinExceptionFilter filter;
    filter.Active = 1;
    filter.ExceptionClassName = className;
    filter.ExceptionMessage = "message";
    filter.ExceptionType = 2;
    filter.FilterDialogType = 4;
    filter.FilterHandlerType = 2;
    filter.ActionType = 1;
    return filter;
}

TEST(OptionsDefaultsTest, AreThoseOfAFreshObject) {
    const TRavelinModuleOptions options("");
    const V& v = options.values();
    const struct {
        const char* field;
        uint32_t value;
        uint32_t expected;
    } numbers[] = {
        {"SMTPPort", v.SMTPPort, 25},
        {"WebProxyPort", v.WebProxyPort, 8080},
        {"GeneralFlags", v.GeneralFlags, 1},
        {"TerminateOperation", v.TerminateOperation, 2},
        {"FreezeActivate", v.FreezeActivate, 0},
        {"FreezeTimeout", v.FreezeTimeout, 60},
        {"ExceptionDialogType", v.ExceptionDialogType, 2},
        {"AuxSwitch", v.AuxSwitch, 0},
        {"UseExceptionFilters", v.UseExceptionFilters, 1},
        {"AttachOption", v.AttachOption, 0},
        {"SaveLogFile", v.SaveLogFile, 1},
        {"LogOptions", v.LogOptions, 0x30},
        {"SendOptions", v.SendOptions, 0x51},
        {"DialogStartPage", v.DialogStartPage, 0},
        {"LogMaxReports", v.LogMaxReports, 32},
        {"KillButtonThreshold", v.KillButtonThreshold, 3},
        {"EmailSendMode", static_cast<uint32_t>(v.EmailSendMode), 0},
        {"WebSendMode", static_cast<uint32_t>(v.WebSendMode), 0},
        {"DialogOptions", v.DialogOptions, 0x18F},
        {"AutoCloseSeconds", v.AutoCloseSeconds, 0},
        {"ErrorsRestartOperation", v.ErrorsRestartOperation, 2},
        {"ErrorsNumber", v.ErrorsNumber, 10},
        {"ErrorsMinutes", v.ErrorsMinutes, 1},
        {"CallStackOptions", v.CallStackOptions, 15},
        {"HandlingOptions", v.HandlingOptions, 0x58},
        {"AuxByte", v.AuxByte, 30},
        {"TrackerPort", v.TrackerPort, 0},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.field);
        EXPECT_EQ(n.value, n.expected);
    }
    const std::string* emptyTexts[] = {
        &v.SMTPHost, &v.SMTPUserID, &v.SMTPPassword, &v.WebProxyURL, &v.WebProxyUserID, &v.WebProxyPassword,
        &v.TrackerField1, &v.TrackerField7, &v.Reserved1, &v.Reserved3, &v.OutputPath, &v.EmailAddresses,
        &v.EmailSubject, &v.EmailMessage, &v.AttachedFiles, &v.SupportPageURL, &v.TrackerURL,
        &v.TrackerPassword, &v.TrackerUserID, &v.ReproduceText};
    for (const std::string* text : emptyTexts) EXPECT_EQ(*text, "");
    EXPECT_EQ(v.SMTPFrom, "user@example.com");
    EXPECT_EQ(v.LanguageName, "English");
    // 48 switches, all on: six bytes of eight bits.
    EXPECT_EQ(ReportFieldsToText(v.ReportFields), std::string(48, '1'));
    for (int i = 0; i < kTextCount; ++i) EXPECT_EQ(v.Texts[i], DefaultText(i));
    EXPECT_EQ(v.HTMLTemplate,
              "<html>\r\n  <head>\r\n  </head>\r\n  <body TopMargin=10 LeftMargin=10>\r\n"
              "    <table width=\"100%\" border=\"0\">\r\n      <tr>\r\n        <td nowrap>\r\n"
              "          <font face=\"Lucida Console, Courier\" size=\"2\">\r\n            <%HTML_TAG%>\r\n"
              "          </font>\r\n        </td>\r\n      </tr>\r\n    </table>\r\n  </body>\r\n</html>");
    // A fresh object is active, has no filters and is outside any update; with an empty module
    // name it has no module handle.
    EXPECT_TRUE(options.Activate());
    EXPECT_EQ(options.ExceptionsFilters().Count(), 0u);
    EXPECT_EQ(options.UpdateCount(), 0);
    EXPECT_EQ(options.ModuleHandle(), nullptr);
}

TEST(OptionsSettersTest, LogMaxReportsOfZeroStoresOne) {
    TRavelinModuleOptions options("");
    // Zero is raised to one, while ErrorsNumber below shows that other fields keep a zero.
    options.Set(&V::LogMaxReports, 0);
    EXPECT_EQ(options.values().LogMaxReports, 1u);
    options.Set(&V::LogMaxReports, 5);
    EXPECT_EQ(options.values().LogMaxReports, 5u);
    options.Set(&V::ErrorsNumber, 0);
    EXPECT_EQ(options.values().ErrorsNumber, 0u);
}

TEST(OptionsChangeSignalTest, ReachesStoreSharedOnlyForThisModuleOutsideUpdates) {
    CountingOptions own(ThisModuleName());
    ASSERT_NE(own.ModuleHandle(), nullptr);
    EXPECT_EQ(own.stores, 0);  // the defaults of the constructor send nothing

    // Each kind of change must send exactly one signal.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"Set", [&] { own.Set(&V::SMTPHost, "mail"); }},
        {"SetText", [&] { own.SetText(txDialogCaption, "Fehler"); }},
        {"SetUserEmail", [&] { own.SetUserEmail("me@example.com"); }},
        {"SetActivate", [&] { own.SetActivate(false); }},
        {"SetFreezeActivate", [&] { own.SetFreezeActivate(true); }},
        {"filter added", [&] { own.ExceptionsFilters().Add(Filter("EAbort")); }},
        {"filter deleted", [&] { own.ExceptionsFilters().Delete(0); }},
        {"filters cleared", [&] { own.ExceptionsFilters().Clear(); }},
        {"SetDefaultOptions", [&] { own.SetDefaultOptions(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const int before = own.stores;
        change();
        EXPECT_EQ(own.stores, before + 1);
    }

    // Changes inside an update send nothing, and EndUpdate adds no signal either.
    own.BeginUpdate();
    own.Set(&V::SMTPHost, "held");
    own.EndUpdate();
    EXPECT_EQ(own.stores, static_cast<int>(changes.size()));

    // With no module name the same kinds of change send no signal.
    CountingOptions working("");
    working.Set(&V::SMTPHost, "mail");
    working.SetDefaultOptions();
    EXPECT_EQ(working.stores, 0);
}

TEST(OptionsAssignTest, CopiesEverySettingButTheModuleAndActivate) {
    // The source is named after another module, to show that the target keeps its own module name.
    TRavelinModuleOptions source("kernel32.dll");
    source.Set(&V::SMTPHost, "smtp.example.com");
    source.Set(&V::Reserved2, "reserved");
    source.Set(&V::LogOptions, 0x3B);
    source.Set(&V::ReportFields, TReportFields{1, 2, 3, 4, 5, 6});
    source.SetText(txAntiFreeze, "Eingefroren");
    source.SetReproduceText("click twice");
    source.SetFreezeActivate(true);
    // Turned off here to show that Assign does not copy Activate.
    source.SetActivate(false);
    source.ExceptionsFilters().Add(Filter("EAbort"));
    source.ExceptionsFilters().Add(Filter("EConvertError"));

    CountingOptions target(ThisModuleName());
    // Two rounds show that a repeated Assign replaces the filters instead of appending to them.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        target.Assign(source);
        EXPECT_EQ(target.values(), source.values());
        EXPECT_EQ(target.ExceptionsFilters().Items(), source.ExceptionsFilters().Items());
    }
    EXPECT_TRUE(target.Activate());
    EXPECT_EQ(target.ModuleName(), ThisModuleName());
    EXPECT_EQ(target.UpdateCount(), 0);
    EXPECT_EQ(target.stores, 2);  // one signal per Assign

    // Assigning an object to itself sends no signal.
    target.Assign(target);
    EXPECT_EQ(target.stores, 2);
}

TEST(OptionsTextsTest, ExpandsVariablesOfTheText) {
    TRavelinModuleOptions options("");
    SetEnvironmentVariableW(L"_ExceptMsg", L"Division by zero");
    // _LineBreak is not set in the environment, so it expands to nothing.
    options.SetText(txDialogErrorMessage, "Error: %_ExceptMsg%%_LineBreak%");
    EXPECT_EQ(options.GetExpandedText(txDialogErrorMessage), "Error: Division by zero");
    // A text that was never set expands its default.
    EXPECT_EQ(options.GetExpandedText(txDialogCaption), "Error occurred");
    // An index past the texts gives an empty string.
    EXPECT_EQ(options.GetExpandedText(200), "");
    options.SetText(txExceptionID, "Kennung");
    // Setting one text leaves the text at txUserID as it was.
    EXPECT_EQ(options.values().Texts[txUserID], "ID");
    SetEnvironmentVariableW(L"_ExceptMsg", nullptr);
}

TEST(OptionsTextsTest, TheReportsOwnValuesComeBeforeTheEnvironment) {
    // The environment holds what the latest report set there; a copy of the
    // options made for an earlier report (a send in the background) keeps
    // that report's values.
    SetEnvironmentVariableW(L"_ExceptMsg", L"the next exception");
    SetEnvironmentVariableW(L"ALDENFOR_OTHER", L"from the environment");
    TRavelinModuleOptions options("");
    // Variable names match without regard to case, and an unknown name expands to an empty string.
    options.SetText(txDialogErrorMessage, "[%_ExceptMsg%][%_EXCEPTMSG%][%ALDENFOR_OTHER%][%_Missing%]");
    EXPECT_EQ(options.GetExpandedText(txDialogErrorMessage),
              "[the next exception][the next exception][from the environment][]")
        << "without values of its own the environment's";
    // The options' own variables override the environment for those names only; other names still
    // come from the environment.
    options.SetTextVariables(std::make_shared<const TTextVariables>(TTextVariables{{"_ExceptMsg", "Division by zero"}}));
    TRavelinModuleOptions kept("");
    // Assign copies the text variables as well, so the copy expands the same way.
    kept.Assign(options);
    for (const TRavelinModuleOptions* copy : {&options, &kept}) {
        EXPECT_EQ(copy->GetExpandedText(txDialogErrorMessage),
                  "[Division by zero][Division by zero][from the environment][]");
        EXPECT_EQ(copy->ExpandText("%_ExceptMsg%"), "Division by zero");
    }
    SetEnvironmentVariableW(L"_ExceptMsg", nullptr);
    SetEnvironmentVariableW(L"ALDENFOR_OTHER", nullptr);
}

TEST(OptionsLogFileTest, ResolvesTheLogFileName) {
    // The .vshost part of the executable name is dropped, so App.vshost.exe gives App.rvl.
    TRavelinModuleOptions options("C:\\Program Files\\App\\App.vshost.exe");
    const std::string computer = GetComputerNameSafe();
    const struct {
        const char* outputPath;
        uint8_t logOptions;
        const char* moduleName;
        std::string expected;
    } cases[] = {
        {"", 0, "", GetDataFolder() + "\\App.rvl"},
        {"D:\\Logs", 0, "", "D:\\Logs\\App.rvl"},
        {"D:\\Logs\\", 0, "C:\\x\\Other.dll", "D:\\Logs\\Other.rvl"},
        {"D:\\Logs\\Mine.RVL", 0, "C:\\x\\Other.dll", "D:\\Logs\\Mine.RVL"},
        {"D:\\Logs\\Mine.rvl.txt", 0, "", "D:\\Logs\\Mine.rvl.txt\\App.rvl"},
        {"D:\\Logs", 0x08, "", "D:\\Logs\\App_" + computer + ".rvl"},
        {"D:\\Logs\\Mine.rvl", 0x08, "", "D:\\Logs\\Mine_" + computer + ".rvl"},
    };
    // An OutputPath ending in .rvl, in any case, is taken as the file and anything else as a
    // folder; an empty module name falls back to the options' own module. Log option bit 0x08
    // inserts an underscore and the computer name before the extension, so D:\Logs\Mine.rvl
    // becomes Mine_ plus the computer name plus .rvl.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputPath);
        options.Set(&V::OutputPath, c.outputPath);
        options.Set(&V::LogOptions, c.logOptions);
        EXPECT_EQ(options.GetLogFileName(c.moduleName), c.expected);
    }
}

TEST(ReportFieldsTest, TextHoldsOneCharacterPerField) {
    const TReportFields fields = {0x01, 0x80, 0x00, 0xFF, 0x00, 0x80};
    const std::string text = ReportFieldsToText(fields);
    // Bit 0 of each byte comes first: 0x01 gives '1' followed by seven '0', and 0x80 gives seven
    // '0' followed by '1'.
    EXPECT_EQ(text, "100000000000000100000000111111110000000000000001");
    EXPECT_EQ(TextToReportFields(text), fields);
    // A short text sets only the bits it covers and leaves the rest clear; "01" sets bit 1, which
    // gives 0x02.
    EXPECT_EQ(TextToReportFields("01"), (TReportFields{0x02, 0, 0, 0, 0, 0}));
    // Characters past the 48th are ignored.
    EXPECT_EQ(TextToReportFields(std::string(60, '1')), (TReportFields{255, 255, 255, 255, 255, 255}));
}

}  // namespace
}  // namespace crashreport
