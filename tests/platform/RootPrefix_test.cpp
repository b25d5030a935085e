/*
 * Checks that absolute system paths are placed under the test sandbox's root, and that setting
 * VELQUIN_ROOT to an empty or slash-only value makes paths map to the real root unchanged.
 */
#include "platform/RootPrefix.h"

#include <gtest/gtest.h>

#include "VqTestSupport.h"

TEST(RootPrefix, PlacesSystemPathsUnderTheSandboxRoot) {
  vqtest::Sandbox sandbox;
  EXPECT_EQ(vq::RootPrefix(), sandbox.Root().string());
  EXPECT_EQ(vq::UnderRoot("/etc/velquin/setup.conf"), sandbox.Root().string() + "/etc/velquin/setup.conf");
  EXPECT_FALSE(vq::IsRealRoot());
}

TEST(RootPrefix, EmptyOrSlashMeansTheRealRoot) {
  vqtest::Sandbox sandbox;
  for (const char* value : {"", "/", "//"}) {
    sandbox.SetEnv("VELQUIN_ROOT", value);
    EXPECT_TRUE(vq::IsRealRoot()) << "VELQUIN_ROOT='" << value << "'";
    EXPECT_EQ(vq::UnderRoot("/opt/Velquin"), "/opt/Velquin");
  }
}
