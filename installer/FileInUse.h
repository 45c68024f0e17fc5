#pragma once

#include "framework/CodePage.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace installer {

// Asked when an existing file of the installation cannot be replaced
// because another program holds it open (the product, still running, holds
// its own): true to try it again, false to give up.
using RetryFileInUse = std::function<bool(const std::wstring& file)>;

// A file stayed in use and the user gave up: the installation stops there.
// Nothing it fetched is damaged.
class FileStillInUse : public std::runtime_error {
public:
    explicit FileStillInUse(const std::wstring& file)
        : std::runtime_error("another program holds " + framework::WideToUtf8(file) + " open"), file_(file) {}
    const std::wstring& File() const { return file_; }

private:
    std::wstring file_;
};

}  // namespace installer
