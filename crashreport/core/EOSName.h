#pragma once

#include <cstdint>
#include <string>

// The name of a Windows version as the reports show it, from the numbers the
// system gives; a pure function so that every version can be tested.
namespace crashreport {

struct TOSVersion {
    enum class Platform : uint8_t { Win9x, NT };
    Platform platform = Platform::NT;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    std::string servicePack;  // the system's service-pack text ("B", "A", "Service Pack 3")
    bool server = false;      // a server product (not a workstation)
    bool is64Bit = false;     // a 64-bit system running this 32-bit program
};

// "Microsoft Windows " + the version's name, e.g. "Microsoft Windows 98 SE",
// "Microsoft Windows 7", "Microsoft Windows Server 2019", "Microsoft Windows
// 11", with " (64 bit)" on a 64-bit NT system. Version 5.2 names "XP" on a
// 64-bit system and "2003" otherwise. Windows 11 and the servers from 2016 on
// report 10.0 and differ only in their build number. An NT version newer than
// these is named by its numbers ("NT 11.0").
std::string GetOSName(const TOSVersion& version);

// The build number as text; the 9x platform keeps the version in the high
// word, so only the low word counts there.
std::string GetOSBuild(const TOSVersion& version);

}  // namespace crashreport
