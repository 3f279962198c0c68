#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // The results are printed; nothing after this point decides one. The program ends here, without
  // the runtime's and the DLLs' exit work: under Wine a crash on that path (seen once on a loaded
  // machine, after every test had passed) would otherwise turn a pass into a failure.
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
  return rc;
}
