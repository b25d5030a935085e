#include "vqQtUiDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "app/vqAppInit.h"

namespace vq {

namespace {
// How often a wait re-checks its condition: conditions carry no notification of their own.
constexpr std::chrono::milliseconds kPollStep{10};
}  // namespace

QtUiDispatcher::QtUiDispatcher(QObject* context)
    : FContext(context), FClosed(std::make_shared<std::atomic<bool>>(false)) {}

QtUiDispatcher::~QtUiDispatcher() {
  Close();
}

void QtUiDispatcher::Close() {
  FClosed->store(true);
}

bool QtUiDispatcher::Post(Job fn) {
  QObject* context = FContext.data();
  if (FClosed->load() || !context) return false;
  auto closed = FClosed;
  // The closed flag is shared so that a job still queued when the dispatcher goes is dropped.
  return QMetaObject::invokeMethod(
      context,
      [closed, job = std::move(fn)]() {
        if (closed->load()) return;
        try {
          job();
        } catch (...) {
          // Qt cannot carry an exception through its loop: without an application handler the
          // error is written out and dropped.
          if (!HandleApplicationException(std::current_exception()))
            std::fprintf(stderr, "VelquinSetup: exception in a UI job dropped\n");
        }
      },
      Qt::QueuedConnection);
}

bool QtUiDispatcher::IsMainThread() const {
  QObject* context = FContext.data();
  QThread* uiThread = context ? context->thread() : nullptr;
  return uiThread && QThread::currentThread() == uiThread;
}

bool QtUiDispatcher::WaitFor(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto deadline =
      (timeout == kNoLimit || timeout > std::chrono::hours(24 * 365)) ? Clock::time_point::max()
                                                                      : now + timeout;
  if (condition()) return true;
  if (!IsMainThread()) {
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(kPollStep);
      if (condition()) return true;
    }
    return condition();
  }
  // On the UI thread: a nested loop that keeps events going and checks the condition on a timer.
  QEventLoop loop;
  QTimer tick;
  bool met = false;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (condition()) {
      met = true;
      loop.quit();
    } else if (Clock::now() >= deadline) {
      loop.quit();
    }
  });
  tick.start(static_cast<int>(kPollStep.count()));
  loop.exec();
  return met || condition();
}

}  // namespace vq
