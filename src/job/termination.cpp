#include "job/termination.h"

#include <csignal>
#include <initializer_list>

namespace qv {
namespace {

volatile std::sig_atomic_t terminationFlag = 0;

extern "C" void onTerminate(int) {
  terminationFlag = 1;
}

// An interrupt or a hang-up ends the job as a spooler's SIGTERM does.
void setAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must return
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

void handleTermination() {
  setAction(onTerminate);
}
void ignoreTermination() {
  setAction(SIG_IGN);
}
bool terminationRequested() {
  return terminationFlag != 0;
}
void clearTerminationRequest() {
  terminationFlag = 0;
}

}  // namespace qv
