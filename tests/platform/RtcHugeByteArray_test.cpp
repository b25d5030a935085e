/*
 * Checks TRtcHugeByteArray, a byte buffer that is appended at the end and consumed from the front,
 * against a plain std::string model. Each scripted step applies the same change to both, then
 * compares the size and the first 100 bytes, so a bookkeeping error is caught at the step that
 * caused it. A second test pins how AddRange clamps its range and how Clear empties the buffer.
 */
#include "platform/RtcHugeByteArray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills n bytes with (i*31+seed) mod 256, so different seeds give different contents and a
// misplaced block shows up as a content mismatch. For example, seed 1 gives the bytes 1, 32, 63.
std::string Pattern(size_t n, size_t seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

std::string AsText(const RtcByteArray& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// A model string follows every operation; any mismatch in block bookkeeping shows up as a
// difference in content or size.
TEST(RtcHugeByteArray, FollowsAPlainStringThroughMixedOperations) {
  TRtcHugeByteArray buffer;
  std::string model;
  const size_t block = TRtcHugeByteArray::kDefaultBlockSize;
  struct Step {
    char op;  // a=Add, p=AddPacks, b=AddBlock, d=DelStart, t=TakeStart
    size_t n;
  } steps[] = {{'a', 10},        {'a', block - 10}, {'a', 1},     {'d', 5},  {'a', 3 * block + 7},
               {'t', block + 2}, {'p', 1000},       {'d', 0},     {'d', block - 3}, {'p', 5 * block},
               {'t', 1},         {'b', 70000},  {'a', 5},  {'d', 3},  {'a', 0},          {'d', 999999999}, {'a', 17},
               // whole blocks taken from the front: a head, its packs, the next head
               {'d', 999999999}, {'a', 12}, {'p', 1000}, {'a', 12}, {'t', 12}, {'t', 333}, {'t', 333},
               {'t', 334}, {'t', 12}, {'p', 333}, {'t', 333}};
  size_t seed = 0;
  for (const Step& step : steps) {
    // Only the appending steps need data, and each gets a fresh seed so that neighbouring chunks
    // differ.
    const std::string data = step.op == 'a' || step.op == 'p' || step.op == 'b' ? Pattern(step.n, ++seed) : std::string();
    switch (step.op) {
      case 'a':
        buffer.Add(data);
        model += data;
        break;
      case 'p':
        // AddPacks gets 333 as its third argument, and the script's later takes of 333 and 334
        // bytes line up with pieces of that size.
        buffer.AddPacks(data.data(), data.size(), 333);
        model += data;
        break;
      case 'b':
        buffer.AddBlock(RtcByteArray(data.begin(), data.end()));
        model += data;
        break;
      case 'd':
        buffer.DelStart(step.n);
        // A delete larger than the contents, such as 999999999, empties the buffer; std::min
        // clamps the model's erase to match.
        model.erase(0, std::min(step.n, model.size()));
        break;
      case 't': {
        const std::string taken = AsText(buffer.TakeStart(step.n));
        // substr already stops at the model's end, so an oversized take is expected to return
        // whatever bytes remain.
        EXPECT_EQ(taken, model.substr(0, step.n));
        model.erase(0, std::min(step.n, model.size()));
        break;
      }
    }
    // ASSERT stops at the first step that diverges, because every later step would only repeat the
    // same mismatch.
    ASSERT_EQ(buffer.Size(), model.size()) << "after " << step.op << step.n;
    ASSERT_EQ(buffer.GetStartText(100), model.substr(0, 100)) << "after " << step.op << step.n;
  }
  EXPECT_EQ(AsText(buffer.GetAll()), model);
  EXPECT_EQ(AsText(buffer.TakeAll()), model);
  EXPECT_TRUE(buffer.Empty());
}

TEST(RtcHugeByteArray, AddRangeCutsAtTheSourceEndAndClearEmpties) {
  const RtcByteArray source = {1, 2, 3, 4, 5};
  TRtcHugeByteArray buffer;
  // Start 1 with length 2 adds bytes 2 and 3. Start 3 with length 100 is cut at the source end and
  // adds 4 and 5. Start 9 lies past the end and adds nothing.
  buffer.AddRange(source, 1, 2);
  buffer.AddRange(source, 3, 100);
  buffer.AddRange(source, 9, 1);
  EXPECT_EQ(buffer.GetAll(), (RtcByteArray{2, 3, 4, 5}));
  EXPECT_EQ(buffer.GetStart(100).size(), 4u);
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_TRUE(buffer.TakeAll().empty());
}
