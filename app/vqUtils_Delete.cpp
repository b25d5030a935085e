// Deleting files and folder trees. The tree walk works on directory descriptors and never
// follows a symbolic link, so a link inside the tree (or swapped in while we walk) only loses
// the link itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "vqUtils.h"

namespace {

// DeleteFileForced relative to a directory descriptor.
bool DeleteFileAt(int dirFd, const char* name) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    // A file we cannot open for reading is left alone, as on the original platform. Links,
    // pipes, sockets and device nodes are never opened: opening them could block or act.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
  }
  if (::unlinkat(dirFd, name, 0) == 0) return true;
  // The read-only attribute cleared: give the owner write access and try once more.
  if (S_ISREG(st.st_mode)) ::fchmodat(dirFd, name, (st.st_mode & 07777) | S_IWUSR, 0);
  return ::unlinkat(dirFd, name, 0) == 0;
}

// Empties the directory open as dirFd (the descriptor is consumed).
void DeleteTreeContents(int dirFd) {
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) DeleteTreeContents(sub);
      ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    } else {
      DeleteFileAt(dirFd, name.c_str());
    }
  }
  ::closedir(dir);
}

bool PathMissing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

bool DeleteFileForced(const std::string& fileName) {
  const std::string path = vq::Trim(fileName);
  if (path.empty()) return false;
  return DeleteFileAt(AT_FDCWD, path.c_str());
}

bool DeleteFolder(const std::string& path) {
  std::string folder = NormalizeFolder(path);
  if (folder.empty()) return false;
  std::error_code ec;
  folder = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (ec) return false;
  // Without the final "/" the name is the entry itself, not what a link there points to.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == "/") return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    ::unlink(folder.c_str());
  } else if (S_ISDIR(st.st_mode)) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) DeleteTreeContents(fd);
    ::rmdir(folder.c_str());
  } else {
    return true;  // no folder there; the file is not ours to delete
  }
  return PathMissing(folder);
}

bool DeletePath(const std::string& path) {
  const std::string trimmed = vq::Trim(path);
  return FolderExists(trimmed) ? DeleteFolder(trimmed) : DeleteFileForced(trimmed);
}
