// Location patching of SPIR-V between stages: glslang numbers each stage's varyings on
// its own, while Direct3D matches a stage's inputs to the previous stage's outputs by
// semantic. A consumer whose input sits at another location than the producer wrote it
// gets a copy of its module with the input moved there.
#pragma once

#include <shader_container.h>

#include <cstdint>
#include <vector>

namespace zr::d3d11 {

// The consumer's SPIR-V with every input moved to the location the producer writes its
// semantic at; empty when every input already sits there.
std::vector<uint32_t> MatchInputLocations(const ShaderContainerView& consumer, const ShaderContainerView& producer);

}  // namespace zr::d3d11
