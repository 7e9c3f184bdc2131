#include "spirv_patch.h"

namespace zr::d3d11 {
namespace {

// Gives the variable `variableId` of a SPIR-V module the location `location`.
void SetLocation(std::vector<uint32_t>& words, uint32_t variableId, uint32_t location) {
  constexpr uint32_t kOpDecorate = 71, kDecorationLocation = 30;
  for (size_t i = 5; i < words.size();) {
    uint32_t op = words[i] & 0xffff, count = words[i] >> 16;
    if (count == 0) break;
    if (op == kOpDecorate && count >= 4 && i + 3 < words.size() && words[i + 1] == variableId &&
        words[i + 2] == kDecorationLocation)
      words[i + 3] = location;
    i += count;
  }
}

}  // namespace

std::vector<uint32_t> MatchInputLocations(const ShaderContainerView& consumer, const ShaderContainerView& producer) {
  std::vector<uint32_t> words;
  for (const SignatureElement& in : consumer.inputs) {
    if (in.location == kNoLocation) continue;
    for (const SignatureElement& out : producer.outputs) {
      if (out.semanticName == in.semanticName && out.semanticIndex == in.semanticIndex && out.location != kNoLocation &&
          out.location != in.location) {
        if (words.empty()) words = consumer.spirv;
        SetLocation(words, in.variableId, out.location);
      }
    }
  }
  return words;
}

}  // namespace zr::d3d11
