#pragma once

// Makes this Wine prefix trust a test certificate while a test program runs:
// it goes into the machine's root store,
// HKLM\Software\Microsoft\SystemCertificates\Root\Certificates\<SHA-1 of the
// certificate> with the serialized certificate as "Blob", as a volatile key.
// Wine's crypt32 reads that store when a process first checks a
// certificate, so the trust must come before the program's first HTTPS
// request; a volatile key never outlives the Wine server, so a run that is
// killed leaves nothing behind.

#include <string>
#include <vector>

namespace testing_support {

// Trusts the DER certificate in `der`; returns its key name (the SHA-1 in
// upper-case hex), '' on failure.
std::wstring TrustRootCertificate(const std::string& der);
void ForgetRootCertificate(const std::wstring& keyName);

// Trusts every certificate (.cer, DER) of a folder for its lifetime.
class TrustedRoots {
public:
    explicit TrustedRoots(const std::wstring& folder);
    ~TrustedRoots();
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    // How many of the folder's certificates are trusted.
    size_t Count() const { return keys_.size(); }

private:
    std::vector<std::wstring> keys_;
};

}  // namespace testing_support
