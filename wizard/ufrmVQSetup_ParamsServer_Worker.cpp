// The server installation worker: replaces an earlier service of the server, writes its parameter
// file, copies the program, registers and starts the service and puts a launcher on the desktop.
#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>

#include "account/vqModManager.LicenseCli.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "platform/Processes.h"
#include "ufrmVQSetup_ParamsServer.h"
#include "vqWin.AppUninstall.h"
#include "vqWin.Services.h"

namespace {
std::atomic<int64_t> gPauseMs{3000};

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(gPauseMs.load())); }

bool SameFile(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Stops an earlier service of this server and, when its program lives elsewhere, removes it.
// False when the worker has failed.
bool ReplaceEarlierService(TvqSetupThread& th, const TvqServerSetupJob& job) {
  const std::string& svc = job.svcName_Server;
  const std::string oldProgram = GetServiceImagePath(svc);
  th.AddStatus("Sunucu hizmeti durduruluyor...");
  StopServiceAndWait("", svc, true);
  if (!oldProgram.empty()) KillProcessByFile(oldProgram);
  Pause();
  if (IsServiceRunning("", svc)) {
    th.Fail("Sunucu hizmeti durdurulamadı!");
    return false;
  }
  th.AddStatus("Sunucu hizmeti durduruldu.");
  if (!SameFile(oldProgram, job.SetupFolder + job.svcFileName_Server)) {
    th.AddStatus("Sunucu hizmeti kaldırılıyor...");
    RunProgramAndWait(oldProgram, "-uninstall -silent");
    Pause();
    if (ServiceExists("", svc)) {
      th.Fail("Sunucu hizmeti kaldırılamadı!");
      return false;
    }
    // Only the program file itself goes, never a folder the registration might name.
    if (std::filesystem::is_regular_file(oldProgram)) DeleteFileForced(oldProgram);
  }
  th.AddStatus("");
  return true;
}

// Registers and starts the service from the copied program. False when the worker has failed.
bool InstallService(TvqSetupThread& th, const TvqServerSetupJob& job) {
  const std::string program = job.SetupFolder + job.svcFileName_Server;
  th.AddStatus("Sunucu hizmeti kuruluyor...");
  if (!ServiceExists("", job.svcName_Server)) RunProgramAndWait(program, "-install -silent");
  if (!ServiceExists("", job.svcName_Server)) {
    th.Fail("Sunucu hizmeti kurulamadı!");
    return false;
  }
  StartServiceAndWait("", job.svcName_Server, true);
  th.AddStatus(CreateDesktopShortcut(job.ShortcutName, program, "Velquin", false)
                   ? "Masaüstü kısayolu oluşturuldu."
                   : "Masaüstü kısayolu oluşturulamadı!");
  return true;
}
}  // namespace

namespace vq {
void SetServerSetupPause(std::chrono::milliseconds pause) { gPauseMs.store(pause.count()); }
}  // namespace vq

bool WriteServerParams(const TvqServerSetupJob& job) {
  if (job.ServerCode.empty()) return false;
  const std::string fileName = vq::ServerParamsFileName(job.svcFileName_Server);
  const std::string folder = NormalizeFolder(GetCommonDataFolder() + "Server");
  bool written = false;
  try {
    written = CreateFolders(folder) &&
              vq::WriteServerParamsFile(fileName, {job.ServerCode, job.Key, job.Port1, job.Port2});
  } catch (...) {
    written = false;
  }
  // The old settings file goes whether or not the new one could be written.
  DeleteFileForced(fileName.substr(0, fileName.size() - 4) + ".srv");
  return written;
}

void ExecuteServerSetup(TvqSetupThread& th, const TvqServerSetupJob& job) {
  // A program without the vendor's signature changes nothing on this machine: checked before an
  // earlier service is touched.
  if (!IsVendorSigned(job.TempFolder + job.svcFileName_Server))
    return th.Fail("Uygulama dosyasının imzası doğrulanamadı!");
  if (ServiceExists("", job.svcName_Server) && !ReplaceEarlierService(th, job)) return;
  th.AddStatus("Dosyalar kopyalanıyor...");
  if (!CreateFolders(job.SetupFolder)) return th.Fail("Kurulum klasörü oluşturulamadı!");
  if (!WriteServerParams(job)) return th.Fail("Sunucu parametre dosyası oluşturulamadı!");
  CopySignedCompanion(th, job.TempFolder, job.SetupFolder, "Uninstall.exe");
  // A program that cannot be copied is a failed installation, never a silent success.
  if (!CopyProgram(job.TempFolder + job.svcFileName_Server, job.SetupFolder + job.svcFileName_Server))
    return th.Fail("Uygulama dosyası kopyalanamadı!");
  // A service that stays registered starts the new copy without the wizard running it first, so
  // the copy gets its execute rights here (its signature was checked above).
  vq::MakeExecutable(job.SetupFolder + job.svcFileName_Server);
  if (!InstallService(th, job)) return;
  InstallUpdateServiceStep(th, job.TempFolder, job.SetupFolder);
  th.AddStatus("");
  th.AddStatus("Kurulum tamamlandı.");
  th.Complete();
}
