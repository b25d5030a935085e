// Folders: normalising, creating, the special folders of the Linux tree and the temporary folder.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/RootPrefix.h"
#include "vqUtils.h"

namespace {

// The value of the named variable; an unset variable and one set to an empty text both give "".
std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// HOME wins; only when it is unset or empty is the password entry of the real user id read, and
// the result is "" when neither gives a folder.
std::string HomeFolder() {
  std::string home = EnvOrEmpty("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  return home;
}

// XDG_DESKTOP_DIR from a user-dirs.dirs file ("$HOME/Desktop" or an absolute path).
std::string DesktopFromUserDirs(const std::string& file, const std::string& home) {
  // A file that cannot be opened fails the first getline, so a missing file gives "". Lines are
  // trimmed and must begin with XDG_DESKTOP_DIR=; the first value that ends up absolute wins, e.g.
  // "$HOME/Schreibtisch" with home /home/ann gives /home/ann/Schreibtisch.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    line = vq::Trim(line);
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // A relative entry is not valid in that file; it is ignored like xdg-user-dirs does.
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

// Order: the invoking user of an elevated run, then the XDG_DESKTOP_DIR variable, then
// user-dirs.dirs under XDG_CONFIG_HOME or ~/.config, then home + "/Desktop"; "" only when no home
// is known.
std::string UserDesktop() {
  // An elevated run works on the desktop of the user who asked for it.
  if (const auto user = vq::InvokingUser()) {
    // Only the invoking user's ~/.config is read here, since the XDG variables in this environment
    // are those of the elevated process.
    const std::string desktop = DesktopFromUserDirs(user->Home + "/.config/user-dirs.dirs", user->Home);
    return desktop.empty() ? user->Home + "/Desktop" : desktop;
  }
  std::string fromEnv = EnvOrEmpty("XDG_DESKTOP_DIR");
  if (!fromEnv.empty()) return fromEnv;
  const std::string home = HomeFolder();
  std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::string desktop = DesktopFromUserDirs(config + "/user-dirs.dirs", home);
  if (!desktop.empty()) return desktop;
  return home.empty() ? std::string() : home + "/Desktop";
}

}  // namespace

namespace vq {

// Only a process whose effective uid is 0 has an invoking user. PKEXEC_UID is preferred over
// SUDO_UID; the text must be a whole decimal number, so "1000" passes while "1000x" fails, and 0
// is refused because root invoking root is no other user. The uid must also have a password entry
// with a non-empty home.
std::optional<TInvokingUser> InvokingUser() {
  if (geteuid() != 0) return std::nullopt;
  std::string uidText = EnvOrEmpty("PKEXEC_UID");
  if (uidText.empty()) uidText = EnvOrEmpty("SUDO_UID");
  if (uidText.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long uid = std::strtoul(uidText.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || uid == 0) return std::nullopt;
  const passwd* pw = getpwuid(static_cast<uid_t>(uid));
  if (!pw || !pw->pw_dir || !*pw->pw_dir) return std::nullopt;
  return TInvokingUser{static_cast<unsigned>(uid), static_cast<unsigned>(pw->pw_gid), pw->pw_dir};
}

// Gives the folder with a trailing '/', or "" on failure; e.g. "/tmp/app/" is handled as
// "/tmp/app" and made with mode 0700 when absent.
std::string PreparePrivateFolder(const std::string& folder) {
  std::string path = NormalizeFolder(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return {};
  const size_t slash = path.find_last_of('/');
  // Parents are made first; their result is not checked because the mkdir below fails anyway when
  // they are missing.
  if (slash != std::string::npos && slash > 0) CreateFolders(path.substr(0, slash));
  if (::mkdir(path.c_str(), 0700) == 0) return path + "/";
  // An existing path is used only if lstat shows a real directory, not a symlink, owned by the
  // effective user, whose group and other bits are already clear or can be cleared with chmod to
  // 0700.
  struct stat st {};
  if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      ((st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0))
    return path + "/";
  // Otherwise a fresh sibling, the path plus "." and six characters chosen by mkdtemp, is made
  // with mode 0700.
  std::string pattern = path + ".XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  return pattern + "/";
}

}  // namespace vq

// Trims, ensures a final '/', then turns each backslash into '/'; "" stays "". Example: " a\b "
// becomes "a/b/".
std::string NormalizeFolder(const std::string& path) {
  std::string result = vq::Trim(path);
  if (!result.empty() && result.back() != '/') result.push_back('/');
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

// stat follows symlinks, so a link to a directory counts; a blank path is false.
bool FolderExists(const std::string& path) {
  const std::string trimmed = vq::Trim(path);
  struct stat st {};
  return !trimmed.empty() && ::stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each prefix ending before a '/' is made in turn, e.g. "/a/b" tries "/a" then "/a/b", skipping
// the empty prefix before a leading '/'. mkdir failures are ignored and only the final
// FolderExists decides; 0777 is narrowed by the umask.
bool CreateFolders(const std::string& path) {
  std::string full = vq::Trim(path);
  if (full.empty()) return false;
  if (full.back() != '/') full.push_back('/');
  for (size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
    const std::string prefix = full.substr(0, slash);
    if (!prefix.empty() && !FolderExists(prefix)) ::mkdir(prefix.c_str(), 0777);
  }
  return FolderExists(full);
}

// Maps each CSIDL id to a Linux folder passed through UnderRoot, ending in '/'; an unknown id
// gives "", as does the user desktop when no home is known.
std::string GetSpecialFolder(int id) {
  switch (id) {
    case CSIDL_DESKTOPDIRECTORY:
      return NormalizeFolder(UserDesktop());
    case CSIDL_COMMON_DESKTOPDIRECTORY:
      return NormalizeFolder(vq::UnderRoot("/usr/local/share/applications/"));
    case CSIDL_COMMON_APPDATA:
      return NormalizeFolder(vq::UnderRoot("/var/lib/"));
    case CSIDL_WINDOWS:
      return NormalizeFolder(vq::UnderRoot("/etc/"));
    case CSIDL_SYSTEM:
      return NormalizeFolder(vq::UnderRoot("/etc/velquin/"));
    case CSIDL_PROGRAM_FILES:
      return NormalizeFolder(vq::UnderRoot("/opt/"));
    default:
      return {};
  }
}

std::string GetCommonDesktopFolder() {
  return GetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
}
std::string GetUserDesktopFolder() {
  return GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
}
std::string GetProgramFilesFolder() {
  return GetSpecialFolder(CSIDL_PROGRAM_FILES);
}
std::string GetWindowsFolder() {
  return GetSpecialFolder(CSIDL_WINDOWS);
}

// TMPDIR, then XDG_RUNTIME_DIR, then /tmp, always with a trailing '/'.
std::string GetTempFolder() {
  std::string temp = EnvOrEmpty("TMPDIR");
  if (temp.empty()) temp = EnvOrEmpty("XDG_RUNTIME_DIR");
  if (temp.empty()) temp = "/tmp";
  return NormalizeFolder(temp);
}

// Only the path is built; nothing is created. With an empty name the program file's base name
// minus its last extension is used, so "/opt/v/setup.bin" with /tmp as temp folder gives
// "/tmp/setup/".
std::string GetTempAppFolder(const std::string& name) {
  std::string folderName = name;
  if (folderName.empty()) {
    folderName = vq::ProgramFileName();
    folderName = folderName.substr(folderName.find_last_of('/') + 1);
    if (const size_t dot = folderName.find_last_of('.'); dot != std::string::npos) folderName.erase(dot);
  }
  return NormalizeFolder(GetTempFolder() + folderName);
}
