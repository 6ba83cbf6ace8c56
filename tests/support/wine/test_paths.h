// Where the Windows tests find the programs and libraries of the build: the directory
// that RENDALO_TEST_BIN names (CTest sets it to the build's bin directory, as a Windows
// path).
#pragma once

#include <windows.h>

#include <string>

namespace rendalo::testing {

inline std::string TestBinDir() {
  char dir[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableA("RENDALO_TEST_BIN", dir, sizeof dir);
  return length > 0 && length < sizeof dir ? std::string(dir, length) : std::string(".");
}

inline std::string SystemDirectory() {
  char dir[MAX_PATH] = {};
  ::GetSystemDirectoryA(dir, sizeof dir);
  return dir;
}

}  // namespace rendalo::testing
