#pragma once
// Outgoing e-mail as files: one file per message in a folder, mode 0600.
#include <filesystem>
#include <string>

namespace vq {

class MailOutbox {
 public:
  explicit MailOutbox(std::filesystem::path folder) : FFolder(std::move(folder)) {}
  // Writes the message atomically; returns the file written (empty on failure).
  std::filesystem::path Send(const std::string& to, const std::string& subject,
                             const std::string& body);
  const std::filesystem::path& Folder() const { return FFolder; }

 private:
  std::filesystem::path FFolder;
};

}  // namespace vq
