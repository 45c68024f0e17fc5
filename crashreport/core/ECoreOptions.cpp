/*
 * Holds one module's crash-reporter settings and exception filters, and saves, loads and expands
 * them. Every setter and filter change ends in Changed, which calls StoreShared only when no
 * update is open and the object belongs to the module running this code; Assign, SetDefaultOptions
 * and LoadFromStream bracket their steps in BeginUpdate and EndUpdate so the held signals become
 * one. Texts take the report's own variables before the environment's.
 */
#include "crashreport/core/ECoreOptions.h"

#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "framework/CodePage.h"
#include "framework/File.h"

#include <cstring>
#include <stdexcept>

namespace crashreport {
namespace {

// Letters A to Z match their lower case and every other byte must be equal; used to spot an ".rvl"
// extension.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

void TRavelinExceptionsFilters::Add(TRavelinExceptionFilter filter) {
    items_.push_back(std::move(filter));
    owner_.Changed();
}

void TRavelinExceptionsFilters::Delete(size_t index) {
    // A bad index throws before the list changes, so no signal is sent.
    if (index >= items_.size()) throw std::out_of_range("no exception filter " + std::to_string(index));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    owner_.Changed();
}

void TRavelinExceptionsFilters::Clear() {
    items_.clear();
    owner_.Changed();
}

void TRavelinExceptionsFilters::Replace(std::vector<TRavelinExceptionFilter> filters) {
    items_ = std::move(filters);
    owner_.Changed();
}

TRavelinModuleOptions::TRavelinModuleOptions(std::string moduleName) : moduleName_(std::move(moduleName)) {
    // A module that is not loaded, or the empty name, leaves the handle null, and Changed then
    // never stores these options.
    if (!moduleName_.empty()) moduleHandle_ = GetModuleHandleW(framework::Cp936ToWide(moduleName_).c_str());
    // This update holds every signal of SetDefaultOptions, and the count is then set to 0
    // directly, so construction never calls StoreShared.
    BeginUpdate();
    SetDefaultOptions();
    updateCount_ = 0;
}

void TRavelinModuleOptions::Changed() {
    if (updateCount_ > 0 || moduleHandle_ == nullptr || moduleHandle_ != ThisModule()) return;
    StoreShared();
}

void TRavelinModuleOptions::SetActivate(bool value) {
    activate_ = value;
    Changed();
}

void TRavelinModuleOptions::SetFreezeActivate(bool value) {
    values_.FreezeActivate = value;
    Changed();
}

void TRavelinModuleOptions::Set(std::string Values::*field, std::string value) {
    values_.*field = std::move(value);
    Changed();
}

void TRavelinModuleOptions::Set(uint8_t Values::*field, uint8_t value) {
    values_.*field = value;
    Changed();
}

void TRavelinModuleOptions::Set(uint16_t Values::*field, uint16_t value) {
    values_.*field = value;
    Changed();
}

void TRavelinModuleOptions::Set(uint32_t Values::*field, uint32_t value) {
    // Only LogMaxReports maps 0 to 1; Set(&Values::ErrorsNumber, 0) stores 0.
    values_.*field = field == &Values::LogMaxReports && value == 0 ? 1 : value;
    Changed();
}

void TRavelinModuleOptions::Set(TReportFields Values::*field, const TReportFields& value) {
    values_.*field = value;
    Changed();
}

void TRavelinModuleOptions::Set(TEmailSendMode Values::*field, TEmailSendMode value) {
    values_.*field = value;
    Changed();
}

void TRavelinModuleOptions::Set(TWebSendMode Values::*field, TWebSendMode value) {
    values_.*field = value;
    Changed();
}

void TRavelinModuleOptions::SetText(uint8_t index, std::string value) {
    if (index >= kTextCount) return;
    values_.Texts[index] = std::move(value);
    Changed();
}

void TRavelinModuleOptions::ApplyValues(Values values) {
    if (values.LogMaxReports == 0) values.LogMaxReports = 1;
    // FreezeActivate goes through the virtual setter so an override sees the change; until then
    // the old value stays in place.
    const bool freezeActivate = values.FreezeActivate;
    values.FreezeActivate = values_.FreezeActivate;
    values_ = std::move(values);
    SetFreezeActivate(freezeActivate);
}

void TRavelinModuleOptions::Assign(const TRavelinModuleOptions& source) {
    // Assigning an object to itself changes nothing and sends no signal.
    if (&source == this) return;
    BeginUpdate();
    filters_.Replace(source.filters_.Items());
    ApplyValues(source.values_);
    textVariables_ = source.textVariables_;
    // The signals of Replace and ApplyValues were held; the Changed below stands for them all.
    EndUpdate();
    Changed();
}

void TRavelinModuleOptions::SetDefaultOptions() {
    BeginUpdate();
    filters_.Clear();
    ApplyValues(Values());
    SetActivate(true);
    EndUpdate();
    Changed();
}

void TRavelinModuleOptions::SaveToStream(std::string& stream) const {
    WriteOptionsStream(values_, filters_.Items(), kRavelinDataVersion, stream);
}

void TRavelinModuleOptions::SaveToFile(const std::string& fileName) const {
    std::string stream;
    SaveToStream(stream);
    framework::File file = framework::File::Create(framework::Cp936ToWide(fileName));
    file.Write(stream.data(), stream.size());
}

void TRavelinModuleOptions::LoadFromStream(framework::ByteReader& stream, uint16_t formatVersion) {
    // Starting from a copy of the present values, whatever the read leaves untouched keeps its
    // value; values and filters are replaced only after a complete read.
    Values values = values_;
    std::vector<TRavelinExceptionFilter> filters;
    ReadOptionsStream(stream, formatVersion, values, filters);
    BeginUpdate();
    filters_.Replace(std::move(filters));
    ApplyValues(std::move(values));
    EndUpdate();
    Changed();
}

void TRavelinModuleOptions::LoadFromFile(const std::string& fileName, uint16_t formatVersion) {
    framework::File file = framework::File::OpenRead(framework::Cp936ToWide(fileName), FILE_SHARE_READ);
    const uint64_t size = file.Size();
    // The size is checked before a buffer for the whole file is allocated.
    if (size > kMaxOptionsStreamSize) {
        throw EOptionsStreamError("options file " + framework::Cp936ToUtf8(fileName) + " is too large");
    }
    std::string data(static_cast<size_t>(size), '\0');
    file.ReadExact(data.data(), data.size());
    framework::ByteReader reader(framework::AsBytes(data));
    LoadFromStream(reader, formatVersion);
}

std::string TRavelinModuleOptions::GetExpandedText(uint8_t index) const {
    return index < kTextCount ? ExpandText(values_.Texts[index]) : std::string();
}

std::string TRavelinModuleOptions::ExpandText(std::string_view text) const {
    if (!textVariables_) return ExpandEnvVars(text);
    // The first report variable whose name matches case-insensitively wins; a name none matches
    // falls back to the environment.
    return ExpandVariables(text, [this](const std::string& name) {
        // As the environment's names: without regard to case.
        for (const auto& [variable, value] : *textVariables_) {
            if (_stricmp(variable.c_str(), name.c_str()) == 0) return value;
        }
        return GetEnvVar(name);
    });
}

std::string TRavelinModuleOptions::GetLogFileName(const std::string& moduleName) const {
    // E.g. module "C:\App\prog.exe" with an empty OutputPath on Vista or later gives the data
    // folder's "prog.rvl"; with kComputerInLogName on computer "PC1" it becomes "prog_PC1.rvl".
    const std::string name = moduleName.empty() ? RemoveVsHost(moduleName_) : moduleName;
    std::string fileName = ResolveOutputPath(ChangeFileExt(name, ".rvl"));
    if (HasOption(values_.LogOptions, log_options::kComputerInLogName)) {
        const std::string extension = ExtractFileExt(fileName);
        fileName = ChangeFileExt(fileName, "") + "_" + GetComputerNameSafe() + extension;
    }
    return fileName;
}

std::string TRavelinModuleOptions::ResolveOutputPath(const std::string& fileName) const {
    const std::string& outputPath = values_.OutputPath;
    // An OutputPath ending in ".rvl" in any case is the whole log name and fileName is ignored;
    // otherwise it is a folder, e.g. "D:\Logs" gives "D:\Logs\prog.rvl".
    if (EqualsIgnoringCase(ExtractFileExt(outputPath), ".rvl")) return outputPath;
    std::string folder = outputPath;
    // An empty OutputPath means the data folder on Vista and later, otherwise the folder of
    // fileName itself.
    if (folder.empty()) folder = IsVistaOrLater() ? GetDataFolder() : ExtractFilePath(fileName);
    return IncludeTrailingBackslash(folder) + ExtractFileName(fileName);
}

}  // namespace crashreport
