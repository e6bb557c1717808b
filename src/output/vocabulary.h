#pragma once
// The byte values of the page-description stream: data-type tags, attribute
// identifiers and operators, all that the filter writes and the inspector reads.
#include <cstdint>

namespace qv::pcl {

// Data-type tags.
inline constexpr uint8_t kUByte = 0xC0;
inline constexpr uint8_t kUInt16 = 0xC1;
inline constexpr uint8_t kUInt32 = 0xC2;
inline constexpr uint8_t kUByteArray = 0xC8;
inline constexpr uint8_t kUInt16Array = 0xC9;
inline constexpr uint8_t kUInt16Xy = 0xD1;
inline constexpr uint8_t kSInt16Xy = 0xD3;
inline constexpr uint8_t kAttrUByte = 0xF8;
inline constexpr uint8_t kEmbeddedData = 0xFA;
inline constexpr uint8_t kEmbeddedDataByte = 0xFB;

// Attribute identifiers.
inline constexpr uint8_t kMediaSize = 0x25;
inline constexpr uint8_t kMediaSource = 0x26;
inline constexpr uint8_t kMediaType = 0x27;
inline constexpr uint8_t kOrientation = 0x28;
inline constexpr uint8_t kPageOrigin = 0x2A;
inline constexpr uint8_t kPageCopies = 0x31;
inline constexpr uint8_t kSimplexPageMode = 0x34;
inline constexpr uint8_t kDuplexPageMode = 0x35;
inline constexpr uint8_t kColorDepth = 0x62;
inline constexpr uint8_t kBlockHeight = 0x63;
inline constexpr uint8_t kColorMapping = 0x64;
inline constexpr uint8_t kCompressMode = 0x65;
inline constexpr uint8_t kDestinationSize = 0x67;
inline constexpr uint8_t kSourceHeight = 0x6B;
inline constexpr uint8_t kSourceWidth = 0x6C;
inline constexpr uint8_t kStartLine = 0x6D;
inline constexpr uint8_t kVendorParam = 0x81;
inline constexpr uint8_t kDataOrg = 0x82;
inline constexpr uint8_t kMeasure = 0x86;
inline constexpr uint8_t kSourceType = 0x88;
inline constexpr uint8_t kUnitsPerMeasure = 0x89;

// Operators.
inline constexpr uint8_t kBeginSession = 0x41;
inline constexpr uint8_t kEndSession = 0x42;
inline constexpr uint8_t kBeginPage = 0x43;
inline constexpr uint8_t kEndPage = 0x44;
inline constexpr uint8_t kOpenDataSource = 0x48;
inline constexpr uint8_t kCloseDataSource = 0x49;
inline constexpr uint8_t kSetPageOrigin = 0x75;
inline constexpr uint8_t kBeginImage = 0xB0;
inline constexpr uint8_t kReadImage = 0xB1;
inline constexpr uint8_t kEndImage = 0xB2;

// The Universal Exit Language sequence: ESC "%-12345X".
inline constexpr char kUel[] = "\x1B%-12345X";
inline constexpr int kUelLength = 9;

// The stream header line: ") QUORVEL QVPDL;" and the version "1.0" with its
// last "." made ";".
inline constexpr char kStreamHeaderText[] = ") QUORVEL QVPDL;";
inline constexpr char kStreamVersion[] = "1.0";

}  // namespace qv::pcl
