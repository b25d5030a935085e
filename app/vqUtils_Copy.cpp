// CopyFileSafe: replaces a file that may be in use (a running program) by moving it aside first,
// retries for a while, and puts the old file back when every attempt fails.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <thread>

#include "vqUtils.h"

namespace {

constexpr size_t CopyBlockSize = 4816;

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd;
};

int RandomBelow1000() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<int>(rng() % 1000);
}

// rename() without replacing an existing target (the original platform never overwrites there).
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st {};
  return ::lstat(to.c_str(), &st) != 0 && ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves the destination aside to "<stem>_<0..999>.tmp" in its folder; returns the name or "".
std::string MoveAside(const std::filesystem::path& destination) {
  const std::filesystem::path folder = destination.parent_path();
  const std::string stem = destination.stem().string();
  // A name taken by an earlier backup is skipped instead of overwritten.
  const int first = RandomBelow1000();
  for (int i = 0; i < 1000; ++i) {
    std::string backup = (folder / (stem + "_" + std::to_string((first + i) % 1000) + ".tmp")).string();
    if (RenameNoReplace(destination.string(), backup)) return backup;
    if (errno != EEXIST) return {};
  }
  return {};
}

bool WriteAll(int fd, const char* data, ssize_t size, ssize_t& written) {
  written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, static_cast<size_t>(size - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += n;
  }
  return true;
}

// One attempt: copy the source's bytes into a fresh destination. Moves an existing destination
// aside unless the original was already saved by an earlier attempt.
bool CopyAttempt(const std::string& source, const std::string& destination, std::string& backup,
                 bool& wroteDestination) {
  wroteDestination = false;
  // Non-blocking open: a pipe given as the source must not wait for a writer. Only regular files
  // are copied.
  TFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat srcStat {};
  if (in.Get() < 0 || ::fstat(in.Get(), &srcStat) != 0 || !S_ISREG(srcStat.st_mode)) return false;

  struct stat dstStat {};
  if (::lstat(destination.c_str(), &dstStat) == 0) {
    // A folder of that name is never moved or written into.
    if (S_ISDIR(dstStat.st_mode)) return false;
    if (backup.empty()) backup = MoveAside(destination);
  }
  // Never write through a link; the old file's bytes stay intact in the backup.
  TFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                 srcStat.st_mode & 0777));
  if (out.Get() < 0) return false;
  wroteDestination = true;
  ::fchmod(out.Get(), srcStat.st_mode & 0777);

  char buffer[CopyBlockSize];
  for (;;) {
    const ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    ssize_t written = 0;
    if (!WriteAll(out.Get(), buffer, got, written) || written < got) break;
  }
  struct stat outStat {};
  const bool sameSize = ::fstat(in.Get(), &srcStat) == 0 && ::fstat(out.Get(), &outStat) == 0 &&
                        srcStat.st_size == outStat.st_size;
  return sameSize;
}

bool SameExistingFile(const std::string& source, const std::string& destination) {
  struct stat a {
  }, b{};
  if (::stat(destination.c_str(), &b) != 0) return false;
  if (::stat(source.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  std::error_code ec1, ec2;
  const auto p1 = std::filesystem::absolute(source, ec1).lexically_normal();
  const auto p2 = std::filesystem::absolute(destination, ec2).lexically_normal();
  return !ec1 && !ec2 && p1 == p2;
}

// Removes a leftover of a failed attempt; a folder there is left alone.
void RemoveFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace

bool CopyFileSafe(const std::string& source, const std::string& destination, int retries,
                  const TCopyRetryWait& wait) {
  try {
    if (SameExistingFile(source, destination)) return true;
    const std::filesystem::path destPath(destination);
    if (destPath.has_parent_path()) CreateFolders(destPath.parent_path().string());

    std::string backup;
    int failures = 0;
    bool success = false;
    while (!success && failures <= retries) {
      bool wroteDestination = false;
      success = CopyAttempt(source, destination, backup, wroteDestination);
      if (success) break;
      ++failures;
      if (wait)
        wait(failures);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      // Only a file this attempt wrote is removed: a destination that an attempt never reached
      // (missing source) keeps its old contents.
      if (wroteDestination) RemoveFile(destination);
    }
    if (!success && !backup.empty()) {
      RemoveFile(destination);
      ::rename(backup.c_str(), destination.c_str());
    }
    return success;
  } catch (...) {
    return false;  // never raises (allocation failures included)
  }
}
