/*
 * Keeps a thread_local count and model; the first initialisation sets the model, and later ones
 * must match it until the count falls back to 0.
 */
#include "platform/com/Apartment.h"

namespace platform {

namespace {

struct ApartmentState {
  uint32_t count = 0;
  DWORD model = 0;
};
thread_local ApartmentState apartment;

}  // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
  if (reserved != nullptr) return E_INVALIDARG;
  // Only the COINIT_APARTMENTTHREADED bit is kept, so any value without it counts as the
  // multithreaded model.
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (apartment.count == 0) {
    apartment.model = model;
    apartment.count = 1;
    return S_OK;
  }
  if (apartment.model != model) return RPC_E_CHANGED_MODE;
  if (apartment.count == UINT32_MAX) return E_UNEXPECTED;
  ++apartment.count;
  return S_FALSE;
}

void CoUninitialize() {
  if (apartment.count > 0) --apartment.count;
}

uint32_t CoApartmentCount() { return apartment.count; }

}  // namespace platform
