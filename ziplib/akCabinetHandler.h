#pragma once

#include "ziplib/akStreams32.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace ziplib {

// The file callbacks of the cabinet API (open, read, write, close, seek,
// delete). Each gives its error code through `error` and throws nothing: a
// read or write that fails moves 0 bytes, an open or seek that fails gives
// -1, and an unknown handle makes a call return -1.
class TCabinetFileHandler {
public:
    virtual ~TCabinetFileHandler() = default;

    // `flags`: 0x100 creates the file; else 2 read-write, 1 write-only, 0
    // read access; 0x400 denies sharing. The handle, or -1.
    virtual INT_PTR Open(const std::string& name, int flags, int mode, int& error) = 0;
    virtual UINT Read(INT_PTR handle, void* buffer, UINT count, int& error) = 0;
    virtual UINT Write(INT_PTR handle, const void* buffer, UINT count, int& error) = 0;
    virtual int Close(INT_PTR handle, int& error) = 0;
    virtual long Seek(INT_PTR handle, long distance, int origin, int& error) = 0;
    virtual int Delete(const std::string& name, int& error) = 0;
};

// The callbacks over TFileStream32 objects, kept by handle until closed.
class TStreamCabinetFileHandler : public TCabinetFileHandler {
public:
    INT_PTR Open(const std::string& name, int flags, int mode, int& error) override;
    UINT Read(INT_PTR handle, void* buffer, UINT count, int& error) override;
    UINT Write(INT_PTR handle, const void* buffer, UINT count, int& error) override;
    int Close(INT_PTR handle, int& error) override;
    long Seek(INT_PTR handle, long distance, int origin, int& error) override;
    int Delete(const std::string& name, int& error) override;

private:
    TFileStream32* Find(INT_PTR handle) const;

    std::vector<std::unique_ptr<TFileStream32>> streams_;
};

}  // namespace ziplib
