// The gateway's frame reader fed from every split of a stream, and its refusals.
#include <gtest/gtest.h>

#include "GateTestClient.h"
#include "server/GateFrames.h"

namespace {

// Copies the characters of text byte for byte, with no terminator added.
RtcByteArray Bytes(std::string_view text) { return RtcByteArray(text.begin(), text.end()); }

// Frames laid end to end as one byte stream, with a count of how many were added so the reader's
// output size can be checked against it.
struct Stream {
  RtcByteArray Bytes;
  size_t Frames = 0;
  void Add(const RtcByteArray& frame) {
    Bytes.insert(Bytes.end(), frame.begin(), frame.end());
    ++Frames;
  }
};

// Five frames, one of each client frame kind: a header-only ping, server data, module data, then
// module item data and server data with empty payloads, so zero-length bodies also meet every cut.
Stream MixedStream() {
  Stream s;
  s.Add(gatetest::PingFrame(12));
  s.Add(gatetest::ServerDataFrame(20, Bytes("request")));
  s.Add(gatetest::ModuleDataFrame(0, 0, 201, Bytes("login")));
  s.Add(gatetest::ModuleItemDataFrame(5, 6, 7, 8, {}));
  s.Add(gatetest::ServerDataFrame(22, {}));
  return s;
}

// Feeds bytes in pieces ending at each cut and then at the end, draining every complete frame
// after each piece. Cuts must not decrease and must not pass bytes.size(), or to - from wraps; an
// equal cut feeds zero bytes.
std::vector<vq::TGateInFrame> ReadAll(vq::TGateFrameReader& reader, const RtcByteArray& bytes,
                                      const std::vector<size_t>& cuts) {
  std::vector<vq::TGateInFrame> frames;
  size_t from = 0;
  auto feed = [&](size_t to) {
    reader.Feed(bytes.data() + from, to - from);
    from = to;
    vq::TGateInFrame frame;
    while (reader.Next(frame) == vq::TGateReadResult::Ok) frames.push_back(frame);
  };
  for (size_t cut : cuts) feed(cut);
  feed(bytes.size());
  return frames;
}

TEST(GateFrameReader, EverySplitGivesTheSameFrames) {
  const Stream s = MixedStream();
  vq::TGateFrameReader whole;
  const auto expected = ReadAll(whole, s.Bytes, {});
  ASSERT_EQ(expected.size(), s.Frames);
  EXPECT_EQ(expected[0].DataType, gatePackageServerCommand);
  EXPECT_EQ(expected[0].ID, 12u);
  EXPECT_EQ(expected[1].Command, 20);
  EXPECT_EQ(expected[1].Payload, Bytes("request"));
  EXPECT_EQ(expected[2].ID, 0u);
  EXPECT_EQ(expected[2].Command, 201);
  EXPECT_EQ(expected[3].ID, 5u);
  EXPECT_EQ(expected[3].ModuleItemID, 6u);
  EXPECT_EQ(expected[3].TargetUID, 7u);
  EXPECT_EQ(expected[3].Command, 8);
  // i takes every first cut and j every fifth second cut from i on; j == i gives a single split,
  // and no bytes may stay buffered once the whole stream is in.
  for (size_t i = 1; i < s.Bytes.size(); ++i) {
    for (size_t j = i; j < s.Bytes.size(); j += 5) {
      vq::TGateFrameReader reader;
      const auto frames = ReadAll(reader, s.Bytes, {i, j});
      ASSERT_EQ(frames.size(), expected.size()) << i << "/" << j;
      for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].Payload, expected[k].Payload) << i << "/" << j;
        EXPECT_EQ(frames[k].Command, expected[k].Command) << i << "/" << j;
      }
      EXPECT_EQ(reader.Buffered(), 0u);
    }
  }
}

TEST(GateFrameReader, NeedMoreTellsTheMissingBytes) {
  const RtcByteArray frame = gatetest::ModuleDataFrame(3, 0, 1, Bytes("abcdef"));
  for (size_t have = 0; have < frame.size(); ++have) {
    vq::TGateInFrame out;
    size_t consumed = 0, missing = 0;
    ASSERT_EQ(vq::ParseClientFrame(std::span(frame.data(), have), out, consumed, missing),
              vq::TGateReadResult::NeedMore)
        << have;
    // Before the size field is complete only the fixed part is asked for.
    const size_t target = have < 17 ? (have < 7 ? 7 : 17) : frame.size();
    // have 3 misses 4 and have 10 misses 7; from 17 on, only the rest of the frame is missing.
    EXPECT_EQ(missing, target - have) << have;
  }
}

TEST(GateFrameReader, MalformedFramesBreakTheStream) {
  const RtcByteArray good = gatetest::ModuleDataFrame(3, 0, 1, Bytes("abc"));
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"data type 0", 0, 0},
      {"data type 7", 0, 7},
      {"module frame with header command 3", 1, 3},
      {"size check byte", 10, static_cast<uint8_t>(good[10] ^ 0x5A)},
  };
  for (const Case& c : cases) {
    RtcByteArray bad = good;
    // Each case changes exactly one byte: data types 0 and 7 and header command 3 all differ from
    // the good frame's 4 and 2, and xor with the nonzero 0x5A always changes the byte.
    bad[c.at] = c.value;
    vq::TGateFrameReader reader;
    reader.Feed(bad.data(), bad.size());
    vq::TGateInFrame frame;
    EXPECT_EQ(reader.Next(frame), vq::TGateReadResult::Malformed) << c.name;
    // Broken until reset: later good bytes are not trusted.
    reader.Feed(good.data(), good.size());
    EXPECT_EQ(reader.Next(frame), vq::TGateReadResult::Malformed) << c.name;
    // Reset clears the broken state, and the same good frame then reads Ok.
    reader.Reset();
    reader.Feed(good.data(), good.size());
    EXPECT_EQ(reader.Next(frame), vq::TGateReadResult::Ok) << c.name;
  }
}

TEST(GateFrameWriter, SplitsOnlyModulePackagesLargerThanOneFrame) {
  vq::TGateOutPackage p;
  p.DataType = gatePackageModuleData;
  p.Payload.assign(250, 1);
  std::vector<vq::TGateOutFrame> frames;
  // Counts are the 250 bytes divided by the limit, rounded up: 249 gives 2, 100 gives 3 (100, 100,
  // 50), 1 gives 250.
  const std::pair<size_t, size_t> cases[] = {{250, 1}, {249, 2}, {100, 3}, {1, 250}};
  for (const auto& [limit, count] : cases) {
    ASSERT_TRUE(vq::BuildGateFrames(p, limit, frames));
    EXPECT_EQ(frames.size(), count) << limit;
    EXPECT_FALSE(frames.front().Continuation);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_TRUE(frames[i].Continuation);
  }
  // Server data stays one frame even past the limit, and a server command package cannot be built
  // at all.
  p.DataType = gatePackageServerData;
  ASSERT_TRUE(vq::BuildGateFrames(p, 100, frames));
  EXPECT_EQ(frames.size(), 1u);
  p.DataType = gatePackageServerCommand;
  EXPECT_FALSE(vq::BuildGateFrames(p, 100, frames));
}

}  // namespace
