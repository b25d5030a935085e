// Late answers to an earlier sign-in never pass for the answer to the next one.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "VqTestSupport.h"
#include "account/vqModManager.LicenseCli.h"
#include "platform/DeploymentSettings.h"

namespace {

TEST(LoginAnswers, AnswersToAnEarlierSignInAreDropped) {
  vqtest::Sandbox box;
  vq::DeploymentSettings::Reload();
  acctest::FakeServiceManager m;
  std::vector<TRtcRecord> held;  // the service's answers, delivered by hand in order
  m.Service = [&](uint16_t cmd, const TRtcRecord& rec) -> std::optional<TRtcRecord> {
    if (cmd == 201) held.push_back(*acctest::OneUserService(cmd, rec));
    return std::nullopt;
  };
  m.SetConnStatus(manager_Login);
  m.LoginAsUser("ali@example.com", "wrong");
  const size_t wrongSent = held.size();
  ASSERT_GE(wrongSent, 1u);
  m.LoginAsUser("ali@example.com", "secret1");
  ASSERT_GT(held.size(), wrongSent);

  for (size_t i = 0; i < wrongSent; ++i) {
    m.Deliver(201, held[i]);
    EXPECT_EQ(m.Status(), licManager_Login) << "stale answer " << i;
    EXPECT_EQ(m.ErrorCode(), 0);
  }
  m.Deliver(201, held[wrongSent]);
  EXPECT_EQ(m.Status(), licManager_Ready);

  // A lost connection answers nothing more: the next sign-in takes the first answer it gets.
  m.SetConnStatus(manager_Disconnected);
  m.LoginAsUser("ali@example.com", "wrong");
  m.SetConnStatus(manager_Login);
  TRtcRecord refused;
  refused.setInteger("error", 2002);
  m.Deliver(201, refused);
  EXPECT_EQ(m.Status(), licManager_Error);
  EXPECT_EQ(m.ErrorCode(), 2002);
}

}  // namespace
