/*
 * Runs installation steps on a std::thread and passes status lines and end handlers to the UI
 * thread through the current UI dispatcher. Each handoff waits up to 10 s. AddStatus queues the
 * text under a lock, then posts a job that shows the oldest queued line. The destructor cancels
 * reporting and keeps events going until the worker ends. The steps both workers share are here as
 * well: the signature check, the retrying copy, the companion copy and the update service install.
 */
#include "vqSetupThread.h"

#include "platform/DeploymentSettings.h"
#include "platform/Signature.h"
#include "platform/UiDispatcher.h"

#include <filesystem>

#include "app/vqUtils.h"
#include "vqWin.Services.h"

namespace {
// A status line waits this long for the UI thread; a UI that is gone must not hold the worker.
constexpr std::chrono::seconds kUiWait{10};
}  // namespace

bool IsVendorSigned(const std::string& fileName) {
  auto settings = vq::DeploymentSettings::Current();
  // With no settings or an empty vendor key, no file counts as signed.
  if (!settings || settings->VendorPublicKey.empty()) return false;
  return vq::VerifySignedFile(fileName, settings->VendorPublicKey).Ok();
}

TvqSetupThread::TvqSetupThread(QWidget* page, TStatusSink sink, std::function<void()> onCompleted,
                               std::function<void()> onFailed)
    : FPage(page), FSink(std::move(sink)), FOnCompleted(std::move(onCompleted)),
      FOnFailed(std::move(onFailed)) {}

TvqSetupThread::~TvqSetupThread() {
  // Setting the cancel flag first makes later RunOnUi calls return at once and lets already queued
  // jobs skip their work. The wait lasts at most 60 s, and the join follows either way.
  FCancelled.store(true);
  if (!FThread.joinable()) return;
  // The worker may be waiting for the UI thread: keep events going until it ends.
  if (auto dispatcher = vq::CurrentUiDispatcher())
    dispatcher->WaitFor([this] { return FFinished.load(); }, std::chrono::seconds(60));
  FThread.join();
}

void TvqSetupThread::Start(TSteps steps) {
  FThread = std::thread([this, steps = std::move(steps)] {
    // An exception from the steps becomes a failure report. FFinished is set in every case, since
    // the destructor waits on it.
    try {
      steps(*this);
    } catch (const std::exception& e) {
      Fail(e.what());
    } catch (...) {
      Fail("?");
    }
    FFinished.store(true);
  });
}

void TvqSetupThread::RunOnUi(const std::function<void()>& job) {
  if (FCancelled.load()) return;
  auto dispatcher = vq::CurrentUiDispatcher();
  if (!dispatcher) return;
  try {
    dispatcher->Invoke(
        [this, job] {
          // Cancellation and the page are checked again on the UI thread, because either can
          // change between posting and running.
          if (!FCancelled.load() && FPage) job();
        },
        kUiWait);
  } catch (...) {
    // Errors of the page while showing a status are not the installation's.
  }
}

void TvqSetupThread::AddStatus(const std::string& text) {
  {
    std::lock_guard guard(FLock);
    FStatusTexts.push_back(text);
  }
  // Each job pops the oldest queued line rather than its own text, so lines appear in the order
  // they were added. If the queue is already empty, the job shows nothing.
  RunOnUi([this] {
    std::string first;
    {
      std::lock_guard guard(FLock);
      if (FStatusTexts.empty()) return;
      first = FStatusTexts.front();
      FStatusTexts.pop_front();
    }
    FSink(first);
  });
}

void TvqSetupThread::Fail(const std::string& message) {
  // Fail only reports and runs the failure handler; it does not stop the steps, so callers return
  // right after it.
  AddStatus("");
  AddStatus("Hata: " + message);
  RunOnUi(FOnFailed);
}

void TvqSetupThread::Complete() {
  RunOnUi(FOnCompleted);
}

namespace {
// With the copy retries a second apart, 120 tries allow about two minutes for a file in use.
std::atomic<int> gCopyRetries{120};
}  // namespace

namespace vq {
void SetProgramCopyRetries(int retries) { gCopyRetries.store(retries); }
}  // namespace vq

bool CopyProgram(const std::string& source, const std::string& destination) {
  return CopyFileSafe(source, destination, gCopyRetries.load());
}

bool CopySignedCompanion(TvqSetupThread& th, const std::string& tempFolder, const std::string& setupFolder,
                         const std::string& fileName) {
  if (!IsVendorSigned(tempFolder + fileName)) {
    th.AddStatus("İmzası doğrulanamadı: " + fileName);
    return false;
  }
  return CopyProgram(tempFolder + fileName, setupFolder + fileName);
}

void InstallUpdateServiceStep(TvqSetupThread& th, const std::string& tempFolder, const std::string& setupFolder) {
  const std::string fileName = "VelquinUpdateSvc.exe";
  // Nothing happens when the update service already exists or its file was not downloaded. An
  // unsigned file is only reported and does not fail the installation.
  if (ServiceExists("", "VelquinUpdateSvc") || !std::filesystem::is_regular_file(tempFolder + fileName)) return;
  if (!IsVendorSigned(tempFolder + fileName)) {
    th.AddStatus("İmzası doğrulanamadı: " + fileName);
  } else if (CopyProgram(tempFolder + fileName, setupFolder + fileName)) {
    th.AddStatus("Güncelleme hizmeti kuruluyor...");
    RunProgram(setupFolder + fileName, "-install -silent");
  } else {
    th.AddStatus("Güncelleme hizmeti kurulamadı!");
  }
}
