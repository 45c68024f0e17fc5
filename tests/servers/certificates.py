"""Certificates for the HTTPS servers of the tests: one self-signed
certificate per name, made afresh for each run, and the DER copies of those
the test programs are to trust."""

import os
import ssl
import subprocess

# The HTTPS recorders' certificates: (name, the name it is for, trusted).
CERTIFICATES = (("https", "127.0.0.1", True), ("https-untrusted", "reports.example", False),
                ("https-wrong-name", "reports.example", True))


def make_certificates(record):
    """{name: (certificate, key)} for CERTIFICATES, one key for all. Wine's
    WinINet refuses a certificate below a root whose revocation it cannot
    check (12057), and one signed by a test CA names no revocation list: so
    each certificate is its own root, and the trusted ones' DER copies are
    left for the test program to trust."""
    folder = os.path.join(record, "certificates")
    roots = os.path.join(record, "trusted-roots")
    os.makedirs(folder)
    os.makedirs(roots)
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "genrsa", "-out", key, "2048"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    made = {}
    for name, subject, trusted in CERTIFICATES:
        certificate = os.path.join(folder, name + ".pem")
        alternatives = f"DNS:{subject}" + (",IP:127.0.0.1" if subject == "127.0.0.1" else "")
        subprocess.run(["openssl", "req", "-x509", "-key", key, "-out", certificate, "-days", "2",
                        "-subj", f"/CN={subject}", "-addext", f"subjectAltName={alternatives}"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if trusted:
            with open(certificate, encoding="ascii") as pem, open(os.path.join(roots, name + ".cer"), "wb") as der:
                der.write(ssl.PEM_cert_to_DER_cert(pem.read()))
        made[name] = (certificate, key)
    return made
