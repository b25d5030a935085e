#pragma once
// The UI-thread dispatcher of the Qt program: jobs travel as queued calls through the Qt event
// loop of the application object, waits on the UI thread keep that loop running.
#include <QObject>
#include <QPointer>
#include <atomic>

#include "platform/UiDispatcher.h"

namespace vq {

class QtUiDispatcher : public UiDispatcher {
 public:
  // context lives on the UI thread (normally the QApplication); jobs run in its thread.
  explicit QtUiDispatcher(QObject* context);
  ~QtUiDispatcher() override;

  bool Post(Job fn) override;
  bool IsMainThread() const override;
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) override;

  // Refuses new jobs; queued ones are dropped unrun (for shutting down).
  void Close();

 private:
  QPointer<QObject> FContext;
  std::shared_ptr<std::atomic<bool>> FClosed;
};

}  // namespace vq
