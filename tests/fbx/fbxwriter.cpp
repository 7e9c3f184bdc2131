/*
 * Builds test scene files in both a binary and an ASCII form from one tree of Node values, so the
 * same content can be written in every variant listed in kEncodings. The small helpers make typed
 * Value properties, and SceneDocument turns Geometry descriptions such as Cube into a header,
 * objects and connections tree. Write either renders that tree as indented text through AsciiNodes
 * or streams it through a single-use BinaryWriter, and WriteFile stores the bytes. A Value may
 * carry overrides (an ASCII spelling, a declared array length, replacement stored bytes) that the
 * writers emit in place of what they would compute.
 */
#include "fbxwriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

namespace fbxtest {

Value Int(std::int64_t v) {
  Value value;
  value.integer = v;
  return value;
}
// Int keeps the default type of Value; Long and Byte start from it and only change the type tag.
Value Long(std::int64_t v) {
  Value value = Int(v);
  value.type = 'L';
  return value;
}
Value Byte(std::int64_t v) {
  Value value = Int(v);
  value.type = 'Z';
  return value;
}
Value Real(double v) {
  Value value;
  value.type = 'D';
  value.real = v;
  return value;
}
Value Text(std::string v) {
  Value value;
  value.type = 'S';
  value.text = std::move(v);
  return value;
}
Value Raw(std::string v) {
  Value value = Text(std::move(v));
  value.type = 'R';
  return value;
}
Value Reals(std::vector<double> v, char type) {
  Value value;
  value.type = type;
  value.reals = std::move(v);
  return value;
}
Value Ints(std::vector<std::int64_t> v, char type) {
  Value value;
  value.type = type;
  value.integers = std::move(v);
  return value;
}
// The ASCII writer prints this spelling verbatim instead of the value; the binary writer never
// reads it.
Value Spelled(Value v, std::string ascii) {
  v.ascii = std::move(ascii);
  return v;
}

// Each entry gives a label, whether the output is ASCII, the version number, and then flags for
// compressed arrays, scalar runs and big-endian order; flags left out are false.
const std::vector<Encoding> kEncodings = {
    {"binary 6000 scalar runs", false, 6000, false, true},
    {"binary 6100", false, 6100, false},
    {"binary 6100 scalar runs", false, 6100, false, true},
    {"binary 6100 big-endian scalar runs", false, 6100, false, true, true},
    {"binary 7100 compressed", false, 7100, true},
    {"binary 7400", false, 7400, false},
    {"binary 7400 compressed", false, 7400, true},
    {"binary 7500", false, 7500, false},
    {"binary 7500 compressed", false, 7500, true},
    {"binary 7500 big-endian compressed", false, 7500, true, false, true},
    {"binary 7700 compressed", false, 7700, true},
    {"ascii 5800", true, 5800, false, true},
    {"ascii 6100", true, 6100, false, true},
    {"ascii 7400", true, 7400, false},
    {"ascii 7700", true, 7700, false},
};

namespace {

// Emits one binary file into out_: the constructor writes the header, Nodes writes the records and
// their terminating null record, and Finish appends the footer.
class BinaryWriter {
 public:
  // Versions from 7500 on use 64-bit record offsets and sizes; earlier ones use 32-bit.
  explicit BinaryWriter(const Encoding& encoding)
      : wide_(encoding.version >= 7500),
        compress_(encoding.compress),
        scalarRuns_(encoding.scalarRuns),
        bigEndian_(encoding.bigEndian) {
    // sizeof counts the terminating zero, so that zero byte is written right after the two
    // trailing spaces.
    const char magic[] = "Kaydara FBX Binary  ";
    out_.assign(magic, magic + sizeof magic);
    out_.push_back(0x1A);
    out_.push_back(bigEndian_ ? 0x01 : 0x00);
    Put<std::uint32_t>(encoding.version);
  }
  void Nodes(const std::vector<Node>& nodes) {
    for (const Node& node : nodes) Record(node);
    Null();
  }
  // out_ is moved out here, so the writer yields its bytes only once.
  std::vector<std::uint8_t> Finish() {
    out_.insert(out_.end(), 16, 0);  // footer
    return std::move(out_);
  }

 private:
  // A number's bytes in the file's byte order, appended to out.
  template <typename T>
  void Append(T v, std::vector<std::uint8_t>& out) const {
    std::uint8_t bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    if (bigEndian_) std::reverse(bytes, bytes + sizeof v);
    out.insert(out.end(), bytes, bytes + sizeof v);
  }
  template <typename T>
  void Put(T v) {
    Append(v, out_);
  }
  void PutSize(std::uint64_t v) {
    if (wide_)
      Put<std::uint64_t>(v);
    else
      Put<std::uint32_t>(static_cast<std::uint32_t>(v));
  }
  // Overwrites a placeholder written earlier by PutSize at offset at, using the same width and
  // byte order.
  void SetSize(std::size_t at, std::uint64_t v) {
    std::vector<std::uint8_t> bytes;
    if (wide_)
      Append<std::uint64_t>(v, bytes);
    else
      Append<std::uint32_t>(static_cast<std::uint32_t>(v), bytes);
    std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // A record header with zero end offset, zero property count, zero list length and an empty name:
  // 3×4+1 bytes when narrow, 3×8+1 when wide.
  void Null() { out_.insert(out_.end(), wide_ ? 25 : 13, 0); }
  // Arrays become runs of single values of the matching scalar type.
  std::vector<Value> Expanded(const std::vector<Value>& values) const {
    std::vector<Value> out;
    for (const Value& v : values) {
      // Both 'b' and 'c' arrays fall to 'C', so their elements become single-byte scalars.
      const char scalar = v.type == 'd' ? 'D' : v.type == 'f' ? 'F' : v.type == 'i' ? 'I' : v.type == 'l' ? 'L' : 'C';
      // Without scalar runs, and for any non-array type, the value passes through unchanged; with
      // them, an 'i' array {1, 2} becomes two 'I' values.
      if (!scalarRuns_ || std::string_view("dfilbc").find(v.type) == std::string_view::npos) {
        out.push_back(v);
        continue;
      }
      for (double x : v.reals) out.emplace_back(Real(x)).type = scalar;
      for (std::int64_t x : v.integers) out.emplace_back(Int(x)).type = scalar;
    }
    return out;
  }
  void Record(const Node& node) {
    // A node with an empty name stands for an explicit null record in the binary output.
    if (node.name.empty()) return Null();
    const std::vector<Value> values = Expanded(node.values);
    // The end offset and property list length are unknown until the properties and children are
    // written, so zeros are written now and patched by SetSize.
    std::size_t start = out_.size();
    PutSize(0);
    PutSize(values.size());
    PutSize(0);
    out_.push_back(static_cast<std::uint8_t>(node.name.size()));
    out_.insert(out_.end(), node.name.begin(), node.name.end());
    std::size_t valuesStart = out_.size();
    for (const Value& v : values) Property(v);
    // The property list length sits after the end offset and the count, at start+8 when narrow or
    // start+16 when wide.
    SetSize(start + (wide_ ? 16 : 8), out_.size() - valuesStart);
    // Nodes closes the child list with a null record; a node without children gets none.
    if (!node.children.empty()) Nodes(node.children);
    // The end offset is absolute from the start of the file, not relative to the record.
    SetSize(start, out_.size());
  }
  void Property(const Value& v) {
    out_.push_back(static_cast<std::uint8_t>(v.type));
    switch (v.type) {
      case 'C':
        return Put<std::uint8_t>(static_cast<std::uint8_t>(v.integer));
      case 'Z':
        return Put<std::int8_t>(static_cast<std::int8_t>(v.integer));
      case 'I':
        return Put<std::int32_t>(static_cast<std::int32_t>(v.integer));
      case 'L':
        return Put<std::int64_t>(v.integer);
      case 'F':
        return Put<float>(static_cast<float>(v.real));
      case 'D':
        return Put<double>(v.real);
      case 'S':
      case 'R':
        Put<std::uint32_t>(static_cast<std::uint32_t>(v.text.size()));
        out_.insert(out_.end(), v.text.begin(), v.text.end());
        return;
    }
    // Array properties: the elements are packed in file byte order, 'f' as float, 'i' as 32-bit,
    // 'l' as 64-bit and anything else as one byte per element.
    std::vector<std::uint8_t> raw;
    std::size_t length = v.type == 'd' || v.type == 'f' ? v.reals.size() : v.integers.size();
    for (double x : v.reals) v.type == 'f' ? Append(static_cast<float>(x), raw) : Append(x, raw);
    for (std::int64_t x : v.integers) {
      if (v.type == 'i')
        Append(static_cast<std::int32_t>(x), raw);
      else if (v.type == 'l')
        Append(x, raw);
      else
        Append(static_cast<std::uint8_t>(x), raw);
    }
    std::vector<std::uint8_t> stored = raw;
    // compressBound gives a buffer large enough for any input, and compress2 shrinks size to the
    // bytes it actually produced.
    if (compress_) {
      uLongf size = compressBound(raw.size());
      stored.resize(size);
      compress2(stored.data(), &size, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION);
      stored.resize(size);
    }
    // Replacement bytes take the place of the payload after compression, while the header still
    // reports the encoding flag of the writer and the declared length.
    if (v.storedBytes) stored = *v.storedBytes;
    // The header is element count, encoding (1 when compressed), then stored byte count;
    // declaredLength lets a test report a count that differs from the data.
    Put<std::uint32_t>(v.declaredLength ? *v.declaredLength : static_cast<std::uint32_t>(length));
    Put<std::uint32_t>(compress_ ? 1 : 0);
    Put<std::uint32_t>(static_cast<std::uint32_t>(stored.size()));
    out_.insert(out_.end(), stored.begin(), stored.end());
  }

  bool wide_;
  bool compress_;
  bool scalarRuns_;
  bool bigEndian_;
  std::vector<std::uint8_t> out_;
};

// Seventeen significant digits are enough for a double to read back to the same value.
std::string AsciiNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Binary object names are "Name\0\1Class"; ASCII files write them "Class::Name".
std::string AsciiText(const std::string& text) {
  // Only the first separator counts: "Root\0\1Model" becomes "Model::Root", and text without one
  // is returned as is.
  std::size_t cut = text.find(std::string("\0\1", 2));
  if (cut == std::string::npos) return text;
  return text.substr(cut + 2) + "::" + text.substr(0, cut);
}

void AsciiNodes(const std::vector<Node>& nodes, int depth, const Encoding& encoding, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth), '\t');
  for (const Node& node : nodes) {
    // Empty-named nodes mark null records in binary output and have no text form, so they are
    // skipped.
    if (node.name.empty()) continue;
    out += indent + node.name + ": ";
    for (std::size_t i = 0; i < node.values.size(); ++i) {
      const Value& v = node.values[i];
      if (i) out += ", ";
      if (v.ascii) {
        out += *v.ascii;
      } else if (v.type == 'I' || v.type == 'L' || v.type == 'Z' || v.type == 'C') {
        out += std::to_string(v.integer);
      } else if (v.type == 'D' || v.type == 'F') {
        out += AsciiNumber(v.real);
      } else if (v.type == 'S' || v.type == 'R') {
        out += "\"" + AsciiText(v.text) + "\"";
      } else {
        std::vector<std::string> items;
        for (double x : v.reals) items.push_back(AsciiNumber(x));
        for (std::int64_t x : v.integers) items.push_back(std::to_string(x));
        // With ten items, the first eight share a line and the next line begins ",9th,10th", one
        // tab deeper than the node.
        if (encoding.scalarRuns) {  // a plain list; long ones go on over lines that begin with a comma
          for (std::size_t k = 0; k < items.size(); ++k) {
            if (k) out += (k % 8 == 0) ? "\n" + indent + "\t," : ",";
            out += items[k];
          }
          continue;
        }
        // Arrays are written as "*N {" with an "a:" line holding the items, and the closing brace
        // is followed by a space.
        out += "*" + std::to_string(items.size()) + " {\n" + indent + "\ta: ";
        if (encoding.valuesAfterALine) out += "\n" + indent + "\t";
        for (std::size_t k = 0; k < items.size(); ++k) {
          if (k) out += (k % 8 == 0) ? ",\n" + indent + "\t" : ",";  // long arrays run over lines
          out += items[k];
        }
        out += "\n" + indent + "} ";
      }
    }
    // Children go in a brace block one tab deeper, and the closing brace is put on its own line at
    // the node's indentation.
    if (!node.children.empty()) {
      out += " {\n";
      AsciiNodes(node.children, depth + 1, encoding, out);
      out += indent + "}";
    }
    out += "\n";
  }
}

// A layer element takes 0 as its only value and holds the version, name, mapping and reference
// kinds and the value array; the index array is added only when the layer has one.
Node LayerNode(const char* name, const char* valuesName, const char* indexName, const Layer& layer) {
  Node node{name, {Int(0)}, {}};
  node.children.push_back({"Version", {Int(101)}, {}});
  node.children.push_back({"Name", {Text(layer.name)}, {}});
  node.children.push_back({"MappingInformationType", {Text(layer.mapping)}, {}});
  node.children.push_back({"ReferenceInformationType", {Text(layer.reference)}, {}});
  node.children.push_back({valuesName, {Reals(layer.values)}, {}});
  if (!layer.index.empty()) node.children.push_back({indexName, {Ints(layer.index)}, {}});
  return node;
}

}  // namespace

std::vector<std::uint8_t> Write(const std::vector<Node>& top, const Encoding& encoding) {
  if (encoding.ascii) {
    char first[64];
    // The version digits become the dotted form: 7400 gives "7.4.0" and 5800 gives "5.8.0".
    std::snprintf(first, sizeof first, "; FBX %u.%u.%u project file\n", encoding.version / 1000,
                  encoding.version / 100 % 10, encoding.version / 10 % 10);
    std::string out = std::string(first) + "; written for a test\n\n";
    AsciiNodes(top, 0, encoding, out);
    return {out.begin(), out.end()};
  }
  BinaryWriter writer(encoding);
  writer.Nodes(top);
  return writer.Finish();
}

std::vector<Node> SceneDocument(const std::vector<Geometry>& geometries, unsigned version) {
  Node header{"FBXHeaderExtension", {}, {{"FBXHeaderVersion", {Int(1003)}, {}}, {"FBXVersion", {Int(version)}, {}}}};
  Node objects{"Objects", {}, {}};
  Node connections{"Connections", {}, {}};
  // Below 7000, objects are Model nodes named "Model::ShapeN" and connected by name; from 7000 on
  // they are Geometry nodes with numeric ids connected by id.
  const bool fbx6 = version < 7000;
  // Ids start at 1000 and go up by one per geometry, so the first shape is Shape1000 and the
  // second Shape1001.
  std::int64_t id = 1000;
  for (const Geometry& g : geometries) {
    Node object;
    std::string name = "Shape" + std::to_string(id);
    if (fbx6) {
      object = {"Model", {Text("Model::" + name), Text(g.className)}, {}};
      object.children.push_back({"Version", {Int(232)}, {}});
      object.children.push_back(
          {"Properties60",
           {},
           {{"Property",
             {Text("Lcl Translation"), Text("Lcl Translation"), Text("A+"), Real(0), Real(0), Real(0)},
             {}}}});
      connections.children.push_back({"Connect", {Text("OO"), Text("Model::" + name), Text("Model::Scene")}, {}});
    } else {
      // The binary name form "Name\0\1Class" is written here; AsciiText turns it into
      // "Geometry::ShapeN" for ASCII output.
      object = {"Geometry", {Long(id), Text(name + std::string("\0\1", 2) + "Geometry"), Text(g.className)}, {}};
      // Each geometry is connected to id 1, the id given to the root Model added after the loop.
      connections.children.push_back({"C", {Text("OO"), Long(id), Long(1)}, {}});
    }
    ++id;
    object.children.push_back({"Vertices", {Reals(g.vertices)}, {}});
    object.children.push_back({"PolygonVertexIndex", {Ints(g.polygonVertexIndex)}, {}});
    if (g.normals) object.children.push_back(LayerNode("LayerElementNormal", "Normals", "NormalsIndex", *g.normals));
    for (const Layer& uv : g.uvs) object.children.push_back(LayerNode("LayerElementUV", "UV", "UVIndex", uv));
    objects.children.push_back(std::move(object));
  }
  // An object that is not geometry, as every real file has.
  if (fbx6)
    objects.children.push_back({"Model", {Text("Model::Root"), Text("Null")}, {}});
  else
    objects.children.push_back({"Model", {Long(1), Text(std::string("Root\0\1Model", 11)), Text("Null")}, {}});
  return {header, objects, connections};
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // A fresh file rather than a truncated one: truncating a file just written makes some
  // file systems flush it to disk first, which is slow when done thousands of times.
  std::remove(path.c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The result is the stream state after the write; the outcome of the remove call is not checked.
  return static_cast<bool>(out);
}

Geometry Cube() {
  Geometry cube;
  // Eight corners of the unit cube, three coordinates each.
  cube.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  // The last corner of each of the six quads is stored as its bitwise complement (~1 is -2),
  // marking where that polygon ends.
  cube.polygonVertexIndex = {0, 3, 2, ~1, 4, 5, 6, ~7, 0, 1, 5, ~4, 1, 2, 6, ~5, 2, 3, 7, ~6, 3, 0, 4, ~7};
  const double faceNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  Layer normals{"ByPolygonVertex", "Direct", {}, {}, ""};
  // Each face normal is repeated for its four corners, giving 24 normals, one per polygon vertex,
  // as ByPolygonVertex with Direct reference needs.
  for (const auto& n : faceNormals)
    for (int corner = 0; corner < 4; ++corner) normals.values.insert(normals.values.end(), n, n + 3);
  cube.normals = normals;
  Layer uv{"ByPolygonVertex", "IndexToDirect", {0, 0, 1, 0, 1, 1, 0, 1}, {}, "map1"};
  // All six faces index the same four unit-square UVs, giving 24 indices for the 24 polygon
  // vertices.
  for (int face = 0; face < 6; ++face) uv.index.insert(uv.index.end(), {0, 1, 2, 3});
  cube.uvs = {uv};
  return cube;
}

}  // namespace fbxtest
