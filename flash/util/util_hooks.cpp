/*
 * Keeps one hook set for the whole program; readers get a live reference.
 */
#include "util_hooks.h"

namespace {
UtilEngineHooks g_hooks;
}  // namespace

UtilEngineHooks util_set_engine_hooks(const UtilEngineHooks& hooks) {
  const UtilEngineHooks previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

const UtilEngineHooks& util_engine_hooks() { return g_hooks; }
