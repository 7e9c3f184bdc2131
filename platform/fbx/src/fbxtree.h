// The FBX node tree and its two readers. Binary and ASCII files are parsed into the same
// tree (name, values, arrays, children); everything after the parse sees only the tree.
//
// A node whose values are two or more numbers and nothing else holds them as one array
// property. FBX 6 writes its long arrays that way, one number after another (a run of
// single D or I properties in binary files, a plain value list in ASCII ones), so a list
// reads the same whatever form it was written in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class FbxScene;

namespace zr::fbx {

// Deepest node nesting accepted; real files nest a handful of levels.
constexpr int kMaxDepth = 64;
// Deflate cannot expand data by more than this factor, so a compressed array may not
// claim more bytes than this times its stored size.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Oldest and newest file versions read: ASCII files from FBX 5.0 (read with FBX 6's object
// layout, Model objects holding their geometry), binary files from FBX 6.0.
constexpr unsigned kMinBinaryVersion = 6000;
constexpr unsigned kMinAsciiVersion = 5000;
constexpr unsigned kMaxVersion = 7700;

struct Property {
  enum class Kind : std::uint8_t { Integer, Real, Text, IntegerArray, RealArray };
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;  // strings and raw bytes
  std::vector<std::int64_t> integers;
  std::vector<double> reals;
};

struct Node {
  std::string name;
  std::vector<Property> properties;
  std::vector<Node> children;

  // The first child of that name, or null.
  const Node* Child(std::string_view childName) const;
  Node* Child(std::string_view childName) {
    return const_cast<Node*>(static_cast<const Node*>(this)->Child(childName));
  }
};

enum class Format { Binary, Ascii };

enum class HeaderCheck { Ok, NotFbx, UnsupportedVersion };

struct Header {
  Format format = Format::Binary;
  unsigned version = 0;    // 7400 for 7.4
  bool bigEndian = false;  // binary files only: every number is stored most significant byte first
};

// Recognises a file by its opening bytes: the binary magic, byte order and version, or
// the ASCII "; FBX 7.4.0 project file" first line. The version is filled in whenever the
// file is FBX, also when it is not one this reader takes.
HeaderCheck ReadHeader(std::span<const std::uint8_t> data, Header& header);

// Parse a whole file into root's children. On failure the tree is left empty and error
// says what was wrong and where.
bool ReadBinary(std::span<const std::uint8_t> data, Node& root, std::string& error);
bool ReadAscii(std::span<const std::uint8_t> data, Node& root, std::string& error);

// Adds a node's values one by one, holding a list of numbers as one array property (see
// the top of this file). Finish must be called after the last value.
class ValueList {
 public:
  explicit ValueList(std::vector<Property>& properties) : properties_(properties) {}
  // Room for this many numbers, once the first value is known to be one.
  void ReserveNumbers(std::size_t count) { reserve_ = count; }
  void Add(Property&& value);
  void Finish();

 private:
  // Hands the numbers gathered so far over as single values: the list holds more than numbers.
  void Spill();

  std::vector<Property>& properties_;
  Property numbers_;  // an array of the numbers so far
  std::size_t count_ = 0;
  std::size_t reserve_ = 0;
  bool onlyNumbers_ = true;
};

// Builds the scene's geometries from the tree's Objects, moving their arrays out of the
// tree rather than copying them. False, with the scene left empty, when a mesh cannot be
// read: error names the mesh and says what is wrong with it.
bool ReadScene(Node& root, FbxScene& scene, std::string& error);

}  // namespace zr::fbx
