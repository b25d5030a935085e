/*
 * Checks TGateBaseDataPackage, which collects a message's parts through Add and tracks, against
 * TotalSize, the bytes still awaited, the last part's position and length, and Header/Footer
 * flags. Add with a range cuts the request to the data given. AsCodeEx writes a 48-byte fixed part
 * followed by all collected bytes, and SetAsCodeEx reads that back, raising ERtcOutOfBounds and
 * leaving the package as it was when the input is short or claims more than it holds. Clear and
 * CopyFrom are also covered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/vqGateConst.h"

namespace {

// Bytes count up from first and wrap modulo 256, so a byte in the wrong place shows up in a
// comparison.
RtcByteArray Bytes(size_t n, uint8_t first = 1) {
  RtcByteArray b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// State expected after one Add of len bytes.
struct AddStep {
  size_t len;
  bool header, footer;
  int64_t waiting, contentPos;
};

struct AddCase {
  const char* name;
  int64_t totalSize;
  std::vector<AddStep> steps;
};

TEST(GatePackage, AddSequences) {
  const AddCase cases[] = {
      {"one frame", 5, {{5, true, true, 0, 0}}},
      {"three parts", 10, {{4, true, false, 6, 0}, {3, false, false, 3, 4}, {3, true, true, 0, 7}}},
      {"empty first add", 4, {{0, true, false, 4, 0}, {4, true, true, 0, 0}}},
      {"empty add in the middle", 6, {{2, true, false, 4, 0}, {0, false, false, 4, 2}, {4, true, true, 0, 2}}},
      {"empty package", 0, {{0, true, true, 0, 0}}},
  };
  for (const AddCase& c : cases) {
    TGateBaseDataPackage p;
    p.SetTotalSize(c.totalSize);
    // The waiting sizes expected afterwards are measured from the total just set, so ClearData
    // keeps that total.
    p.ClearData();
    RtcByteArray all;
    int n = 0;
    for (const AddStep& s : c.steps) {
      // Each part continues the numbering of the bytes added before it, so the whole package must
      // equal the concatenation in all.
      const RtcByteArray part = Bytes(s.len, static_cast<uint8_t>(all.size() + 1));
      p.Add(part);
      // An empty add leaves Content alone but still counts in CountAdd.
      if (!part.empty()) {
        all.insert(all.end(), part.begin(), part.end());
        EXPECT_EQ(p.Content(), part) << c.name << " step " << n;
      }
      EXPECT_EQ(p.CountAdd(), n + 1) << c.name;
      EXPECT_EQ(p.Header(), s.header) << c.name << " step " << n;
      EXPECT_EQ(p.Footer(), s.footer) << c.name << " step " << n;
      EXPECT_EQ(p.WaitingSize(), s.waiting) << c.name << " step " << n;
      EXPECT_EQ(p.ContentPos(), s.contentPos) << c.name << " step " << n;
      EXPECT_EQ(p.ContentLen(), static_cast<int64_t>(s.len)) << c.name << " step " << n;
      ++n;
    }
    EXPECT_EQ(p.Bytes(), all) << c.name;
    EXPECT_EQ(p.Size(), static_cast<int64_t>(all.size())) << c.name;
    EXPECT_EQ(p.HeaderAndFooter(), c.steps.back().header && c.steps.back().footer) << c.name;
  }
}

TEST(GatePackage, AddRangeIsCutToTheData) {
  // Add(data, len, loc) takes len bytes starting at loc and stops at the data's end, so 10 from 4
  // gives {5, 6}; a loc outside the data or a len of zero or less adds nothing, though the add
  // still counts.
  const RtcByteArray data = Bytes(6);  // 1..6
  struct {
    int64_t len, loc;
    RtcByteArray expected;
  } cases[] = {
      {2, 1, {2, 3}}, {10, 4, {5, 6}}, {3, 6, {}}, {3, -1, {}}, {0, 2, {}}, {-5, 2, {}}, {6, 0, data},
  };
  for (const auto& c : cases) {
    TGateBaseDataPackage p;
    p.SetTotalSize(100);
    p.Add(data, c.len, c.loc);
    EXPECT_EQ(p.Bytes(), c.expected) << "len " << c.len << " loc " << c.loc;
    EXPECT_EQ(p.CountAdd(), 1);
  }
}

// A package with every field set to a distinct value.
void Fill(TGateBaseDataPackage& p) {
  p.SetID(0x01020304);
  p.SetInternalCommand(4);
  p.SetCommand(0x0506);
  p.SetDataType(gatePackageModuleItemData);
  p.SetErrCode(0x0708090A);
  p.SetUIDReceiver(11);
  p.SetUIDSender(12);
  p.SetModuleID(13);
  p.SetModuleItemID(14);
  p.SetToBuffer(true);
  p.SetTotalSize(9);
  p.ClearData();
  p.Add(Bytes(3, 0x40));
  p.Add(Bytes(4, 0x50));
}

// Compares every field getter, but not CountAdd or SenderConn.
void ExpectSame(const TGateBaseDataPackage& a, const TGateBaseDataPackage& b) {
  EXPECT_EQ(a.ID(), b.ID());
  EXPECT_EQ(a.InternalCommand(), b.InternalCommand());
  EXPECT_EQ(a.Command(), b.Command());
  EXPECT_EQ(a.DataType(), b.DataType());
  EXPECT_EQ(a.ErrCode(), b.ErrCode());
  EXPECT_EQ(a.UIDReceiver(), b.UIDReceiver());
  EXPECT_EQ(a.UIDSender(), b.UIDSender());
  EXPECT_EQ(a.Header(), b.Header());
  EXPECT_EQ(a.Footer(), b.Footer());
  EXPECT_EQ(a.ToBuffer(), b.ToBuffer());
  EXPECT_EQ(a.ModuleID(), b.ModuleID());
  EXPECT_EQ(a.ModuleItemID(), b.ModuleItemID());
  EXPECT_EQ(a.WaitingSize(), b.WaitingSize());
  EXPECT_EQ(a.TotalSize(), b.TotalSize());
  EXPECT_EQ(a.ContentLen(), b.ContentLen());
  EXPECT_EQ(a.ContentPos(), b.ContentPos());
  EXPECT_EQ(a.Bytes(), b.Bytes());
  EXPECT_EQ(a.Content(), b.Content());
}

TEST(GatePackage, AsCodeExLayoutAndRoundTrip) {
  TGateBaseDataPackage p;
  Fill(p);
  const RtcByteArray code = p.AsCodeEx();
  // 48 fixed bytes followed by the 3 + 4 collected bytes.
  ASSERT_EQ(code.size(), 48u + 7u);
  // ID as four big-endian bytes, the internal command and the command as two bytes each, then the
  // data type byte; the error code follows at 9.
  EXPECT_EQ(RtcByteArray(code.begin(), code.begin() + 9),
            (RtcByteArray{1, 2, 3, 4, 0, 4, 5, 6, gatePackageModuleItemData}));
  EXPECT_EQ(Bytes2Int(code, 9), 0x0708090Au);
  EXPECT_EQ(RtcByteArray(code.begin() + 21, code.begin() + 24), (RtcByteArray{0, 0, 1}));  // 2nd part
  EXPECT_EQ(Bytes2Int(code, 32), 2u);   // waiting
  EXPECT_EQ(Bytes2Int(code, 36), 9u);   // total
  EXPECT_EQ(Bytes2Int(code, 40), 4u);   // content length
  EXPECT_EQ(Bytes2Int(code, 44), 3u);   // content position

  TGateBaseDataPackage q;
  q.SetAsCodeEx(code);
  ExpectSame(p, q);
  // The last part is recovered from its stored position and length within the collected bytes.
  EXPECT_EQ(q.Content(), Bytes(4, 0x50));
}

TEST(GatePackage, AsCodeExRejectsShortOrLyingInputAndKeepsThePackage) {
  TGateBaseDataPackage p;
  Fill(p);
  const RtcByteArray good = p.AsCodeEx();
  RtcByteArray lying = good;
  // Claims 200 content bytes where only 4 are present.
  lying[40 + 3] = 200;  // content length beyond the bytes present
  struct {
    RtcByteArray code;
    const char* message;
  } cases[] = {
      {RtcByteArray(good.begin(), good.begin() + 47), "Bytes2Int: LOC (44) out of ByteArray bounds (47)"},
      {RtcByteArray(good.begin(), good.end() - 1), "AsCodeEx: LOC (55) out of ByteArray bounds (54)"},
      {lying, "AsCodeEx: LOC (251) out of ByteArray bounds (55)"},
  };
  for (const auto& c : cases) {
    TGateBaseDataPackage q;
    Fill(q);
    try {
      q.SetAsCodeEx(c.code);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ERtcOutOfBounds& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // After each error the target still equals the filled package: a failed decode changes
    // nothing.
    ExpectSame(p, q);
  }
}

TEST(GatePackage, ClearKeepsTheInternalCommandAndCopyFromCopiesAll) {
  TGateBaseDataPackage p;
  Fill(p);
  int senderTag = 0;
  p.SetSenderConn(&senderTag);

  TGateBaseDataPackage copy;
  // CopyFrom also takes CountAdd and the sender connection; copying from null leaves the copy as
  // it was.
  copy.CopyFrom(&p);
  ExpectSame(p, copy);
  EXPECT_EQ(copy.CountAdd(), 2);
  EXPECT_EQ(copy.SenderConn(), &senderTag);
  copy.CopyFrom(nullptr);
  ExpectSame(p, copy);

  // Clear resets every field except the internal command.
  p.Clear();
  EXPECT_EQ(p.InternalCommand(), 4);
  EXPECT_EQ(p.ID(), 0u);
  EXPECT_EQ(p.DataType(), gatePackageUnknown);
  EXPECT_EQ(p.TotalSize(), 0);
  EXPECT_EQ(p.WaitingSize(), 0);
  EXPECT_EQ(p.Size(), 0);
  EXPECT_EQ(p.CountAdd(), 0);
  EXPECT_FALSE(p.ToBuffer());
  EXPECT_EQ(p.SenderConn(), nullptr);
  EXPECT_FALSE(p.Header() || p.Footer());
}

}  // namespace
