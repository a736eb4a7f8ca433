/*
 * Checks the per-thread apartment count kept by CoInitializeEx and CoUninitialize: a repeat in the
 * same mode nests and answers S_FALSE, a different mode is refused, each thread starts at zero,
 * extra uninitialize calls stay at zero, and a non-null reserved argument is rejected.
 */
#include "platform/com/Apartment.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

TEST(Apartment, CountsPerThread) {
  std::thread([] {
    EXPECT_EQ(CoApartmentCount(), 0u);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Two, not three: the refused mode change adds nothing.
    EXPECT_EQ(CoApartmentCount(), 2u);
    std::thread([] { EXPECT_EQ(CoApartmentCount(), 0u); }).join();  // its own count
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoApartmentCount(), 0u);
    CoUninitialize();  // one too many: nothing happens
    EXPECT_EQ(CoApartmentCount(), 0u);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // a fresh start
    CoUninitialize();
    int reserved;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED), E_INVALIDARG);
    EXPECT_EQ(CoApartmentCount(), 0u);
  }).join();
}

}  // namespace
}  // namespace platform
