#pragma once
// The installation worker: runs the steps of a page on its own thread and reports each status
// line to the page on the UI thread, waiting until it is shown.
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TvqSetupThread {
 public:
  using TStatusSink = std::function<void(const std::string& text)>;
  using TSteps = std::function<void(TvqSetupThread& thread)>;

  // sink and the end handlers run on the UI thread, only while page exists.
  TvqSetupThread(QWidget* page, TStatusSink sink, std::function<void()> onCompleted,
                 std::function<void()> onFailed);
  ~TvqSetupThread();  // stops reporting and waits for the thread (bounded by the steps' own waits)

  void Start(TSteps steps);
  bool Finished() const { return FFinished.load(); }

  void AddStatus(const std::string& text);
  void Fail(const std::string& message);
  void Complete();

 private:
  void RunOnUi(const std::function<void()>& job);

  QPointer<QWidget> FPage;
  TStatusSink FSink;
  std::function<void()> FOnCompleted, FOnFailed;
  std::mutex FLock;
  std::deque<std::string> FStatusTexts;
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

// Checks a downloaded program against the vendor's key before it is copied.
bool IsVendorSigned(const std::string& fileName);

// Copies a downloaded program into place, trying again a second apart (120 times) while it is
// in use; tests lower the count.
bool CopyProgram(const std::string& source, const std::string& destination);
namespace vq {
void SetProgramCopyRetries(int retries);
}  // namespace vq

// Steps both workers share (on the worker thread).
// Copies a downloaded companion program only when it carries the vendor's signature; otherwise
// reports "İmzası doğrulanamadı: <file>" and copies nothing. Returns whether it was copied.
bool CopySignedCompanion(TvqSetupThread& th, const std::string& tempFolder, const std::string& setupFolder,
                         const std::string& fileName);
// Installs the update service when it is missing and its file was downloaded.
void InstallUpdateServiceStep(TvqSetupThread& th, const std::string& tempFolder, const std::string& setupFolder);
