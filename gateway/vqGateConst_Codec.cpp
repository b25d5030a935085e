// Fixed-width integers, the checked 24-bit integer and the package header.
#include <array>
#include <string>

#include "vqGateConst.h"

namespace {

// The check table. Rule (shared by every client and gateway, never change it): a 32-bit
// xorshift generator (x ^= x << 13; x ^= x >> 17; x ^= x << 5) seeded with 0x56514754 ("VQGT")
// is stepped once before each entry, and entry i is 1 + (x mod 51). Built at compile time, so the
// table exists before any code runs and is read-only.
constexpr std::array<uint8_t, 256> MakeCheckTable() {
  std::array<uint8_t, 256> table{};
  uint32_t x = 0x56514754u;
  for (auto& entry : table) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    entry = static_cast<uint8_t>(1 + x % 51);
  }
  return table;
}

constexpr std::array<uint8_t, 256> CheckTable = MakeCheckTable();

// The mask byte of a checked integer, from its three value bytes.
constexpr uint8_t CheckMask(uint8_t hi, uint8_t mid, uint8_t lo) {
  const uint8_t c = static_cast<uint8_t>(
      static_cast<uint8_t>(CheckTable[hi] + CheckTable[mid] + CheckTable[lo]) ^
      CheckTable[hi ^ mid ^ lo]);
  return static_cast<uint8_t>(static_cast<uint8_t>(~CheckTable[c]) ^ c);
}

std::string Num(int64_t value) { return std::to_string(value); }

// A decoder of `width` bytes fails when pos < 0 or pos + width - 1 >= length.
void CheckBounds(const char* name, std::span<const uint8_t> bytes, int64_t pos, int64_t width) {
  const auto length = static_cast<int64_t>(bytes.size());
  if (pos < 0 || pos > length - width) {
    throw ERtcOutOfBounds(std::string(name) + ": LOC (" + Num(pos) + ") out of ByteArray bounds (" +
                          Num(length) + ")");
  }
}

}  // namespace

uint8_t GateCheckTable(uint8_t index) { return CheckTable[index]; }

void Int2Bytes(uint32_t value, RtcByteArray& out) {
  out.insert(out.end(), {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void Word2Bytes(uint16_t value, RtcByteArray& out) {
  out.insert(out.end(), {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void Byte2Bytes(uint8_t value, RtcByteArray& out) { out.push_back(value); }

RtcByteArray Int2Bytes(uint32_t value) {
  RtcByteArray out;
  out.reserve(4);
  Int2Bytes(value, out);
  return out;
}

RtcByteArray Word2Bytes(uint16_t value) {
  RtcByteArray out;
  out.reserve(2);
  Word2Bytes(value, out);
  return out;
}

RtcByteArray Byte2Bytes(uint8_t value) { return RtcByteArray{value}; }

uint32_t Bytes2Int(std::span<const uint8_t> bytes, int64_t pos) {
  CheckBounds("Bytes2Int", bytes, pos, 4);
  const uint8_t* p = bytes.data() + pos;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t Bytes2Word(std::span<const uint8_t> bytes, int64_t pos) {
  CheckBounds("Bytes2Word", bytes, pos, 2);
  const uint8_t* p = bytes.data() + pos;
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint8_t Bytes2Byte(std::span<const uint8_t> bytes, int64_t pos) {
  CheckBounds("Bytes2Byte", bytes, pos, 1);
  return bytes[static_cast<size_t>(pos)];
}

void crcInt2Bytes(uint32_t value, RtcByteArray& out) {
  if (value > GateCheckedIntMax) {
    throw ERtcOutOfBounds("crcInt2Bytes: Value (" + Num(value) + ") exceeds allowed range ($FFFFFF).");
  }
  const auto hi = static_cast<uint8_t>(value >> 16);
  const auto mid = static_cast<uint8_t>(value >> 8);
  const auto lo = static_cast<uint8_t>(value);
  const uint8_t m = CheckMask(hi, mid, lo);
  out.insert(out.end(), {static_cast<uint8_t>(hi ^ m), static_cast<uint8_t>(mid ^ m),
                         static_cast<uint8_t>(lo ^ m), m});
}

RtcByteArray crcInt2Bytes(uint32_t value) {
  RtcByteArray out;
  out.reserve(4);
  crcInt2Bytes(value, out);
  return out;
}

uint32_t crcBytes2Int(std::span<const uint8_t> bytes, int64_t pos) {
  CheckBounds("crcBytes2Int", bytes, pos, 4);
  const uint8_t* p = bytes.data() + pos;
  const uint8_t m = p[3];
  const auto hi = static_cast<uint8_t>(p[0] ^ m);
  const auto mid = static_cast<uint8_t>(p[1] ^ m);
  const auto lo = static_cast<uint8_t>(p[2] ^ m);
  if (CheckMask(hi, mid, lo) != m) {
    throw ERtcOutOfBounds("crcBytes2Int: CRC Error at LOC (" + Num(pos) + ") in ByteArray (" +
                          Num(static_cast<int64_t>(bytes.size())) + ")");
  }
  return (uint32_t{hi} << 16) | (uint32_t{mid} << 8) | lo;
}

void PackageHeader2Bytes(uint8_t dataType, uint16_t command, uint32_t id, RtcByteArray& out) {
  // The command travels low byte first, unlike every other integer of the protocol.
  out.insert(out.end(), {dataType, static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8),
                         static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                         static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
}

RtcByteArray PackageHeader2Bytes(uint8_t dataType, uint16_t command, uint32_t id) {
  RtcByteArray out;
  out.reserve(GatePackageHeaderSize);
  PackageHeader2Bytes(dataType, command, id, out);
  return out;
}

TGatePackageHeader crcBytes2PackageHeader(std::span<const uint8_t> bytes, int64_t pos) {
  CheckBounds("crcBytes2PackageHeader", bytes, pos, GatePackageHeaderSize);
  const uint8_t* p = bytes.data() + pos;
  if (p[0] > gatePackageModuleItemData) {
    throw ERtcOutOfBounds("crcBytes2PackageHeader: LOC (" + Num(pos) + ") out of PackageDataType value (" +
                          Num(p[0]) + ")");
  }
  TGatePackageHeader header;
  header.DataType = static_cast<TGatePackageType>(p[0]);
  header.Command = static_cast<uint16_t>(p[1] | (p[2] << 8));
  header.ID = (uint32_t{p[3]} << 24) | (uint32_t{p[4]} << 16) | (uint32_t{p[5]} << 8) | p[6];
  return header;
}
