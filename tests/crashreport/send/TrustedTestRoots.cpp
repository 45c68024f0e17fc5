// Makes this test program's Wine prefix trust the certificates the HTTPS
// recorders of this run carry (tests/servers/web_peers.py leaves their DER
// copies in <record>\trusted-roots): each goes into the machine's root
// store, HKLM\Software\Microsoft\SystemCertificates\Root\Certificates\<SHA-1
// of the certificate> with the serialized certificate as "Blob", as a
// volatile key, before the first HTTPS request of the program. Wine's crypt32
// reads that store when a process first checks a certificate; the key is
// deleted when the tests end, and a volatile key never outlives the Wine
// server, so a run that is killed leaves nothing behind either.
#include "tests/crashreport/send/SendPeers.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

namespace crashreport::testing {
namespace {

constexpr wchar_t kRootCertificates[] = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates";

// The registry key name of a certificate: its SHA-1 hash in upper-case hex.
std::wstring Thumbprint(PCCERT_CONTEXT certificate) {
    BYTE hash[20];
    DWORD size = sizeof(hash);
    if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash, &size)) return {};
    std::wstring name;
    for (DWORD i = 0; i < size; ++i) {
        wchar_t digits[3];
        swprintf(digits, 3, L"%02X", hash[i]);
        name += digits;
    }
    return name;
}

class TrustedTestRoots : public ::testing::Environment {
public:
    void SetUp() override {
        for (const std::wstring& file : RecordFiles(L"trusted-roots")) {
            const std::string der = ReadRecord(L"trusted-roots\\" + file);
            PCCERT_CONTEXT certificate = CertCreateCertificateContext(
                X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
            ASSERT_NE(certificate, nullptr) << "not a certificate: trusted-roots\\" << file;
            Trust(certificate);
            CertFreeCertificateContext(certificate);
        }
    }

    void TearDown() override {
        for (const std::wstring& key : added_) {
            // A key left behind goes with the Wine server in any case.
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kRootCertificates) + L"\\" + key).c_str());
        }
    }

private:
    void Trust(PCCERT_CONTEXT certificate) {
        DWORD size = 0;
        ASSERT_TRUE(CertSerializeCertificateStoreElement(certificate, 0, nullptr, &size));
        std::vector<BYTE> blob(size);
        ASSERT_TRUE(CertSerializeCertificateStoreElement(certificate, 0, blob.data(), &size));
        const std::wstring thumbprint = Thumbprint(certificate);
        ASSERT_FALSE(thumbprint.empty());
        HKEY store = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRootCertificates, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &store, nullptr),
                  ERROR_SUCCESS);
        HKEY entry = nullptr;
        const LONG created = RegCreateKeyExW(store, thumbprint.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &entry, nullptr);
        RegCloseKey(store);
        ASSERT_EQ(created, ERROR_SUCCESS);
        const LONG written = RegSetValueExW(entry, L"Blob", 0, REG_BINARY, blob.data(), size);
        RegCloseKey(entry);
        ASSERT_EQ(written, ERROR_SUCCESS);
        added_.push_back(thumbprint);
    }

    std::vector<std::wstring> added_;
};

[[maybe_unused]] ::testing::Environment* const kTrustedTestRoots =
    ::testing::AddGlobalTestEnvironment(new TrustedTestRoots);

}  // namespace
}  // namespace crashreport::testing
