/*
 * Writes each outgoing message as one file in the outbox folder, creating the folder and
 * restricting it to its owner first. The text goes to a hidden temporary name, is flushed to disk,
 * then renamed into place. A reader of the folder therefore sees either no file or the whole
 * message, and on any failure the temporary file is removed and an empty path returned.
 */
#include "MailOutbox.h"

#include "PasswordHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

namespace vq {

std::filesystem::path MailOutbox::Send(const std::string& to, const std::string& subject,
                                       const std::string& body) {
  std::error_code ec;
  std::filesystem::create_directories(FFolder, ec);
  ::chmod(FFolder.c_str(), 0700);
  auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // Names are "<milliseconds>-<8 hex digits>.eml": they sort by creation time, and the random part
  // keeps two messages written in the same millisecond apart.
  std::string name = std::to_string(stamp) + "-" + RandomHex(4) + ".eml";
  auto final = FFolder / name;
  auto temp = FFolder / ("." + name + ".tmp");
  // Header values come from clients: keep them on one line.
  auto oneLine = [](std::string s) {
    for (auto& c : s)
      if (c == '\r' || c == '\n') c = ' ';
    return s;
  };
  std::string text = "To: " + oneLine(to) + "\nSubject: " + oneLine(subject) + "\n\n" + body + "\n";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), final.c_str()) != 0) {
    ::unlink(temp.c_str());
    return {};
  }
  std::fprintf(stderr, "velquin-gateway: mail to %s written to %s\n", oneLine(to).c_str(),
               final.c_str());
  return final;
}

}  // namespace vq
