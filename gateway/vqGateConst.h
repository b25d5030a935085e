#pragma once
// Byte-level building blocks of the gateway protocol: fixed-width big-endian integers, the
// checked 24-bit integer, the 7-byte package header, the package object in which received frames
// are assembled, the gateway time base, the connection time-outs and the text checksum.
//
// Every decoder takes outside bytes and a position and throws ERtcOutOfBounds instead of reading
// past the array; nothing here keeps state except the check table (constant) and the clock hook.
#include <cstdint>
#include <span>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/RtcTypes.h"

namespace vq {
class HttpClientConnection;
}

// Type of a gateway frame; one byte on the wire.
enum TGatePackageType : uint8_t {
  gatePackageUnknown = 0,            // not valid in a frame
  gatePackageServerCommand = 1,      // command to or from the gateway itself, no payload
  gatePackageServerData = 2,         // data to or from the gateway itself
  gatePackageModuleCommand = 3,      // command for a module, no payload
  gatePackageModuleData = 4,         // data for a module
  gatePackageModuleItemCommand = 5,  // command for a module item, no payload
  gatePackageModuleItemData = 6,     // data for a module item
};

// Raised by every decoder (and by crcInt2Bytes) when the bytes do not hold a valid value.
class ERtcOutOfBounds : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- fixed-width big-endian codecs ------------------------------------------------------------
// Encoders return a fresh array; the overloads with an `out` array append to it instead, which is
// how frames are built without temporaries. Decoders read at `pos` (may be any value: a position
// outside the array raises the bounds message).

RtcByteArray Int2Bytes(uint32_t value);
RtcByteArray Word2Bytes(uint16_t value);
RtcByteArray Byte2Bytes(uint8_t value);
void Int2Bytes(uint32_t value, RtcByteArray& out);
void Word2Bytes(uint16_t value, RtcByteArray& out);
void Byte2Bytes(uint8_t value, RtcByteArray& out);

uint32_t Bytes2Int(std::span<const uint8_t> bytes, int64_t pos);
uint16_t Bytes2Word(std::span<const uint8_t> bytes, int64_t pos);
uint8_t Bytes2Byte(std::span<const uint8_t> bytes, int64_t pos);

// --- checked 24-bit integer -------------------------------------------------------------------
// Three value bytes masked with a fourth byte derived from them through the check table, so that
// a corrupted size field is detected before it is trusted. Values above $FFFFFF raise.

inline constexpr uint32_t GateCheckedIntMax = 0xFFFFFF;

RtcByteArray crcInt2Bytes(uint32_t value);
void crcInt2Bytes(uint32_t value, RtcByteArray& out);
uint32_t crcBytes2Int(std::span<const uint8_t> bytes, int64_t pos);

// The shared check table: 256 values, each between 1 and 51. Gateway and clients must use the
// same table; the rule that fills it is described in vqGateConst_Codec.cpp.
uint8_t GateCheckTable(uint8_t index);

// --- package header ---------------------------------------------------------------------------
// 7 bytes: data type, command (low byte first), id (big-endian).

inline constexpr int GatePackageHeaderSize = 7;

struct TGatePackageHeader {
  TGatePackageType DataType = gatePackageUnknown;
  uint16_t Command = 0;
  uint32_t ID = 0;
};

RtcByteArray PackageHeader2Bytes(uint8_t dataType, uint16_t command, uint32_t id);
void PackageHeader2Bytes(uint8_t dataType, uint16_t command, uint32_t id, RtcByteArray& out);
// Raises the bounds message, or the data-type message for a first byte of 7 or more.
TGatePackageHeader crcBytes2PackageHeader(std::span<const uint8_t> bytes, int64_t pos);

// --- package object ---------------------------------------------------------------------------

// The HTTP connection a package arrived on. The package never owns it nor calls it; the gateway
// client compares and hands it on.
using TGateSenderConn = void*;

// One package as received, or being assembled from several frames. Plain object, used by one
// thread at a time. Derived packages that add state override Clear/ClearData/CopyFrom and call
// their own Clear from their constructor (the base constructor only runs the base Clear).
class TGateBaseDataPackage {
 public:
  // Size of the fixed head of AsCodeEx.
  static constexpr size_t CodeExHeadSize = 48;

  TGateBaseDataPackage();
  virtual ~TGateBaseDataPackage() = default;
  TGateBaseDataPackage(const TGateBaseDataPackage&) = delete;
  TGateBaseDataPackage& operator=(const TGateBaseDataPackage&) = delete;

  // Resets the package to empty; InternalCommand is kept.
  virtual void Clear();
  // Drops the payload and the assembly state; WaitingSize starts again at TotalSize.
  virtual void ClearData();
  // Copies every field and both byte arrays; nullptr does nothing.
  virtual void CopyFrom(const TGateBaseDataPackage* aPackage);

  // Appends one part of the payload and updates Header, Footer and the sizes.
  void Add(const RtcByteArray& data);
  // Appends `len` bytes of `data` from `loc`, cut to the end of `data`.
  void Add(const RtcByteArray& data, int64_t len, int64_t loc);

  // The package is complete: first and last part present.
  bool HeaderAndFooter() const { return FHeader && FFooter; }

  // The package's own byte form (48-byte head, then the payload). Writing throws ERtcOutOfBounds
  // when the bytes are shorter than the head or than the payload the head announces.
  RtcByteArray AsCodeEx() const;
  void SetAsCodeEx(std::span<const uint8_t> code);

  uint32_t ID() const { return FID; }
  int CountAdd() const { return FCountAdd; }
  uint16_t InternalCommand() const { return FInternalCommand; }
  uint16_t Command() const { return FCommand; }
  TGatePackageType DataType() const { return FDataType; }
  uint32_t ErrCode() const { return FErrCode; }
  uint32_t UIDReceiver() const { return FUIDReceiver; }
  uint32_t UIDSender() const { return FUIDSender; }
  bool Header() const { return FHeader; }
  bool Footer() const { return FFooter; }
  uint32_t ModuleID() const { return FModuleID; }
  uint32_t ModuleItemID() const { return FModuleItemID; }
  const RtcByteArray& Bytes() const { return FBytes; }
  int64_t WaitingSize() const { return FWaitingSize; }
  int64_t TotalSize() const { return FTotalSize; }
  bool ToBuffer() const { return FToBuffer; }
  const RtcByteArray& Content() const { return FContent; }
  int64_t ContentLen() const { return FContentLen; }
  int64_t ContentPos() const { return FContentPos; }
  TGateSenderConn SenderConn() const { return FSenderConn; }
  int64_t Size() const { return static_cast<int64_t>(FBytes.size()); }

  // The receive path fills a package field by field from a frame.
  void SetID(uint32_t value) { FID = value; }
  void SetInternalCommand(uint16_t value) { FInternalCommand = value; }
  void SetCommand(uint16_t value) { FCommand = value; }
  void SetDataType(TGatePackageType value) { FDataType = value; }
  void SetErrCode(uint32_t value) { FErrCode = value; }
  void SetUIDReceiver(uint32_t value) { FUIDReceiver = value; }
  void SetUIDSender(uint32_t value) { FUIDSender = value; }
  void SetHeader(bool value) { FHeader = value; }
  void SetFooter(bool value) { FFooter = value; }
  void SetModuleID(uint32_t value) { FModuleID = value; }
  void SetModuleItemID(uint32_t value) { FModuleItemID = value; }
  void SetWaitingSize(int64_t value) { FWaitingSize = value; }
  void SetTotalSize(int64_t value) { FTotalSize = value; }
  void SetToBuffer(bool value) { FToBuffer = value; }
  void SetSenderConn(TGateSenderConn value) { FSenderConn = value; }

 protected:
  uint32_t FID = 0;
  int FCountAdd = 0;
  uint16_t FInternalCommand = 0;
  uint16_t FCommand = 0;
  TGatePackageType FDataType = gatePackageUnknown;
  uint32_t FErrCode = 0;
  uint32_t FUIDReceiver = 0;
  uint32_t FUIDSender = 0;
  bool FHeader = false;
  bool FFooter = false;
  uint32_t FModuleID = 0;
  uint32_t FModuleItemID = 0;
  RtcByteArray FBytes;
  int64_t FWaitingSize = 0;
  int64_t FTotalSize = 0;
  bool FToBuffer = false;
  RtcByteArray FContent;
  int64_t FContentLen = 0;
  int64_t FContentPos = 0;
  TGateSenderConn FSenderConn = nullptr;
};

// --- time base --------------------------------------------------------------------------------

// Milliseconds since this unit started, from a monotonic 64-bit counter that does not wrap. Every
// gateway time stamp and time limit uses it.
int64_t GateTime();
// The underlying millisecond tick counter from which GateTime is measured.
int64_t GateTickCount64();

namespace vq {

// Source of the millisecond tick counter. The default reads CLOCK_MONOTONIC. Tests install
// their own to move gateway time at will; nullptr restores the default. Returns the previous
// source (nullptr for the default). Safe to call from any thread.
using GateClockSource = int64_t (*)() noexcept;
GateClockSource SetGateClockSource(GateClockSource source);

// A test clock that starts at the current tick count and moves only when told. Installs itself
// for its lifetime; one at a time.
class ManualGateClock {
 public:
  ManualGateClock();
  ~ManualGateClock();
  ManualGateClock(const ManualGateClock&) = delete;
  ManualGateClock& operator=(const ManualGateClock&) = delete;
  void Advance(int64_t ms);

 private:
  GateClockSource FPrevious;
};

}  // namespace vq

// --- key uses -----------------------------------------------------------------------------------

namespace vq {

// Every key stream of the protocol is used once: each use gets its own key, derived from the
// login or session key, the use, the nonces of the login and (streams) the reset counter.
enum class TGateKeyUse : uint8_t { LoginBody = 1, LoginAnswer = 2, ClientToGate = 3, GateToClient = 4 };
inline constexpr size_t GateNonceSize = 16;

// HMAC-SHA-256 of (use, nonce, counter) under `key`; 32 raw bytes for TRtcCrypt::SetKey.
std::string GateUseKey(std::string_view key, TGateKeyUse use, std::string_view nonce, uint32_t counter = 0);
// GateNonceSize bytes from the system's random source.
std::string GateRandomNonce();
// Lower-case hexadecimal form of a nonce, and back (nothing unless exactly GateNonceSize bytes).
std::string GateNonceText(std::string_view nonce);
std::optional<std::string> GateNonceFromText(std::string_view text);

}  // namespace vq

// --- connection time-outs ---------------------------------------------------------------------

// Operating-system level time-outs of one HTTP client connection, in seconds. The HTTP layer
// applies them when it (re)opens the connection.
struct TGateTimeouts {
  uint32_t ResolveTimeout = 0;
  uint32_t ConnectTimeout = 0;
  uint32_t SendTimeout = 0;
  uint32_t ReceiveTimeout = 0;
  uint32_t ResponseTimeout = 0;
};

// Sets the gateway values: name resolution 30 s, connect 30 s, send, receive and response 60 s.
// A null pointer (no HTTP client connection) is ignored.
void ApplyGateTimeouts(TGateTimeouts* timeouts);
inline void ApplyGateTimeouts(TGateTimeouts& timeouts) { ApplyGateTimeouts(&timeouts); }
// The same values on an HTTP client connection, for its next connect. Any thread, but not while
// it connects.
void ApplyGateTimeouts(vq::HttpClientConnection* connection);

// --- text checksum ----------------------------------------------------------------------------

// zlib CRC-32 of the low byte of each UTF-16 code unit of a UTF-8 text (vq::LowBytes); 0 for
// the empty text.
// Its 8-digit upper-case hexadecimal form is the password digest and the hardware id.
uint32_t CRC32Str(std::string_view text);
