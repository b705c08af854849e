/*
 * Starts a thread with signals blocked: a new thread inherits its creator's mask, so the mask is
 * changed around the creation and then restored.
 */
#include "thread_start.h"

#include <csignal>
#include <utility>

namespace foundation {

std::thread startThreadWithoutSignals(std::function<void()> body) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

}  // namespace foundation
