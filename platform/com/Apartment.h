// Apartment initialisation: a per-thread count. Every thread that creates or
// uses COM objects here initialises its own single-threaded apartment first
// and uninitialises it once for every successful initialisation.
#ifndef DULP_PLATFORM_COM_APARTMENT_H
#define DULP_PLATFORM_COM_APARTMENT_H
#include "platform/com/ComTypes.h"

namespace platform {

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// reserved must be nullptr (else E_INVALIDARG). The first call on a thread
// answers S_OK, later ones S_FALSE; both raise the thread's count. A later
// call that asks for the other threading model answers RPC_E_CHANGED_MODE
// and does not count.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);

// Lowers the calling thread's count; does nothing at 0.
void CoUninitialize();

// The calling thread's count (0 when its apartment is not initialised).
uint32_t CoApartmentCount();

}  // namespace platform

#endif  // DULP_PLATFORM_COM_APARTMENT_H
