// What Windows reads of the built installer, both builds, read by Windows'
// own routines where it has them: the version resource (as the shell's
// properties and the crash reports read it), the icon at every size, and the
// manifest, which the activation routines must accept and which must give
// the common controls of version 6.
#include "crashreport/manager/EFileVersion.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/CommonControls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <msxml2.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;
using Bstr = std::unique_ptr<OLECHAR, decltype(&SysFreeString)>;

// The deleter frees the string, so a temporary's get() stays valid only until the end of the full
// expression that uses it.
Bstr MakeBstr(const std::wstring& text) { return Bstr(SysAllocString(text.c_str()), &SysFreeString); }

// DOM3 from msxml3.dll, as the installer's XML component uses, through its
// interface with XPath queries (the toolchain's libraries define neither).
const CLSID kDomDocument30 = {0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
// Passed as the requested interface, so that CoCreateInstance's result can be stored as an
// IXMLDOMDocument2.
const IID kXmlDomDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Every test checks both builds, each under its own trace.
constexpr const char* kBuilds[] = {ALDENFOR_SETUP, ALDENFOR_SETUP_FAULTS};
// Kept ascending, because the sizes found are gathered in a std::set and compared in order.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The build's version text is UTF-8, and it is widened to compare with the resource's UTF-16
// strings.
std::wstring Version() { return framework::Utf8ToWide(ALDENFOR_VERSION_TEXT); }

// The program's resources, as data (no code of it runs).
struct ResourceFile {
    // Maps the file for its resources only, without running its entry point. On failure the module
    // is null, which each test asserts against.
    explicit ResourceFile(const std::wstring& path)
        : module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}

    // Returns a copy of the resource's bytes, or an empty string when the resource is missing or
    // cannot be locked. The size checks in the callers then fail.
    std::string Bytes(const wchar_t* name, const wchar_t* type) const {
        HRSRC found = FindResourceW(module.get(), name, type);
        if (!found) return {};
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module.get(), found)));
        return data ? std::string(data, SizeofResource(module.get(), found)) : std::string();
    }

    framework::UniqueModule module;
};

std::wstring StringValue(const std::vector<char>& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // The block name is language 0x0804 and code page 0x04b0, that is 1200, which is the
    // translation the version test expects.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return {};
    // The length can count the terminating null, so wcsnlen trims the value to its text.
    return std::wstring(value, wcsnlen(value, length));
}

TEST(ProgramResourcesTest, TheVersionResourceNamesTheProductAndItsVersion) {
    for (const char* build : kBuilds) {
        SCOPED_TRACE(build);
        const std::wstring path = testing_support::BuildFile(build);
        DWORD ignored = 0;
        // A size of 0 means no version resource, so the buffer stays empty and the next assertion
        // stops this build.
        std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
        ASSERT_FALSE(info.empty());
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root path "\" yields the fixed file information block.
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
        const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                     std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                                     std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
                                     std::to_wstring(LOWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(numbers, Version());
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

        struct Translation {
            WORD language;
            WORD codePage;
        }* translation = nullptr;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                   &length));
        // Exactly one language and code page pair, which is 4 bytes.
        ASSERT_EQ(length, sizeof(Translation));
        EXPECT_EQ(translation->language, 0x0804);  // Chinese (PRC)
        EXPECT_EQ(translation->codePage, 1200);    // Unicode

        EXPECT_EQ(StringValue(info, L"CompanyName"), L"Heskar");
        EXPECT_EQ(StringValue(info, L"FileDescription"), L"Aldenfor在线安装");
        EXPECT_EQ(StringValue(info, L"FileVersion"), Version());
        EXPECT_EQ(StringValue(info, L"ProductName"), L"Aldenfor");
        EXPECT_EQ(StringValue(info, L"ProductVersion"), Version());
        EXPECT_EQ(StringValue(info, L"LegalCopyright"), L"Heskar 软件 版权所有");

        // What the crash reports show as the program's version and name.
        const crashreport::TFileVersionText text = crashreport::GetFileVersionText(framework::WideToCp936(path));
        EXPECT_EQ(text.Version, ALDENFOR_VERSION_TEXT);
        EXPECT_EQ(text.Description, framework::WideToCp936(L"Aldenfor在线安装"));
    }
}

#pragma pack(push, 2)
// Packing to 2 keeps the resource layout: a 6-byte header, then 14-byte entries that end in a WORD
// resource id, with no padding before the DWORD.
struct GroupIconEntry {
    BYTE width;  // 0 for 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupIcon {
    WORD reserved;
    WORD type;  // 1: icons
    WORD count;
    GroupIconEntry entries[1];
};
#pragma pack(pop)

// Returning FALSE stops the enumeration after the first name. Integer ids are written as "#n".
BOOL CALLBACK TakeFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR first) {
    *reinterpret_cast<std::wstring*>(first) = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(LOWORD(name)) : name;
    return FALSE;
}

TEST(ProgramResourcesTest, TheIconHoldsEverySizeFrom16To256) {
    for (const char* build : kBuilds) {
        SCOPED_TRACE(build);
        const ResourceFile file(testing_support::BuildFile(build));
        ASSERT_TRUE(file.module);
        // The shell shows a program's first icon.
        std::wstring first;
        EnumResourceNamesW(file.module.get(), RT_GROUP_ICON, TakeFirstName, reinterpret_cast<LONG_PTR>(&first));
        EXPECT_EQ(first, L"MAINICON");

        std::string group = file.Bytes(L"MAINICON", RT_GROUP_ICON);
        // The 6-byte header must be there before count is read.
        ASSERT_GE(group.size(), offsetof(GroupIcon, entries));
        const auto* directory = reinterpret_cast<const GroupIcon*>(group.data());
        EXPECT_EQ(directory->type, 1);
        // The size must be exactly the header plus count entries of 14 bytes, which also makes
        // every entry read below lie inside the data.
        ASSERT_EQ(group.size(), offsetof(GroupIcon, entries) + directory->count * sizeof(GroupIconEntry));
        std::set<int> sizes;
        for (int i = 0; i < directory->count; ++i) {
            const GroupIconEntry& entry = directory->entries[i];
            // A BYTE cannot hold 256, so 0 stands for it.
            const int size = entry.width == 0 ? 256 : entry.width;
            SCOPED_TRACE(size);
            sizes.insert(size);
            EXPECT_EQ(entry.height, entry.width);
            EXPECT_EQ(entry.bitCount, 32);
            // Each entry's id names an RT_ICON resource whose size the entry records.
            const std::string image = file.Bytes(MAKEINTRESOURCEW(entry.id), RT_ICON);
            ASSERT_EQ(image.size(), entry.bytes);
            // Images of 64 pixels and larger are checked as PNG, and smaller ones as a bitmap
            // header with pixels.
            if (size >= 64) {
                // PNG: the signature, then the IHDR chunk's width and height.
                ASSERT_GT(image.size(), 24u);
                EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
                // Width and height sit big-endian at bytes 16 to 23, after the 8-byte signature,
                // the chunk length and the type. For 256 each reads 0, 0, 1, 0.
                const char side[8] = {0, 0, static_cast<char>(size >> 8), static_cast<char>(size & 0xFF),
                                      0, 0, static_cast<char>(size >> 8), static_cast<char>(size & 0xFF)};
                EXPECT_EQ(image.substr(16, 8), std::string(side, 8));
            } else {
                ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
                const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
                EXPECT_EQ(header->biWidth, size);
                EXPECT_EQ(header->biHeight, 2 * size);  // the colours and the mask
                EXPECT_EQ(header->biBitCount, 32);
                // The mask has one bit per pixel, and each row is padded to 32 bits. For size 48
                // that is (48 + 31) / 32 * 4 = 8 bytes, and for 16 the image is 40 + 1024 + 64 =
                // 1128 bytes.
                const size_t maskRow = (size + 31) / 32 * 4;
                EXPECT_EQ(image.size(), sizeof(BITMAPINFOHEADER) + size * size * 4 + size * maskRow);
            }
        }
        // The set must equal the list exactly: no size is missing and none is extra.
        EXPECT_THAT(sizes, ::testing::ElementsAreArray(kIconSizes));

        // Windows picks each size from the group and makes an icon of it.
        for (int size : kIconSizes) {
            SCOPED_TRACE(size);
            // TRUE asks for an icon. Windows returns the id of the entry that best fits the size,
            // and that image must then become an icon of that exact size.
            const int id = LookupIconIdFromDirectoryEx(reinterpret_cast<BYTE*>(group.data()), TRUE, size, size,
                                                       LR_DEFAULTCOLOR);
            std::string image = file.Bytes(MAKEINTRESOURCEW(id), RT_ICON);
            ASSERT_FALSE(image.empty());
            // 0x00030000 is the format version this routine requires.
            HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()),
                                                  static_cast<DWORD>(image.size()), TRUE, 0x00030000, size, size,
                                                  LR_DEFAULTCOLOR);
            ASSERT_NE(icon, nullptr);
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon, &info));
            BITMAP bitmap{};
            GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
            EXPECT_EQ(bitmap.bmWidth, size);
            EXPECT_EQ(bitmap.bmHeight, size);
            // GetIconInfo creates both bitmaps for the caller, who must delete them along with the
            // icon.
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
}

class ProgramManifestTest : public ::testing::Test {
protected:
    // MSXML is created through COM, so each test runs in a single-threaded apartment.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }

    // The manifest as a DOM that answers XPath queries with the manifest's
    // namespaces; null when it is no well-formed XML.
    static ComPtr<IXMLDOMDocument2> Parse(const std::string& manifest) {
        ComPtr<IXMLDOMDocument2> document;
        EXPECT_TRUE(SUCCEEDED(CoCreateInstance(kDomDocument30, nullptr, CLSCTX_INPROC_SERVER, kXmlDomDocument2,
                                               reinterpret_cast<void**>(document.GetAddressOf()))));
        if (!document) return nullptr;
        // Synchronous loading, so loadXML has finished before its result is read.
        document->put_async(VARIANT_FALSE);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        // Anything before the first '<', such as a byte-order mark, is skipped. The UTF-8 text is
        // widened because loadXML takes a string.
        document->loadXML(MakeBstr(framework::Utf8ToWide(manifest.substr(manifest.find('<')))).get(), &loaded);
        if (loaded != VARIANT_TRUE) return nullptr;
        // MSXML 3 queries with XSL Patterns by default, and the XPath paths below need XPath. The
        // prefixes a, v3, c and w in those paths map to the namespaces set next.
        Property(document.Get(), L"SelectionLanguage", L"XPath");
        Property(document.Get(), L"SelectionNamespaces",
                 L"xmlns:a='urn:schemas-microsoft-com:asm.v1' xmlns:v3='urn:schemas-microsoft-com:asm.v3' "
                 L"xmlns:c='urn:schemas-microsoft-com:compatibility.v1' "
                 L"xmlns:w='http://schemas.microsoft.com/SMI/2005/WindowsSettings'");
        return document;
    }

    // The texts of the nodes `path` selects.
    static std::vector<std::wstring> Select(IXMLDOMDocument2* document, const wchar_t* path) {
        std::vector<std::wstring> texts;
        ComPtr<IXMLDOMNodeList> nodes;
        if (FAILED(document->selectNodes(MakeBstr(path).get(), &nodes)) || !nodes) return texts;
        // nextNode gives S_FALSE and no node at the end. Reset drops each finished node before the
        // next fetch.
        for (ComPtr<IXMLDOMNode> node; nodes->nextNode(&node) == S_OK && node; node.Reset()) {
            BSTR text = nullptr;
            node->get_text(&text);
            // Frees the text at the end of this pass, after it has been copied into the vector.
            const Bstr owned(text, &SysFreeString);
            texts.push_back(text ? text : L"");
        }
        return texts;
    }

private:
    static void Property(IXMLDOMDocument2* document, const wchar_t* name, const wchar_t* value) {
        const Bstr text = MakeBstr(value);
        // The variant is not cleared, because text owns the string and frees it.
        VARIANT variant;
        VariantInit(&variant);
        variant.vt = VT_BSTR;
        variant.bstrVal = text.get();
        EXPECT_TRUE(SUCCEEDED(document->setProperty(MakeBstr(name).get(), variant)));
    }
};

TEST_F(ProgramManifestTest, TheManifestAsksForWhatTheInstallerNeeds) {
    using ::testing::ElementsAre;
    using ::testing::UnorderedElementsAre;
    for (const char* build : kBuilds) {
        SCOPED_TRACE(build);
        const ResourceFile file(testing_support::BuildFile(build));
        ASSERT_TRUE(file.module);
        // Resource 1 is the manifest that Windows applies to a program when it starts.
        const ComPtr<IXMLDOMDocument2> manifest = Parse(file.Bytes(MAKEINTRESOURCEW(1), RT_MANIFEST));
        ASSERT_NE(manifest, nullptr) << "no manifest, or no well-formed XML";
        // ElementsAre makes each query match exactly once, with that value.
        EXPECT_THAT(Select(manifest.Get(), L"/a:assembly/a:assemblyIdentity/@version"), ElementsAre(Version()));
        // asInvoker runs the installer with the caller's rights, without asking to elevate.
        EXPECT_THAT(Select(manifest.Get(), L"/a:assembly/v3:trustInfo/v3:security/v3:requestedPrivileges/"
                                           L"v3:requestedExecutionLevel/@level"),
                    ElementsAre(L"asInvoker"));
        EXPECT_THAT(Select(manifest.Get(), L"/a:assembly/a:dependency/a:dependentAssembly/a:assemblyIdentity"
                                           L"[@name='Microsoft.Windows.Common-Controls']/@version"),
                    ElementsAre(L"6.0.0.0"));
        // All four ids must appear, in any order, and no others.
        EXPECT_THAT(Select(manifest.Get(), L"/a:assembly/c:compatibility/c:application/c:supportedOS/@Id"),
                    UnorderedElementsAre(L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   // Windows 7
                                         L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   // 8
                                         L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   // 8.1
                                         L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));  // 10 and 11
        // false leaves the scaling of the window to Windows.
        EXPECT_THAT(Select(manifest.Get(), L"/a:assembly/v3:application/v3:windowsSettings/w:dpiAware"),
                    ElementsAre(L"false"));
    }
}

TEST_F(ProgramManifestTest, WindowsActivatesItWithTheCommonControls6) {
    for (const char* build : kBuilds) {
        SCOPED_TRACE(build);
        const std::wstring path = testing_support::BuildFile(build);
        ACTCTXW context{};
        context.cbSize = sizeof(context);
        // Takes the manifest from the program's resource 1 instead of from a separate file.
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = path.c_str();
        context.lpResourceName = MAKEINTRESOURCEW(1);
        HANDLE activation = CreateActCtxW(&context);
        ASSERT_NE(activation, INVALID_HANDLE_VALUE) << "Windows refuses the manifest: " << GetLastError();
        ULONG_PTR cookie = 0;
        EXPECT_TRUE(ActivateActCtx(activation, &cookie));
        // Loaded while the context is active, so the name binds to the version the manifest names
        // rather than to the system default.
        const framework::UniqueModule controls(LoadLibraryW(L"comctl32.dll"));
        EXPECT_TRUE(controls && testing_support::IsCommonControls6(controls.get()));
        // The context is deactivated with its cookie and then released, on every pass.
        DeactivateActCtx(0, cookie);
        ReleaseActCtx(activation);
    }
}

}  // namespace
