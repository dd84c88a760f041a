/*
 * Gives the whole module one shared log object, built at first use.
 */
#include "lld/driver/ModuleLog.h"

CModuleLog& ModuleLog() {
  static CModuleLog log;
  return log;
}
