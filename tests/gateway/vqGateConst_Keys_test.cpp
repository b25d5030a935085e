// Keys of single use: every (key, use, nonce, counter) gives its own key.
#include <gtest/gtest.h>

#include <set>

#include "gateway/vqGateConst.h"

using vq::TGateKeyUse;

TEST(GateUseKey, EveryUseNonceAndCounterGivesItsOwnKey) {
  const std::string nonce(32, 'a');
  struct TCase {
    std::string Key;
    TGateKeyUse Use;
    std::string Nonce;
    uint32_t Counter;
  };
  const TCase cases[] = {
      {"K", TGateKeyUse::LoginBody, nonce.substr(0, 16), 0},
      {"K", TGateKeyUse::LoginAnswer, nonce, 0},
      {"K", TGateKeyUse::ClientToGate, nonce, 1},
      {"K", TGateKeyUse::GateToClient, nonce, 1},
      {"K", TGateKeyUse::GateToClient, nonce, 2},
      {"K", TGateKeyUse::GateToClient, std::string(31, 'a') + "b", 1},
      {"L", TGateKeyUse::GateToClient, nonce, 1},
      // The nonce length is part of the input: a shorter nonce and a counter do not collide.
      {"K", TGateKeyUse::GateToClient, nonce.substr(0, 28), 0x61616161},
  };
  std::set<std::string> keys;
  for (const TCase& c : cases) {
    const std::string key = vq::GateUseKey(c.Key, c.Use, c.Nonce, c.Counter);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key, vq::GateUseKey(c.Key, c.Use, c.Nonce, c.Counter));  // both ends derive alike
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), std::size(cases));
}

TEST(GateNonce, RandomTextRoundTripAndMalformedText) {
  const std::string a = vq::GateRandomNonce(), b = vq::GateRandomNonce();
  EXPECT_EQ(a.size(), vq::GateNonceSize);
  EXPECT_NE(a, b);
  EXPECT_EQ(vq::GateNonceFromText(vq::GateNonceText(a)), a);
  EXPECT_EQ(vq::GateNonceText(std::string("\x00\xff", 2)), "00ff");
  for (const std::string bad : {std::string(), std::string("00"), std::string(31, '0'), std::string(33, '0'), std::string(31, '0') + "g"})
    EXPECT_FALSE(vq::GateNonceFromText(bad)) << bad;
  EXPECT_TRUE(vq::GateNonceFromText(std::string(32, 'F')));
}
