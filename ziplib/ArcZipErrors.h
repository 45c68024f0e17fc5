#pragma once

#include <stdexcept>

// The zip component's exceptions; messages are English (ZipTexts.h).
namespace ziplib {

class EArcZipException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The directory cannot be read or rebuilt.
class EBadZipFile : public EArcZipException {
public:
    using EArcZipException::EArcZipException;
};

// No end-of-central-directory record: a part of a split set.
class EIncompleteZip : public EArcZipException {
public:
    using EArcZipException::EArcZipException;
};

class ENotAZipFile : public EArcZipException {
public:
    using EArcZipException::EArcZipException;
};

// An entry's data ends before its compressed size.
class EFatalUnzipError : public EArcZipException {
public:
    using EArcZipException::EArcZipException;
};

// A dialog or a disk prompt was cancelled.
class EUserCanceled : public EArcZipException {
public:
    using EArcZipException::EArcZipException;
};

// More output than the entry's uncompressed size.
class EBiggerThanUncompressed : public EArcZipException {
public:
    using EArcZipException::EArcZipException;
};

// The output file took fewer bytes than given.
class ECantWriteUCF : public EArcZipException {
public:
    using EArcZipException::EArcZipException;
};

// The entries to extract declare more bytes than the destination's volume
// has free.
class ENotEnoughDiskSpace : public EArcZipException {
public:
    using EArcZipException::EArcZipException;
};

class EZLibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Inflate returned an error code.
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

}  // namespace ziplib
