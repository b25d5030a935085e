#pragma once
// Shared between the logind and utmp halves of the session source.
#include <optional>
#include <string>
#include <vector>

#include "vqSessionSource.h"

namespace vq::detail {

std::vector<TLinuxSession> LogindSessions(const TSysInfo& info);
std::optional<std::string> LogindSessionOfProcess();
// The number a logind session name stands for (see vqSessionSource.h).
uint32_t SessionNumber(const std::string& name);

}  // namespace vq::detail
