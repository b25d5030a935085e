#pragma once
// Registration of the installed application: its entry in the list of installed programs and a
// launcher on the desktop. Free of Qt; callable from any thread.
#include <string>

// Writes the uninstall entry under ...\Uninstall\<keyName> (created when missing): DisplayIcon,
// DisplayName (the key name when empty), DisplayVersion, InstallLocation, NoModify, NoRepair,
// UninstallString, Publisher, in this order. Errors are swallowed.
void WriteUninstallEntry(const std::string& keyName, const std::string& programFile, const std::string& displayName,
                         const std::string& uninstallCommand);

// Puts a launcher "<name>.desktop" for the target on the user's (or, forAllUsers, the common)
// desktop. An existing launcher of that name is left untouched and the result is false.
bool CreateDesktopShortcut(const std::string& shortcutName, const std::string& targetFile,
                           const std::string& description, bool forAllUsers);
