#pragma once

#include "framework/ByteReader.h"

#include <cstdint>
#include <memory>

namespace crashreport {

// TD32 symbol record types.
enum : uint16_t {
    kSymbolConstant = 0x0003,
    kSymbolUdt = 0x0004,
    kSymbolObjName = 0x0009,
    kSymbolLocalData = 0x0201,
    kSymbolGlobalData = 0x0202,
    kSymbolPublic = 0x0203,
    kSymbolLocalProc = 0x0204,
    kSymbolGlobalProc = 0x0205,
    kSymbolWith = 0x0208,
    kSymbolLabel = 0x0209,
    kSymbolVftPath = 0x020B,
};

// One TD32 symbol record, made from the record's body (the bytes after its
// length and type). The layouts are the linker's; names are indexes into the
// names subsection (1-based, 0 for none). A body shorter than its layout
// leaves `body` failed.
class TRVSymbolInfo {
public:
    explicit TRVSymbolInfo(uint16_t symbolType) : SymbolType(symbolType) {}
    virtual ~TRVSymbolInfo() = default;

    const uint16_t SymbolType;
    uint32_t NameIndex = 0;
};

// Parent, end, next (u32 each), size, debug start and end, offset (u32
// each), segment, flags (u16 each), type, name (u32 each).
class TRVProcSymbolInfo : public TRVSymbolInfo {
public:
    TRVProcSymbolInfo(uint16_t symbolType, framework::ByteReader& body);
    uint32_t Offset = 0;
    uint16_t Segment = 0;
    uint32_t Size = 0;
};

class TRVLocalProcSymbolInfo : public TRVProcSymbolInfo {
public:
    explicit TRVLocalProcSymbolInfo(framework::ByteReader& body) : TRVProcSymbolInfo(kSymbolLocalProc, body) {}
};

class TRVGlobalProcSymbolInfo : public TRVProcSymbolInfo {
public:
    explicit TRVGlobalProcSymbolInfo(framework::ByteReader& body) : TRVProcSymbolInfo(kSymbolGlobalProc, body) {}
};

// Signature, name (u32 each): the object file the symbols come from.
class TRVObjNameSymbolInfo : public TRVSymbolInfo {
public:
    explicit TRVObjNameSymbolInfo(framework::ByteReader& body);
};

// Offset (u32), segment, flags (u16 each), type, name (u32 each).
class TRVDataSymbolInfo : public TRVSymbolInfo {
public:
    TRVDataSymbolInfo(uint16_t symbolType, framework::ByteReader& body);
    uint32_t Offset = 0;
    uint16_t Segment = 0;
};

class TRVLDataSymbolInfo : public TRVDataSymbolInfo {
public:
    explicit TRVLDataSymbolInfo(framework::ByteReader& body) : TRVDataSymbolInfo(kSymbolLocalData, body) {}
};

class TRVGDataSymbolInfo : public TRVDataSymbolInfo {
public:
    explicit TRVGDataSymbolInfo(framework::ByteReader& body) : TRVDataSymbolInfo(kSymbolGlobalData, body) {}
};

class TRVPublicSymbolInfo : public TRVDataSymbolInfo {
public:
    explicit TRVPublicSymbolInfo(framework::ByteReader& body) : TRVDataSymbolInfo(kSymbolPublic, body) {}
};

// Parent, end, size, offset (u32 each), segment, flags (u16 each), name (u32).
class TRVWithSymbolInfo : public TRVSymbolInfo {
public:
    explicit TRVWithSymbolInfo(framework::ByteReader& body);
    uint32_t Offset = 0;
    uint32_t Size = 0;
};

// Offset (u32), segment, flags (u16 each), name (u32).
class TRVLabelSymbolInfo : public TRVSymbolInfo {
public:
    explicit TRVLabelSymbolInfo(framework::ByteReader& body);
    uint32_t Offset = 0;
    uint16_t Segment = 0;
};

// Type, name (u32 each), then the value.
class TRVConstantSymbolInfo : public TRVSymbolInfo {
public:
    explicit TRVConstantSymbolInfo(framework::ByteReader& body);
};

// Type (u32), properties (u16), name (u32).
class TRVUdtSymbolInfo : public TRVSymbolInfo {
public:
    explicit TRVUdtSymbolInfo(framework::ByteReader& body);
};

// Offset (u32), segment, flags (u16 each), root type, path type (u32 each).
class TRVVftPathSymbolInfo : public TRVSymbolInfo {
public:
    explicit TRVVftPathSymbolInfo(framework::ByteReader& body);
    uint32_t Offset = 0;
};

// The symbol object for a record of type `symbolType`; nullptr for a type
// without one.
std::unique_ptr<TRVSymbolInfo> CreateSymbolInfo(uint16_t symbolType, framework::ByteReader& body);

}  // namespace crashreport
