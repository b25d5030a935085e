/*
 * Reads and writes the account module's local files: the mode's settings file (a server code, or a
 * server record with key and ports) and the account-data file, each enciphered whole with the
 * deployment's settings key. Every write goes through WriteCipheredFile, which creates the folder
 * and replaces the file atomically with owner-only rights. Reads fall back to a folder named after
 * the program, and client settings also fall back to older client files. File names depend on the
 * manager's current mode, so the mode must be set before loading or saving, and a manager-mode
 * account file also needs an e-mail.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "account/vqModManager.LicenseCli.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "platform/AtomicFileWrite.h"
#include "platform/DeploymentSettings.h"
#include "platform/RtcCrypt.h"

namespace {

// Both keys are read afresh from the current deployment settings at every call.
std::string SettingsKey() { return vq::DeploymentSettings::Current()->SettingsKey; }
std::string LegacyKey() { return vq::DeploymentSettings::Current()->LegacyKey; }

// Only an existing regular file counts: an empty name, a folder or a failed stat all give false,
// so callers can probe fallback names freely.
bool FileExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the trailing slash, so "/a/b/c.srv" gives "/a/b/". A name without a slash gives an empty
// string.
std::string FolderOf(const std::string& name) {
  const auto p = name.rfind('/');
  return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

// Strips the folder and the last extension, so "/opt/x/app.bin" gives "app". The p > 0 test keeps
// a leading-dot name such as ".cfg" whole.
std::string ProgramBaseName() {
  std::string n = vq::ProgramFileName();
  if (auto p = n.rfind('/'); p != std::string::npos) n = n.substr(p + 1);
  if (auto p = n.rfind('.'); p != std::string::npos && p > 0) n = n.substr(0, p);
  return n;
}

// Eight uppercase hex digits, zero-padded: 255 gives "000000FF". The buffer holds those eight plus
// the terminator.
std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

}  // namespace

namespace vq {

// Enciphers a copy, so the caller's text stays plain. Any exception from the cipher, folder
// creation or write becomes false.
bool WriteCipheredFile(const std::string& fileName, const std::string& text, const std::string& key) {
  try {
    std::string bytes = text;
    TRtcCrypt c;
    c.SetKeyText(key);
    c.Crypt(bytes);
    const std::string folder = FolderOf(fileName);
    if (!folder.empty()) CreateFolders(folder);
    // Account data and keys: owner-only, never a half-written file.
    return WriteFileAtomically(fileName, bytes, 0600);
  } catch (...) {
    return false;
  }
}

// A missing file gives false and leaves text untouched. True only means the bytes were read and
// deciphered; it does not show that the key matched.
bool ReadCipheredFile(const std::string& fileName, std::string& text, const std::string& key) {
  try {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    TRtcCrypt c;
    c.SetKeyText(key);
    c.DeCrypt(text);
    return true;
  } catch (...) {
    return false;
  }
}

bool WriteServerParamsFile(const std::string& fileName, const TServerParams& params) {
  TRtcRecord rec;
  rec.setString("c", params.ServerCode).setString("k", params.Key).setInteger("p", params.Port1);
  rec.setInteger("p2", params.Port2);
  return WriteCipheredFile(fileName, rec.toCode(), SettingsKey());
}

// True only when the file exists, is read, parses and yields a non-empty normalized code. On
// false, params may already be partly filled.
bool ReadServerParamsFile(const std::string& fileName, TServerParams& params) {
  std::string text;
  if (!FileExists(fileName) || !vq::ReadCipheredFile(fileName, text, SettingsKey())) return false;
  try {
    TRtcRecord rec = TRtcRecord::FromCode(text);
    params.ServerCode = NormalizeCode(rec.asString("c"));
    params.Key = rec.asString("k");
    params.Port1 = rec.asInteger("p");
    params.Port2 = rec.asInteger("p2");
    return !params.ServerCode.empty();
  } catch (...) {
    return false;
  }
}

std::string ServerParamsFileName(const std::string& serverProgramFileName) {
  return GetCommonDataFolder() + "Server/" + ServerServiceName(serverProgramFileName) + ".prm";
}

}  // namespace vq

// Both loads use the manager's mode at this moment. With the mode still unknown, neither finds a
// file name and both return false.
TGateLicenseCli_Settings::TGateLicenseCli_Settings(TGateModuleManager_LicenseCli* aModuleManager)
    : FModuleManager(aModuleManager) {
  Settings_Load();
  License_Load("");
}

// Client mode uses one shared Params.srv, and server mode uses one file per service name. Other
// modes and any exception give an empty name.
std::string TGateLicenseCli_Settings::FileName_Settings() const {
  try {
    switch (FModuleManager->Mode()) {
      case licConnTypeClient: return GetCommonDataFolder() + "Params.srv";
      case licConnTypeServer: return GetAppDataFolder() + ServerServiceName() + ".prm";
      default: return {};
    }
  } catch (...) {
    return {};
  }
}

std::string TGateLicenseCli_Settings::FileName_License(const std::string& aManagerEMail) const {
  try {
    switch (FModuleManager->Mode()) {
      case licConnTypeClient: return GetCommonDataFolder() + "Settings.srv";
      case licConnTypeServer: return GetAppDataFolder() + ServerServiceName() + ".srv";
      // Manager mode keeps one file per e-mail, named by the e-mail's CRC32 in hex, so an empty
      // e-mail has no file.
      case licConnTypeManager:
        if (aManagerEMail.empty()) return {};
        return GetCommonDataFolder() + "Manager/" + Hex8(TextCRC32(aManagerEMail)) + "-Settings.srv";
      default: return {};
    }
  } catch (...) {
    return {};
  }
}

bool TGateLicenseCli_Settings::Settings_Load() {
  auto* m = FModuleManager;
  if (m->Mode() == licConnTypeClient) {
    std::string text;
    const std::string name = FileName_Settings();
    if (FileExists(name) && vq::ReadCipheredFile(name, text, SettingsKey())) m->SetServerCode(NormalizeCode(text));
    // With no code from the current file, and no RHA marker, the older client files are tried:
    // vqClient.srv first, else zrkClient.srv. Each is read with the legacy key, then with the
    // settings key.
    if (m->ServerCode().empty() && !HasRhaMarker()) {
      const std::string dir = GetCommonDataFolder() + "Client/";
      std::string legacy = dir + "vqClient.srv";
      if (!FileExists(legacy)) legacy = dir + "zrkClient.srv";
      if (FileExists(legacy)) {
        if (vq::ReadCipheredFile(legacy, text, LegacyKey())) m->SetServerCode(NormalizeCode(text));
        if (m->ServerCode().empty() && vq::ReadCipheredFile(legacy, text, SettingsKey()))
          m->SetServerCode(NormalizeCode(text));
      }
    }
    // Nothing is written back here, so a code taken from an older file reaches only the manager
    // until a save.
    return !m->ServerCode().empty();
  }
  if (m->Mode() == licConnTypeServer) {
    std::string name = FileName_Settings();
    // A missing per-service file falls back to Params.srv in a subfolder named after the program.
    if (!FileExists(name)) name = FolderOf(name) + ProgramBaseName() + "/Params.srv";
    vq::TServerParams p;
    if (!FileExists(name)) return false;
    std::string text;
    if (!vq::ReadCipheredFile(name, text, SettingsKey())) return false;
    try {
      TRtcRecord rec = TRtcRecord::FromCode(text);
      m->SetServerCode(NormalizeCode(rec.asString("c")));
      // The record's "k" field becomes the manager's password, and the casts cut the ports to 16
      // bits.
      m->SetPassword(rec.asString("k"));
      m->SetServerPort1(static_cast<uint16_t>(rec.asInteger("p")));
      m->SetServerPort2(static_cast<uint16_t>(rec.asInteger("p2")));
      return !m->ServerCode().empty();
    } catch (...) {
      return false;
    }
  }
  return false;
}

bool TGateLicenseCli_Settings::Settings_Save() {
  auto* m = FModuleManager;
  if (m->Mode() == licConnTypeClient) {
    const std::string text = NormalizeCode(m->ServerCode());
    if (text.empty()) return false;
    // Makes up to four attempts and sleeps after each failure, including the last, so a total
    // failure blocks about 4 × 1000 ms with the default delay.
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (vq::WriteCipheredFile(FileName_Settings(), text, SettingsKey())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelayMs));
    }
    return false;
  }
  if (m->Mode() == licConnTypeServer) {
    if (m->ServerCode().empty()) return false;
    return vq::WriteServerParamsFile(FileName_Settings(),
                                     {m->ServerCode(), m->Password(), m->ServerPort1(), m->ServerPort2()});
  }
  return false;
}

bool TGateLicenseCli_Settings::License_Load(const std::string& aManagerEMail) {
  std::string name = FileName_License(aManagerEMail);
  // Without a name (no mode, or no e-mail yet) there is nothing of ours to load: a relative name
  // would depend on the current directory.
  if (name.empty()) return false;
  if (!FileExists(name)) {
    const std::string alt = FolderOf(name) + ProgramBaseName() + "/Settings.srv";
    if (FileExists(alt)) name = alt;
  }
  if (!FileExists(name)) return false;
  std::string text;
  if (!vq::ReadCipheredFile(name, text, SettingsKey())) return false;
  // True once the file was read and handed to FromCode; what FromCode makes of the text is not
  // checked here.
  FModuleManager->License().FromCode(text);
  return true;
}

bool TGateLicenseCli_Settings::License_Save(const std::string& aManagerEMail) {
  const std::string name = FileName_License(aManagerEMail);
  if (name.empty()) return false;
  return vq::WriteCipheredFile(name, FModuleManager->License().ToCode(), SettingsKey());
}
