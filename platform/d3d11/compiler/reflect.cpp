/*
 * Validates a SPIR-V module, then reflects it with the SPIRV-Cross C API into a
 * ShaderContainerView: its single entry point, its input and output signatures and its resource
 * bindings. ReflectSpirv validates first, builds a SPIRV-Cross context owned by a unique_ptr,
 * checks the entry point against the view's stage, and clears the three lists before a Reflector
 * fills them. Reflector writes signature elements through Elements and Element, then bindings
 * through Bindings and Binding. Each step stops at the first fault and leaves its message in the
 * caller's error string.
 */
#include "reflect.h"

#include <spirv_cross/spirv_cross_c.h>
#include <spirv-tools/libspirv.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace zr::d3d11 {
namespace {

// ---- Validation --------------------------------------------------------------------------------
// SPIRV-Cross reads only valid modules safely, so every module is validated first. The id
// bound sizes SPIRV-Cross's tables; a module may not claim more ids than this many per word
// of its own, which keeps what a damaged one makes it allocate in proportion to its size.
constexpr uint32_t kIdsPerWord = 4;
constexpr uint32_t kMinIdBound = 4096;

// Returns true when the module passes the Vulkan 1.1 validator, and otherwise sets error to the
// first diagnostic. The id bound scales with module size: a 2000-word module gets max(4096, 8000)
// = 8000, capped at a fixed limit before narrowing to 32 bits.
bool Validate(const std::vector<uint32_t>& words, std::string* error) {
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
  std::string message;
  // Keeps only the first diagnostic the validator reports.
  tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* m) {
    if (message.empty()) message = m;
  });
  spvtools::ValidatorOptions options;
  // HLSL packs constant buffers by its own rules, which the relaxed block layout allows.
  options.SetRelaxBlockLayout(true);
  const uint64_t bound = std::max<uint64_t>(kMinIdBound, uint64_t{kIdsPerWord} * words.size());
  options.SetUniversalLimit(spv_validator_limit_max_id_bound,
                            static_cast<uint32_t>(std::min<uint64_t>(bound, 0x3FFFFF)));
  if (tools.Validate(words.data(), words.size(), options)) return true;
  *error = "invalid SPIR-V: " + message;
  return false;
}

// ---- Signatures ----------------------------------------------------------------------------

struct BuiltInMeaning {
  SpvBuiltIn builtIn;
  SystemValue value;
  const char* name;  // the semantic when the module gives none
};
// Maps each supported built-in to its system value and to the default semantic used when no
// UserSemantic decoration is present. Built-ins not listed become SystemValue::Other and need an
// explicit semantic. FragCoord and Position share SV_POSITION.
constexpr BuiltInMeaning kBuiltIns[] = {
    {SpvBuiltInPosition, SystemValue::Position, "SV_POSITION"},
    {SpvBuiltInFragCoord, SystemValue::Position, "SV_POSITION"},
    {SpvBuiltInClipDistance, SystemValue::ClipDistance, "SV_CLIPDISTANCE"},
    {SpvBuiltInCullDistance, SystemValue::CullDistance, "SV_CULLDISTANCE"},
    {SpvBuiltInLayer, SystemValue::RenderTargetArrayIndex, "SV_RENDERTARGETARRAYINDEX"},
    {SpvBuiltInViewportIndex, SystemValue::ViewportArrayIndex, "SV_VIEWPORTARRAYINDEX"},
    {SpvBuiltInVertexIndex, SystemValue::VertexID, "SV_VERTEXID"},
    {SpvBuiltInInstanceIndex, SystemValue::InstanceID, "SV_INSTANCEID"},
    {SpvBuiltInPrimitiveId, SystemValue::PrimitiveID, "SV_PRIMITIVEID"},
    {SpvBuiltInFrontFacing, SystemValue::IsFrontFace, "SV_ISFRONTFACE"},
    {SpvBuiltInSampleId, SystemValue::SampleIndex, "SV_SAMPLEINDEX"},
    {SpvBuiltInTessLevelOuter, SystemValue::TessFactor, "SV_TESSFACTOR"},
    {SpvBuiltInTessLevelInner, SystemValue::InsideTessFactor, "SV_INSIDETESSFACTOR"},
    {SpvBuiltInFragDepth, SystemValue::Depth, "SV_DEPTH"},
    {SpvBuiltInSampleMask, SystemValue::Coverage, "SV_COVERAGE"},
};

// "TEXCOORD3" -> ("TEXCOORD", 3), the name upper-cased; false when it is too long to keep.
bool SplitSemantic(const std::string& semantic, SignatureElement* e) {
  // Scans back over trailing digits, so digits ends as the length of the name part.
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
  // A string that is all digits, or whose digit run is longer than nine characters, is kept whole
  // with index 0. So "123" stays a name, and a parsed index stays below one billion.
  if (digits == 0 || semantic.size() - digits > 9) digits = semantic.size();
  if (digits > kMaxNameLength) return false;
  e->semanticName.assign(semantic, 0, digits);
  for (char& c : e->semanticName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  e->semanticIndex = 0;
  // For "TEXCOORD3", digits is 8 and the loop gives index 3; with no trailing digits the index
  // stays 0.
  for (size_t i = digits; i < semantic.size(); ++i) e->semanticIndex = e->semanticIndex * 10 + (semantic[i] - '0');
  return true;
}

// The component type and count of a scalar or vector type, or of one column of a matrix
// type; false for anything else. Array dimensions are left to the caller.
bool Components(spvc_type type, ComponentType* component, uint32_t* count) {
  // Every width of a kind maps to the same component type, and booleans report as unsigned
  // integers.
  switch (spvc_type_get_basetype(type)) {
    case SPVC_BASETYPE_FP16:
    case SPVC_BASETYPE_FP32:
    case SPVC_BASETYPE_FP64:
      *component = ComponentType::Float;
      break;
    case SPVC_BASETYPE_INT8:
    case SPVC_BASETYPE_INT16:
    case SPVC_BASETYPE_INT32:
    case SPVC_BASETYPE_INT64:
      *component = ComponentType::SInt;
      break;
    case SPVC_BASETYPE_BOOLEAN:
    case SPVC_BASETYPE_UINT8:
    case SPVC_BASETYPE_UINT16:
    case SPVC_BASETYPE_UINT32:
    case SPVC_BASETYPE_UINT64:
      *component = ComponentType::UInt;
      break;
    default:
      return false;
  }
  *count = spvc_type_get_vector_size(type);
  // Fails for an empty vector or one wider than four, so callers can rely on count being in 1..4.
  return *count >= 1 && *count <= 4;
}

// The length of array dimension `d` of `type`, or 0 when it is not a literal (a
// specialisation constant) or the array has no fixed size.
uint32_t ArrayLength(spvc_type type, unsigned d) {
  return spvc_type_array_dimension_is_literal(type, d) ? spvc_type_get_array_dimension(type, d) : 0;
}

// A resource of the module with what SPIRV-Cross made of it.
struct Resource {
  spvc_resource_type kind;
  spvc_reflected_resource resource;
};

class Reflector {
 public:
  // Keeps the compiler and writes into the view and error string owned by the caller, so both must
  // outlive the Reflector.
  Reflector(spvc_compiler compiler, ShaderContainerView* shader, std::string* error)
      : c_(compiler), s_(shader), error_(error) {}

  bool Signatures(spvc_resources resources) {
    if (s_->stage == ShaderStage::Compute) return true;  // compute shaders have no signatures
    // Inputs are reflected before outputs, and outputs are skipped if inputs fail.
    return Elements(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_INPUT, true) &&
           Elements(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT, false);
  }

  bool Bindings(spvc_resources resources) {
    constexpr spvc_resource_type kKinds[] = {
        SPVC_RESOURCE_TYPE_UNIFORM_BUFFER,       SPVC_RESOURCE_TYPE_STORAGE_BUFFER,
        SPVC_RESOURCE_TYPE_SUBPASS_INPUT,        SPVC_RESOURCE_TYPE_STORAGE_IMAGE,
        SPVC_RESOURCE_TYPE_SAMPLED_IMAGE,        SPVC_RESOURCE_TYPE_ATOMIC_COUNTER,
        SPVC_RESOURCE_TYPE_PUSH_CONSTANT,        SPVC_RESOURCE_TYPE_SEPARATE_IMAGE,
        SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS,    SPVC_RESOURCE_TYPE_ACCELERATION_STRUCTURE,
        SPVC_RESOURCE_TYPE_SHADER_RECORD_BUFFER,
    };
    // Every kind is gathered, push constants and storage images included, so that Binding rejects
    // those with a specific message instead of leaving them out.
    std::vector<Resource> all;
    for (spvc_resource_type kind : kKinds) {
      const spvc_reflected_resource* list = nullptr;
      size_t count = 0;
      if (spvc_resources_get_resource_list_for_type(resources, kind, &list, &count) != SPVC_SUCCESS)
        return Fail("resource reflection failed");
      for (size_t i = 0; i < count; ++i) all.push_back({kind, list[i]});
    }
    // By variable id, so that the first fault reported is that of the first declared.
    std::sort(all.begin(), all.end(),
              [](const Resource& a, const Resource& b) { return a.resource.id < b.resource.id; });
    for (const Resource& r : all)
      if (!Binding(r)) return false;
    // After all resources pass, the list is reordered by binding number; the earlier id order only
    // decides which fault is reported.
    std::sort(s_->bindings.begin(), s_->bindings.end(),
              [](const ResourceBindingDesc& a, const ResourceBindingDesc& b) { return a.binding < b.binding; });
    return true;
  }

 private:
  bool Fail(const std::string& why) {
    *error_ = why;
    return false;
  }
  bool Has(SpvId id, SpvDecoration d) const { return spvc_compiler_has_decoration(c_, id, d) != SPVC_FALSE; }

  // One direction's user and built-in variables by variable id, which glslang gives in the
  // order of the entry point's interface.
  bool Elements(spvc_resources resources, spvc_resource_type userKind, spvc_builtin_resource_type builtInKind,
                bool input) {
    const spvc_reflected_resource* user = nullptr;
    const spvc_reflected_builtin_resource* builtIns = nullptr;
    size_t userCount = 0, builtInCount = 0;
    if (spvc_resources_get_resource_list_for_type(resources, userKind, &user, &userCount) != SPVC_SUCCESS ||
        spvc_resources_get_builtin_resource_list_for_type(resources, builtInKind, &builtIns, &builtInCount) !=
            SPVC_SUCCESS)
      return Fail("interface reflection failed");
    // User variables and built-ins are merged so that both follow one id order.
    std::vector<spvc_reflected_resource> variables(user, user + userCount);
    for (size_t i = 0; i < builtInCount; ++i) variables.push_back(builtIns[i].resource);
    std::sort(variables.begin(), variables.end(),
              [](const spvc_reflected_resource& a, const spvc_reflected_resource& b) { return a.id < b.id; });
    // A built-in block lists each of its members under the same variable.
    variables.erase(
        std::unique(variables.begin(), variables.end(),
                    [](const spvc_reflected_resource& a, const spvc_reflected_resource& b) { return a.id == b.id; }),
        variables.end());
    for (const spvc_reflected_resource& v : variables)
      if (!Element(v, input)) return false;
    return true;
  }

  // Appends signature elements for one interface variable: a built-in yields exactly one, and a
  // user variable yields one per array element or matrix column.
  bool Element(const spvc_reflected_resource& var, bool input) {
    const spvc_type type = spvc_compiler_get_type_handle(c_, var.type_id);
    if (type == nullptr) return Fail("interface variable of unknown type");
    // Geometry, hull and domain shaders see their per-vertex data as arrays over the vertices.
    const bool perVertex = !Has(var.id, SpvDecorationPatch) &&
                           ((s_->stage == ShaderStage::Geometry && input) || s_->stage == ShaderStage::Hull ||
                            (s_->stage == ShaderStage::Domain && input));
    unsigned dimensions = spvc_type_get_num_array_dimensions(type);  // the outermost is the last
    // Drops the outermost per-vertex array so that the element type is what remains; a geometry
    // shader's float4 input[3] reflects as one float4 element.
    if (perVertex && dimensions > 0) --dimensions;
    std::vector<SignatureElement>& list = input ? s_->inputs : s_->outputs;
    // This early check covers the built-in path, which adds one element; the user path checks its
    // row count again below.
    if (list.size() >= kMaxSignatureElements) return Fail("too many signature elements");

    SignatureElement e;
    e.variableId = var.id;
    const uint32_t columns = spvc_type_get_columns(type);
    // The length of the outermost array left, which is the element count for arrays of
    // scalars and vectors.
    const uint32_t length = dimensions > 0 ? ArrayLength(type, dimensions - 1) : 1;
    const std::string semantic = spvc_compiler_get_decoration_string(c_, var.id, SpvDecorationUserSemantic);
    if (Has(var.id, SpvDecorationBuiltIn)) {
      const auto builtIn = static_cast<SpvBuiltIn>(spvc_compiler_get_decoration(c_, var.id, SpvDecorationBuiltIn));
      const auto meaning = std::find_if(std::begin(kBuiltIns), std::end(kBuiltIns),
                                        [&](const BuiltInMeaning& b) { return b.builtIn == builtIn; });
      e.systemValue = meaning != std::end(kBuiltIns) ? meaning->value : SystemValue::Other;
      // An explicit semantic overrides the table's default name.
      const std::string name = !semantic.empty() ? semantic : meaning != std::end(kBuiltIns) ? meaning->name : "";
      if (name.empty()) return Fail("built-in interface variable without a semantic");
      if (!SplitSemantic(name, &e)) return Fail("semantic name too long");
      if (dimensions > 1 || columns != 1 || !Components(type, &e.componentType, &e.componentCount))
        return Fail("bad built-in type");
      // Arrays of scalars (clip distances, tessellation factors) count as one vector.
      if (dimensions == 1) e.componentCount = std::clamp<uint32_t>(length, 1, 4);
      list.push_back(e);
      return true;
    }
    if (!Has(var.id, SpvDecorationLocation)) return Fail("interface variable without a location");
    if (semantic.empty()) return Fail("interface variable without a semantic");
    if (!SplitSemantic(semantic, &e)) return Fail("semantic name too long");
    // Every user output of a pixel shader is a render target.
    if (s_->stage == ShaderStage::Pixel && !input) e.systemValue = SystemValue::Target;
    // Arrays and matrices take one location per element or column, with rising indices.
    const uint32_t rows = dimensions > 0 ? length : columns;
    // rows is 0 for an array without a literal length. The subtraction cannot underflow, because
    // list.size() is below the limit after the check above.
    if (rows == 0 || rows > kMaxSignatureElements - list.size()) return Fail("too many signature elements");
    if (dimensions > 1 || (dimensions == 1 && columns != 1) || !Components(type, &e.componentType, &e.componentCount))
      return Fail("interface variable '" + semantic + "' is not a scalar or vector");
    const uint32_t location = spvc_compiler_get_decoration(c_, var.id, SpvDecorationLocation);
    // A float4x4 at location 2 with semantic TEXCOORD1 becomes four float4 elements,
    // TEXCOORD1..TEXCOORD4, at locations 2..5.
    for (uint32_t r = 0; r < rows; ++r) {
      list.push_back(e);
      list.back().semanticIndex = e.semanticIndex + r;
      list.back().location = location + r;
    }
    return true;
  }

  // The bytes a block spans: the furthest end of any member.
  bool BlockSize(spvc_type block, uint64_t* size) {
    *size = 0;
    for (unsigned i = 0; i < spvc_type_get_num_member_types(block); ++i) {
      unsigned offset = 0;
      size_t bytes = 0;
      if (spvc_compiler_type_struct_member_offset(c_, block, i, &offset) != SPVC_SUCCESS ||
          spvc_compiler_get_declared_struct_member_size(c_, block, i, &bytes) != SPVC_SUCCESS)
        return false;
      *size = std::max<uint64_t>(*size, uint64_t{offset} + bytes);
    }
    return true;
  }

  // Checks one resource and appends its binding description. Rejections come in this order:
  // unsupported kinds, unknown types, unsized arrays, per-kind details, then binding, descriptor
  // set and register range.
  bool Binding(const Resource& r) {
    const spvc_reflected_resource& v = r.resource;
    if (r.kind == SPVC_RESOURCE_TYPE_PUSH_CONSTANT) return Fail("push constants are not supported");
    if (r.kind == SPVC_RESOURCE_TYPE_STORAGE_IMAGE)
      return Fail("unordered access views (u registers) are not supported");
    const spvc_type type = spvc_compiler_get_type_handle(c_, v.type_id);
    const spvc_type base = spvc_compiler_get_type_handle(c_, v.base_type_id);
    if (type == nullptr || base == nullptr) return Fail("resource of unknown type");
    uint32_t arraySize = 1;
    for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(type); ++d) {
      const uint32_t length = ArrayLength(type, d);
      if (length == 0) return Fail("resource arrays must have a fixed size");
      // The product of all array dimensions saturates at UINT32_MAX instead of wrapping, and the
      // range check below then rejects it.
      arraySize = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{arraySize} * length, UINT32_MAX));
    }

    ResourceBindingDesc b;
    b.arraySize = arraySize;
    if (r.kind == SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS) {
      b.registerClass = RegisterClass::Sampler;
      b.kind = DescriptorKind::Sampler;
    } else if (r.kind == SPVC_RESOURCE_TYPE_SEPARATE_IMAGE) {
      const SpvDim dim = spvc_type_get_image_dimension(base);
      const bool arrayed = spvc_type_get_image_arrayed(base), ms = spvc_type_get_image_multisampled(base);
      b.registerClass = RegisterClass::ShaderResource;
      b.kind = dim == SpvDimBuffer ? DescriptorKind::UniformTexelBuffer : DescriptorKind::SampledImage;
      switch (dim) {
        case SpvDim1D:
          b.dimension = arrayed ? D3D_SRV_DIMENSION_TEXTURE1DARRAY : D3D_SRV_DIMENSION_TEXTURE1D;
          break;
        case SpvDim2D:
          b.dimension = ms ? (arrayed ? D3D_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D_SRV_DIMENSION_TEXTURE2DMS)
                           : (arrayed ? D3D_SRV_DIMENSION_TEXTURE2DARRAY : D3D_SRV_DIMENSION_TEXTURE2D);
          break;
        case SpvDim3D:
          b.dimension = D3D_SRV_DIMENSION_TEXTURE3D;
          break;
        case SpvDimCube:
          b.dimension = arrayed ? D3D_SRV_DIMENSION_TEXTURECUBEARRAY : D3D_SRV_DIMENSION_TEXTURECUBE;
          break;
        case SpvDimBuffer:
          b.dimension = D3D_SRV_DIMENSION_BUFFER;
          break;
        default:
          return Fail("unsupported texture dimension");
      }
    } else if (r.kind == SPVC_RESOURCE_TYPE_UNIFORM_BUFFER) {
      b.registerClass = RegisterClass::ConstantBuffer;
      b.kind = DescriptorKind::UniformBuffer;
      uint64_t size = 0;
      if (!BlockSize(base, &size)) return Fail("constant buffer layout unknown");
      // Constant buffers come in whole 16-byte registers.
      b.byteSize = static_cast<uint32_t>(std::min<uint64_t>((size + 15) / 16 * 16, UINT32_MAX & ~15u));
    } else if (r.kind == SPVC_RESOURCE_TYPE_STORAGE_BUFFER) {
      // A storage buffer counts as read-only when the variable is NonWritable or when every member
      // of its block is. A block with no members is not read-only and is rejected.
      bool readOnly = Has(v.id, SpvDecorationNonWritable);
      const unsigned members = spvc_type_get_num_member_types(base);
      if (!readOnly) {
        readOnly = members > 0;
        for (unsigned i = 0; i < members; ++i)
          readOnly = readOnly && spvc_compiler_has_member_decoration(c_, v.base_type_id, i, SpvDecorationNonWritable);
      }
      if (!readOnly) return Fail("unordered access views (u registers) are not supported");
      b.registerClass = RegisterClass::ShaderResource;
      b.kind = DescriptorKind::StorageBuffer;
    } else {
      return Fail("unsupported resource type (combined image samplers and the like)");
    }

    // Indexed by the register class's numeric value, giving the letter used in range messages.
    static constexpr char kClassLetter[] = {'b', 's', 't'};
    const char letter = kClassLetter[static_cast<uint32_t>(b.registerClass)];
    if (!Has(v.id, SpvDecorationBinding)) return Fail("resource without a binding");
    const uint32_t binding = spvc_compiler_get_decoration(c_, v.id, SpvDecorationBinding);
    const uint32_t set = spvc_compiler_get_decoration(c_, v.id, SpvDecorationDescriptorSet);
    if (set != kDescriptorSet)
      return Fail("register space" + std::to_string(set) + " is not supported; resources live in space0");
    // Bindings for this stage and class start at first, and the register number is the offset from
    // it.
    const uint32_t first = BindingFor(s_->stage, b.registerClass, 0);
    const uint32_t slots = RegisterClassSlots(b.registerClass);
    // The whole array must fit in the slots: with 16 slots, t3 with an array of 14 fails because
    // only 13 slots remain from t3. A binding below first prints as "?".
    if (binding < first || binding - first >= slots || arraySize > slots - (binding - first)) {
      const std::string reg = binding >= first ? std::to_string(binding - first) : "?";
      return Fail(std::string("register ") + letter + reg + " is out of range (" + letter + "0.." + letter +
                  std::to_string(slots - 1) + ")");
    }
    b.registerNumber = binding - first;
    b.set = kDescriptorSet;
    b.binding = binding;
    // Checked after all other checks, so a faulty resource is reported for its own fault first.
    if (s_->bindings.size() >= kMaxBindings) return Fail("too many resources");
    s_->bindings.push_back(b);
    return true;
  }

  spvc_compiler c_;
  ShaderContainerView* s_;
  std::string* error_;
};

// The execution model that the single entry point must have.
SpvExecutionModel ModelOf(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Vertex:
      return SpvExecutionModelVertex;
    case ShaderStage::Hull:
      return SpvExecutionModelTessellationControl;
    case ShaderStage::Domain:
      return SpvExecutionModelTessellationEvaluation;
    case ShaderStage::Geometry:
      return SpvExecutionModelGeometry;
    case ShaderStage::Pixel:
      return SpvExecutionModelFragment;
    case ShaderStage::Compute:
      return SpvExecutionModelGLCompute;
  }
  // A stage value outside the switch yields SpvExecutionModelMax, which no entry point carries, so
  // the entry-point check fails.
  return SpvExecutionModelMax;
}

// Lets unique_ptr destroy the context, which also frees the parsed IR, compiler and resources made
// from it.
struct ContextDeleter {
  void operator()(spvc_context_s* context) const { spvc_context_destroy(context); }
};

}  // namespace

bool ReflectSpirv(ShaderContainerView* shader, std::string* error) {
  // Validation runs before parsing, because SPIRV-Cross reads only valid modules safely.
  if (!Validate(shader->spirv, error)) return false;
  spvc_context raw = nullptr;
  if (spvc_context_create(&raw) != SPVC_SUCCESS) {
    *error = "out of memory";
    return false;
  }
  const std::unique_ptr<spvc_context_s, ContextDeleter> context(raw);
  std::string message;
  spvc_context_set_error_callback(
      raw, [](void* to, const char* m) { *static_cast<std::string*>(to) = m; }, &message);
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_resources resources = nullptr;
  // The compiler takes ownership of the parsed IR, and the chain stops at the first failing call.
  if (spvc_context_parse_spirv(raw, shader->spirv.data(), shader->spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(raw, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
          SPVC_SUCCESS ||
      spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
    *error = "SPIR-V reflection failed: " + message;
    return false;
  }
  const spvc_entry_point* entries = nullptr;
  size_t entryCount = 0;
  // Requires exactly one entry point, of the view's stage, with a non-empty name no longer than
  // kMaxNameLength.
  if (spvc_compiler_get_entry_points(compiler, &entries, &entryCount) != SPVC_SUCCESS || entryCount != 1 ||
      entries[0].execution_model != ModelOf(shader->stage) || entries[0].name == nullptr ||
      entries[0].name[0] == '\0' || std::strlen(entries[0].name) > kMaxNameLength) {
    *error = "the module must have exactly one entry point, of the target's stage";
    return false;
  }
  shader->entryPoint = entries[0].name;
  // The lists are cleared so a reused view starts empty; after a failure they may still hold the
  // entries added before it.
  shader->inputs.clear();
  shader->outputs.clear();
  shader->bindings.clear();
  Reflector r(compiler, shader, error);
  // Bindings are reflected only if the signatures succeed.
  return r.Signatures(resources) && r.Bindings(resources);
}

}  // namespace zr::d3d11
