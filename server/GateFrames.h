#pragma once
// Frames of the gateway protocol as the gateway sees them: the reader that cuts a client's
// deciphered input stream into frames, and the writers of the frames the gateway sends back
// (whole packages, or first/middle/last parts of a package larger than one frame).
// docs/gateway-protocol.md is the wire contract.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gateway/vqGateConst.h"

namespace vq {

// One frame as a client sends it.
struct TGateInFrame {
  TGatePackageType DataType = gatePackageUnknown;
  // Server command or server data command (types 1, 2); the module command (types 3 to 6).
  uint16_t Command = 0;
  // Id field of the header: the UID to ping (type 1), the module id (types 3 to 6).
  uint32_t ID = 0;
  uint32_t ModuleItemID = 0;  // types 5, 6
  uint32_t TargetUID = 0;     // types 3 to 6
  RtcByteArray Payload;       // types 2, 4, 6
};

enum class TGateReadResult { Ok, NeedMore, Malformed };

// Parses the frame at the start of `bytes`. Ok: `frame` is filled and `consumed` is its length.
// NeedMore: `missing` is the number of bytes still needed before the frame can be judged.
// Malformed: the stream cannot be cut into frames any more (bad type, header command or size).
TGateReadResult ParseClientFrame(std::span<const uint8_t> bytes, TGateInFrame& frame, size_t& consumed,
                                 size_t& missing);

// Cuts one input stream into frames from pieces split anywhere. Holds at most one incomplete
// frame (its size field is a checked 24-bit integer, so at most 21 + 16 MB bytes). After a
// malformed frame it stays broken until Reset: the stream has lost its frame boundaries.
class TGateFrameReader {
 public:
  void Feed(const uint8_t* data, size_t length);
  TGateReadResult Next(TGateInFrame& frame);
  void Reset();
  // Bytes held and not yet returned as frames.
  size_t Buffered() const { return FBuffer.size() - FPos; }
  // After NeedMore: bytes still missing for the frame at the front.
  size_t Missing() const { return FMissing; }

 private:
  RtcByteArray FBuffer;
  size_t FPos = 0;
  size_t FMissing = 0;
  bool FBroken = false;
};

// A package the gateway sends to one client.
struct TGateOutPackage {
  // gatePackageServerData, or a module type (3 to 6). Server commands go through GatePingFrame.
  TGatePackageType DataType = gatePackageModuleData;
  uint32_t SenderUID = 0;      // 0: the gateway itself (an in-process service)
  uint16_t ServerCommand = 0;  // server data only: 20 to 22, 30 to 34
  uint32_t ModuleID = 0;
  uint16_t Command = 0;        // module types
  uint32_t ModuleItemID = 0;   // types 5, 6
  RtcByteArray Payload;        // ignored for the command types 3 and 5
};

// Largest payload of one frame: the checked size field also covers the fields after it.
inline constexpr size_t GateMaxFrameBody = GateCheckedIntMax;

// One queued frame; `Continuation` marks the middle and last parts of a split package, which
// are worthless once their first part was lost.
struct TGateOutFrame {
  RtcByteArray Bytes;
  bool Continuation = false;
};

// The 7-byte ping frame carrying `uid` in its id field.
RtcByteArray GatePingFrame(uint32_t uid);

// The frames of one package: one whole frame (internal command 2) when its payload fits into
// `maxPayload` bytes, else a first part (4), middle parts (5) and a last part (6). Server data
// is always one frame. Returns false (and no frames) for a package that cannot be framed: a bad
// data type, server data too large for one frame, or a total size beyond 32 bits.
bool BuildGateFrames(const TGateOutPackage& package, size_t maxPayload, std::vector<TGateOutFrame>& frames);

// Base-64 numbers of the stream requests ("u" value, IN request body): digits
// 0-9 a-z A-Z @ $, most significant first, no leading zeros, 0 is the empty text.
std::string GateBase64(uint32_t value);
// false for a character outside the alphabet or a value beyond 32 bits.
bool GateBase64Decode(std::string_view text, uint32_t& value);

}  // namespace vq
