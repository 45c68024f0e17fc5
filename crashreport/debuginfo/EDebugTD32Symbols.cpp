/*
 * Builds typed symbol objects from the bodies of TD32 symbol records. CreateSymbolInfo picks a
 * class by record type, and that class's constructor reads the body from the shared reader in
 * layout order. The constructors keep only the name index and, where present, the offset, segment
 * and size; every other field is skipped, so the reader still advances past it. A type with no
 * class gives nullptr and leaves the reader unread. Bytes after the last field a layout reads,
 * such as a constant's value, are left for the caller.
 */
#include "crashreport/debuginfo/EDebugTD32Symbols.h"

namespace crashreport {

TRVProcSymbolInfo::TRVProcSymbolInfo(uint16_t symbolType, framework::ByteReader& body) : TRVSymbolInfo(symbolType) {
    // The reader only moves forward, so each skip must cover exactly the bytes before the next
    // field kept. Here that is three u32 links before Size.
    body.skip(3 * 4);  // parent, end, next
    Size = body.u32();
    body.skip(2 * 4);  // debug start, debug end
    Offset = body.u32();
    Segment = body.u16();
    body.skip(2);  // flags
    // The type index is skipped, so a procedure keeps only its place, size and name.
    body.skip(4);  // type
    NameIndex = body.u32();
}

TRVObjNameSymbolInfo::TRVObjNameSymbolInfo(framework::ByteReader& body) : TRVSymbolInfo(kSymbolObjName) {
    body.skip(4);  // signature
    NameIndex = body.u32();
}

TRVDataSymbolInfo::TRVDataSymbolInfo(uint16_t symbolType, framework::ByteReader& body) : TRVSymbolInfo(symbolType) {
    Offset = body.u32();
    Segment = body.u16();
    body.skip(2);  // flags
    body.skip(4);  // type
    NameIndex = body.u32();
}

TRVWithSymbolInfo::TRVWithSymbolInfo(framework::ByteReader& body) : TRVSymbolInfo(kSymbolWith) {
    body.skip(2 * 4);  // parent, end
    Size = body.u32();
    Offset = body.u32();
    // The segment is skipped here, unlike the data and label records, so a With record keeps no
    // Segment.
    body.skip(2 * 2);  // segment, flags
    NameIndex = body.u32();
}

TRVLabelSymbolInfo::TRVLabelSymbolInfo(framework::ByteReader& body) : TRVSymbolInfo(kSymbolLabel) {
    Offset = body.u32();
    Segment = body.u16();
    body.skip(2);  // flags
    NameIndex = body.u32();
}

TRVConstantSymbolInfo::TRVConstantSymbolInfo(framework::ByteReader& body) : TRVSymbolInfo(kSymbolConstant) {
    body.skip(4);  // type
    // The constant's value after the name is not read, so the reader stops at the value's first
    // byte.
    NameIndex = body.u32();
}

TRVUdtSymbolInfo::TRVUdtSymbolInfo(framework::ByteReader& body) : TRVSymbolInfo(kSymbolUdt) {
    body.skip(4 + 2);  // type, properties
    NameIndex = body.u32();
}

TRVVftPathSymbolInfo::TRVVftPathSymbolInfo(framework::ByteReader& body) : TRVSymbolInfo(kSymbolVftPath) {
    Offset = body.u32();
    body.skip(2 * 2);  // segment, flags
    // No name is read, so NameIndex keeps 0, the index for none.
    body.skip(2 * 4);  // root type, path type
}

// For example, type 0x0205 yields a TRVGlobalProcSymbolInfo whose SymbolType is kSymbolGlobalProc.
std::unique_ptr<TRVSymbolInfo> CreateSymbolInfo(uint16_t symbolType, framework::ByteReader& body) {
    switch (symbolType) {
    case kSymbolConstant: return std::make_unique<TRVConstantSymbolInfo>(body);
    case kSymbolUdt: return std::make_unique<TRVUdtSymbolInfo>(body);
    case kSymbolObjName: return std::make_unique<TRVObjNameSymbolInfo>(body);
    case kSymbolLocalData: return std::make_unique<TRVLDataSymbolInfo>(body);
    case kSymbolGlobalData: return std::make_unique<TRVGDataSymbolInfo>(body);
    case kSymbolPublic: return std::make_unique<TRVPublicSymbolInfo>(body);
    case kSymbolLocalProc: return std::make_unique<TRVLocalProcSymbolInfo>(body);
    case kSymbolGlobalProc: return std::make_unique<TRVGlobalProcSymbolInfo>(body);
    case kSymbolWith: return std::make_unique<TRVWithSymbolInfo>(body);
    case kSymbolLabel: return std::make_unique<TRVLabelSymbolInfo>(body);
    case kSymbolVftPath: return std::make_unique<TRVVftPathSymbolInfo>(body);
    // Unknown types read nothing, so the caller must skip the body itself.
    default: return nullptr;
    }
}

}  // namespace crashreport
