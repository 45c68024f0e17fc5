#pragma once

#include "crashreport/core/ECoreOptionValues.h"
#include "framework/ByteReader.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crashreport {

class TRavelinModuleOptions;

// Values that the texts' "%NAME%" variables take before the environment's:
// those of the report being made ("_ExceptMsg", "_BugReport" ...).
using TTextVariables = std::vector<std::pair<std::string, std::string>>;

// The options' exception filters; every change sends the owner's change
// signal.
class TRavelinExceptionsFilters {
public:
    explicit TRavelinExceptionsFilters(TRavelinModuleOptions& owner) : owner_(owner) {}
    TRavelinExceptionsFilters(const TRavelinExceptionsFilters&) = delete;
    TRavelinExceptionsFilters& operator=(const TRavelinExceptionsFilters&) = delete;

    size_t Count() const { return items_.size(); }
    const TRavelinExceptionFilter& operator[](size_t index) const { return items_.at(index); }
    const std::vector<TRavelinExceptionFilter>& Items() const { return items_; }

    void Add(TRavelinExceptionFilter filter);
    void Delete(size_t index);
    void Clear();
    // The whole list replaced at once.
    void Replace(std::vector<TRavelinExceptionFilter> filters);

private:
    TRavelinModuleOptions& owner_;
    std::vector<TRavelinExceptionFilter> items_;
};

// Every setting of the crash reporter for one module, read while an exception
// is handled. Changes go through the setters, whose change signal stores the
// options where the module's other copies find them (StoreShared) when they
// belong to the module that holds this code.
class TRavelinModuleOptions {
public:
    using Values = TRavelinOptionValues;

    // `moduleName` is the module's file name, '' for the working object.
    explicit TRavelinModuleOptions(std::string moduleName);
    virtual ~TRavelinModuleOptions() = default;
    TRavelinModuleOptions(const TRavelinModuleOptions&) = delete;
    TRavelinModuleOptions& operator=(const TRavelinModuleOptions&) = delete;

    const Values& values() const { return values_; }
    const TRavelinExceptionsFilters& ExceptionsFilters() const { return filters_; }
    TRavelinExceptionsFilters& ExceptionsFilters() { return filters_; }
    const std::string& ModuleName() const { return moduleName_; }
    HMODULE ModuleHandle() const { return moduleHandle_; }
    bool Activate() const { return activate_; }
    int UpdateCount() const { return updateCount_; }

    virtual void SetActivate(bool value);
    virtual void SetFreezeActivate(bool value);

    void Set(std::string Values::*field, std::string value);
    void Set(uint8_t Values::*field, uint8_t value);
    void Set(uint16_t Values::*field, uint16_t value);
    // LogMaxReports stores 1 for 0.
    void Set(uint32_t Values::*field, uint32_t value);
    void Set(TReportFields Values::*field, const TReportFields& value);
    void Set(TEmailSendMode Values::*field, TEmailSendMode value);
    void Set(TWebSendMode Values::*field, TWebSendMode value);
    void SetText(uint8_t index, std::string value);
    void SetUserEmail(std::string value) { Set(&Values::SMTPFrom, std::move(value)); }
    void SetReproduceText(std::string value) { Set(&Values::ReproduceText, std::move(value)); }

    // Copies every setting of `source` except Activate, ModuleName and
    // ModuleHandle; the filter list is replaced, the text variables shared.
    void Assign(const TRavelinModuleOptions& source);
    // The working object takes the name of the module whose options are in
    // force, from which the log file is named. Its handle stays unset, so
    // that what a dialog changes in the working object is never stored as
    // that module's own options.
    void SetModuleName(std::string moduleName) { moduleName_ = std::move(moduleName); }
    void SetDefaultOptions();

    // The stream form of the options, appended to `stream`.
    void SaveToStream(std::string& stream) const;
    void SaveToFile(const std::string& fileName) const;
    // Reads an options stream of `formatVersion` (401 and later) from the
    // reader's position. A damaged or truncated stream throws
    // EOptionsStreamError and leaves the options unchanged.
    void LoadFromStream(framework::ByteReader& stream, uint16_t formatVersion = kRavelinDataVersion);
    void LoadFromFile(const std::string& fileName, uint16_t formatVersion = kRavelinDataVersion);

    // Writing into and reloading from the module's shared copy; nothing here.
    virtual void StoreShared() {}
    virtual void LoadShared() {}

    // Change signals are held while updates nest.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() { --updateCount_; }

    // Text `index` with its "%NAME%" variables expanded; '' past the last.
    std::string GetExpandedText(uint8_t index) const;
    // `text` with every "%NAME%" replaced by the text variable NAME, else by
    // the environment variable NAME.
    std::string ExpandText(std::string_view text) const;
    // The report's own values, so that a text never says what the
    // environment holds of another exception's report (a send in the
    // background outlives its handling). Set once per report; none by
    // default.
    void SetTextVariables(std::shared_ptr<const TTextVariables> variables) { textVariables_ = std::move(variables); }

    // Log file of `moduleName` (these options' module when empty): its name
    // with the extension ".rvl" placed by ResolveOutputPath, with "_" and the
    // computer name before the extension with log_options::kComputerInLogName.
    std::string GetLogFileName(const std::string& moduleName = {}) const;
    std::string ResolveOutputPath(const std::string& fileName) const;

protected:
    friend class TRavelinExceptionsFilters;
    // The change signal.
    void Changed();

private:
    // Takes `values` as a whole, keeping the rules of the setters.
    void ApplyValues(Values values);

    Values values_;
    TRavelinExceptionsFilters filters_{*this};
    std::string moduleName_;
    HMODULE moduleHandle_ = nullptr;
    std::shared_ptr<const TTextVariables> textVariables_;
    bool activate_ = true;
    int updateCount_ = 0;
};

}  // namespace crashreport
