// The system proxy settings of a test set with customproxy 0.
#include "engine/CTestSet.h"

void CTestSet::RefreshSystemProxy() {
  // No system proxy settings can be read on this platform yet, so no proxy
  // is found: the proxy goes, and the exception list and the bypass flag
  // keep their values, as they do whenever the system names no usable proxy.
  proxy[0] = '\0';
}
