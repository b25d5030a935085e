// Names and folders of the program.
#include "vqApplicationConsts.h"

#include <stdexcept>

#include "platform/RootPrefix.h"
#include "vqUtils.h"

namespace {

// The file name without folder and extension, the way the Windows runtime splits it.
std::string BareName(const std::string& fileName) {
  // When there is no "/", find_last_of returns npos and npos + 1 wraps to 0, so the whole text is
  // kept. "/opt/v/VelquinSrv-A1B2.bin" becomes "VelquinSrv-A1B2.bin" here.
  std::string name = fileName.substr(fileName.find_last_of('/') + 1);
  // Only the last dot is cut, so "a.tar.gz" gives "a.tar".
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

std::string AppNameSuffix(const std::string& fileName) {
  const std::string name = BareName(fileName.empty() ? vq::ProgramFileName() : fileName);
  size_t at = name.find('-');
  // "-" wins even when a "_" comes earlier: "A_B-C" gives "C", and "A_B" gives "B".
  if (at == std::string::npos) at = name.find('_');
  return at == std::string::npos ? std::string() : name.substr(at + 1);
}

std::string ServerServiceName(const std::string& fileName) {
  const std::string suffix = AppNameSuffix(fileName);
  // The parentheses make the right operand a std::string; without them a const char* would be
  // added to a literal and the line would not compile.
  return suffix.empty() ? ServerServiceNamePrefix : ServerServiceNamePrefix + ("_" + suffix);
}

// Tries the common data folder first, then the system folder, then "Data/" beside the program. The
// special folders come back with a trailing "/", so plain concatenation is enough.
std::string GetCommonDataFolder() {
  const std::string common = GetSpecialFolder(CSIDL_COMMON_APPDATA);
  if (!common.empty()) return common + CommonDataFolderName + "/";
  const std::string system = GetSpecialFolder(CSIDL_SYSTEM);
  if (!system.empty()) return system + CommonDataFolderName + "/";
  const std::string own = vq::ProgramFileName();
  return own.substr(0, own.find_last_of('/') + 1) + "Data/";
}

std::string GetAppDataFolder() {
  std::string folder = GetCommonDataFolder() + BareName(vq::ProgramFileName()) + "/";
  // FolderExists short-circuits, so CreateFolders runs only for a missing folder.
  if (!FolderExists(folder) && !CreateFolders(folder))
    throw std::runtime_error("Unable to create directory " + folder);
  return folder;
}

std::string GetUISettingsFileName() {
  return GetAppDataFolder() + UISettingsFileName;
}
