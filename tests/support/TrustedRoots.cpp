/*
 * Trusts test certificates by writing each, serialized, as a volatile subkey named by its SHA-1
 * thumbprint under the machine's root certificate key, and deletes such subkeys again.
 * TrustedRoots does this for each .cer file of a folder and keeps the names it wrote, so its
 * destructor removes just those.
 */
#include "tests/support/TrustedRoots.h"

#include "tests/support/TestFiles.h"

#include <windows.h>
#include <wincrypt.h>

#include <cwchar>

namespace testing_support {
namespace {

constexpr wchar_t kRootCertificates[] = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates";

// The registry key name of a certificate: its SHA-1 hash in upper-case hex.
std::wstring Thumbprint(PCCERT_CONTEXT certificate) {
    BYTE hash[20];
    DWORD size = sizeof(hash);
    // An empty name makes TrustRootCertificate report failure.
    if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash, &size)) return {};
    std::wstring name;
    for (DWORD i = 0; i < size; ++i) {
        wchar_t digits[3];
        // Two hex digits per byte, so 20 bytes give a 40-character name; digits holds both and the
        // terminating null.
        std::swprintf(digits, 3, L"%02X", hash[i]);
        name += digits;
    }
    return name;
}

bool WriteRootEntry(const std::wstring& thumbprint, const std::vector<BYTE>& blob) {
    HKEY store = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRootCertificates, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &store,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    HKEY entry = nullptr;
    // The store key above is created non-volatile when missing; only the certificate's own entry
    // is volatile.
    const LONG created = RegCreateKeyExW(store, thumbprint.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                         nullptr, &entry, nullptr);
    RegCloseKey(store);
    if (created != ERROR_SUCCESS) return false;
    const LONG written =
        RegSetValueExW(entry, L"Blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    RegCloseKey(entry);
    return written == ERROR_SUCCESS;
}

}  // namespace

std::wstring TrustRootCertificate(const std::string& der) {
    PCCERT_CONTEXT certificate = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    if (!certificate) return {};
    std::wstring thumbprint = Thumbprint(certificate);
    DWORD size = 0;
    std::vector<BYTE> blob;
    // The first call, with no buffer, only asks for the size; a failure in either call leaves blob
    // empty, which counts as failure below.
    if (CertSerializeCertificateStoreElement(certificate, 0, nullptr, &size)) {
        blob.resize(size);
        if (!CertSerializeCertificateStoreElement(certificate, 0, blob.data(), &size)) blob.clear();
    }
    // Freed on every path past its creation, before the outcome is judged.
    CertFreeCertificateContext(certificate);
    if (thumbprint.empty() || blob.empty() || !WriteRootEntry(thumbprint, blob)) return {};
    return thumbprint;
}

void ForgetRootCertificate(const std::wstring& keyName) {
    // A key left behind goes with the Wine server in any case.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kRootCertificates) + L"\\" + keyName).c_str());
}

TrustedRoots::TrustedRoots(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.cer").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // A file that is no valid certificate or cannot be written gives an empty key and is
        // skipped, so Count() can be below the number of .cer files.
        const std::wstring key = TrustRootCertificate(ReadWholeFile(folder + L"\\" + found.cFileName));
        if (!key.empty()) keys_.push_back(key);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

TrustedRoots::~TrustedRoots() {
    for (const std::wstring& key : keys_) ForgetRootCertificate(key);
}

}  // namespace testing_support
