#pragma once
// Desktop shortcuts as freedesktop launchers (<name>.desktop, Type=Application).
#include <optional>
#include <string>

namespace vq {

struct DesktopLauncher {
  std::string Name;           // shown under the icon
  std::string Target;         // the program; written quoted into Exec, never run through a shell
  std::string WorkingFolder;  // Path=
  std::string Comment;        // the description
  std::string Icon;           // optional
};

enum class LauncherWrite { Written, AlreadyExists, Failed };

// Writes the launcher file. With replace false an existing file (or link) of that name is left
// exactly as it is: the new file is linked into place, which fails when the name is taken.
LauncherWrite WriteDesktopLauncher(const std::string& file, const DesktopLauncher& launcher, bool replace = false);

// Reads back a launcher we wrote (Name, Exec target, Path, Comment, Icon of [Desktop Entry]).
std::optional<DesktopLauncher> ReadDesktopLauncher(const std::string& file);

// Exec= value for one program path: quoted, with the characters the format reserves escaped.
std::string LauncherExecField(const std::string& program);

}  // namespace vq
