#include "fbxfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zr::fbx::Node root;
  std::string error;
  if (zr::fbx::ReadAscii({data, size}, root, error)) FuzzScene(root);
  return 0;
}
