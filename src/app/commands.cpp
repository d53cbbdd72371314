/*
 * Quits on a page's request; the exit is only asked for, so control returns here to build the
 * answer.
 */
#include "app/commands.h"

namespace kavo::app {

host::Answer quit_app(host::CommandContext& ctx) {
  ctx.app.request_exit(0);
  return host::ok();
}

}  // namespace kavo::app
