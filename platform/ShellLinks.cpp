/*
 * Writes and reads desktop launcher files. FormatLauncher builds a [Desktop Entry] group from a
 * DesktopLauncher, escaping each value and quoting the program with LauncherExecField.
 * WriteDesktopLauncher either replaces the file atomically or, without replace, links a finished
 * temporary file into place so that an existing name is never overwritten. ReadDesktopLauncher
 * reverses the format by unescaping values and then unquoting Exec, so the fields of a launcher
 * written here come back.
 */
#include "ShellLinks.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFileWrite.h"

namespace vq {

namespace {

// A string value of the desktop entry format: one line, "\" written as "\\".
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// Besides the escapes EscapeValue writes, "\s" becomes a space. Any other escaped character stands
// for itself, and a lone trailing backslash is kept.
std::string UnescapeValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 's' ? ' ' : c;
  }
  return out;
}

// Undoes LauncherExecField after the value escapes are gone.
std::string UnquoteExec(const std::string& exec) {
  if (exec.size() < 2 || exec.front() != '"') return exec;
  std::string out;
  for (size_t i = 1; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < exec.size()) c = exec[++i];
    else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    out += c;
  }
  return out;
}

// Optional keys are written only when they are non-empty. Exec is always written; an empty target
// gives an empty quoted string.
std::string FormatLauncher(const DesktopLauncher& launcher) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapeValue(launcher.Name) + "\n";
  if (!launcher.Comment.empty()) text += "Comment=" + EscapeValue(launcher.Comment) + "\n";
  text += "Exec=" + EscapeValue(LauncherExecField(launcher.Target)) + "\n";
  if (!launcher.WorkingFolder.empty()) text += "Path=" + EscapeValue(launcher.WorkingFolder) + "\n";
  if (!launcher.Icon.empty()) text += "Icon=" + EscapeValue(launcher.Icon) + "\n";
  text += "Terminal=false\n";
  return text;
}

}  // namespace

// Example: run$1 50% becomes "run\$1 50%%" including the quotes. Doubling "%" keeps it from being
// read as a field code.
std::string LauncherExecField(const std::string& program) {
  std::string out = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // field codes start with "%"
    out += c;
  }
  return out + "\"";
}

LauncherWrite WriteDesktopLauncher(const std::string& file, const DesktopLauncher& launcher, bool replace) {
  // Launchers are executable so that desktops treat them as trusted.
  const std::string text = FormatLauncher(launcher);
  if (replace) return WriteFileAtomically(file, text, 0755) ? LauncherWrite::Written : LauncherWrite::Failed;

  // This check only saves work; the link below is what keeps an existing name untouched.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0) return LauncherWrite::AlreadyExists;
  std::string temp = file + ".tmp-XXXXXX";
  // mkostemp creates a unique name beside the target, so the hard link stays within one directory
  // and file system.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return LauncherWrite::Failed;
  ::close(fd);
  if (!WriteFileAtomically(temp, text, 0755)) {
    ::unlink(temp.c_str());
    return LauncherWrite::Failed;
  }
  // link() never replaces: a file that appeared meanwhile wins.
  int rc = ::link(temp.c_str(), file.c_str());
  // errno is saved here because the unlink that follows can change it.
  int err = errno;
  ::unlink(temp.c_str());
  if (rc == 0) return LauncherWrite::Written;
  return err == EEXIST ? LauncherWrite::AlreadyExists : LauncherWrite::Failed;
}

// Keys are taken only inside a [Desktop Entry] group, and any later group header ends it. Lines
// without "=" are skipped, and a repeated key keeps its last value. A file with no such group
// gives nullopt.
std::optional<DesktopLauncher> ReadDesktopLauncher(const std::string& file) {
  std::string text;
  if (!ReadWholeFile(file, text)) return std::nullopt;
  DesktopLauncher launcher;
  bool inEntry = false;
  bool sawEntry = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      sawEntry = sawEntry || inEntry;
      continue;
    }
    size_t eq = line.find('=');
    if (!inEntry || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = UnescapeValue(line.substr(eq + 1));
    if (key == "Name") launcher.Name = value;
    else if (key == "Comment") launcher.Comment = value;
    else if (key == "Exec") launcher.Target = UnquoteExec(value);
    else if (key == "Path") launcher.WorkingFolder = value;
    else if (key == "Icon") launcher.Icon = value;
  }
  if (!sawEntry) return std::nullopt;
  return launcher;
}

}  // namespace vq
