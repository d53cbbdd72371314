/*
 * Assembles the application context on a short-lived thread whose stack size is set here instead
 * of inherited from the process limits. The caller blocks until that thread ends, so the result
 * passes through a local variable without a lock.
 */
#include "app/context.h"

#include <cstring>
#include <pthread.h>

#include "app/modes.h"

namespace kavo::app {

AppContext generated_context() {
  AppContext ctx;
  ctx.capabilities = &host::CapabilityList::app();
  ctx.assets = host::embedded_assets();
  return ctx;
}

AppContext build_context_on_big_stack() {
  constexpr size_t kStack = 8 * 1024 * 1024;
  struct Job {
    AppContext result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result = generated_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number and does not set errno, so the text comes from rc.
  // Going on to the join would use a thread handle that was never filled in.
  if (rc != 0) fatal("unable to create thread with 8MiB stack", std::strerror(rc));
  // The thread writes into job on this stack frame, so the join must come before the result is
  // moved out and the frame goes away.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace kavo::app
