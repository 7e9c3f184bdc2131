#include "fbxtree.h"

#include <algorithm>
#include <cstring>

namespace zr::fbx {

namespace {

constexpr char kBinaryMagic[] = "Kaydara FBX Binary  ";  // with its zero, 21 bytes
constexpr std::size_t kBinaryHeaderBytes = 27;           // magic, 0x1A, byte order, version
constexpr std::size_t kByteOrderAt = 22;                 // 0 little-endian, 1 big-endian
constexpr std::size_t kVersionAt = 23;

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

const Node* Node::Child(std::string_view childName) const {
  for (const Node& child : children) {
    if (child.name == childName) return &child;
  }
  return nullptr;
}

HeaderCheck ReadHeader(std::span<const std::uint8_t> data, Header& header) {
  if (data.size() >= kBinaryHeaderBytes && std::memcmp(data.data(), kBinaryMagic, sizeof kBinaryMagic) == 0) {
    const bool bigEndian = data[kByteOrderAt] == 1;
    unsigned version = 0;
    for (std::size_t i = 0; i < 4; ++i) version |= unsigned{data[kVersionAt + (bigEndian ? 3 - i : i)]} << (8 * i);
    header = {Format::Binary, version, bigEndian};
    return version >= kMinBinaryVersion && version <= kMaxVersion ? HeaderCheck::Ok : HeaderCheck::UnsupportedVersion;
  }
  // ASCII: "; FBX 7.4.0 project file" on the first line, after an optional byte-order mark.
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  constexpr std::string_view kLead = "; FBX ";
  if (!text.starts_with(kLead)) return HeaderCheck::NotFbx;
  text.remove_prefix(kLead.size());
  // major.minor.revision, one digit each
  if (text.size() < 5 || !IsDigit(text[0]) || text[1] != '.' || !IsDigit(text[2]) || text[3] != '.' ||
      !IsDigit(text[4]))
    return HeaderCheck::NotFbx;
  unsigned version = (text[0] - '0') * 1000u + (text[2] - '0') * 100u + (text[4] - '0') * 10u;
  if (!text.substr(5).starts_with(" project file")) return HeaderCheck::NotFbx;
  header = {Format::Ascii, version, false};
  return version >= kMinAsciiVersion && version <= kMaxVersion ? HeaderCheck::Ok : HeaderCheck::UnsupportedVersion;
}

void ValueList::Add(Property&& value) {
  const bool real = value.kind == Property::Kind::Real;
  if (!onlyNumbers_ || !(real || value.kind == Property::Kind::Integer)) {
    if (onlyNumbers_) Spill();
    properties_.push_back(std::move(value));
    return;
  }
  if (count_ == 0) {  // the list's first value
    numbers_.kind = real ? Property::Kind::RealArray : Property::Kind::IntegerArray;
    if (real)
      numbers_.reals.reserve(reserve_);
    else
      numbers_.integers.reserve(reserve_);
  } else if (real && numbers_.kind == Property::Kind::IntegerArray) {  // whole numbers so far
    numbers_.kind = Property::Kind::RealArray;
    numbers_.reals.reserve(std::max(reserve_, count_ + 1));
    numbers_.reals.assign(numbers_.integers.begin(), numbers_.integers.end());
    numbers_.integers = {};
  }
  if (numbers_.kind == Property::Kind::IntegerArray)
    numbers_.integers.push_back(value.integer);
  else
    numbers_.reals.push_back(real ? value.real : static_cast<double>(value.integer));
  ++count_;
}

void ValueList::Spill() {
  onlyNumbers_ = false;
  for (std::size_t i = 0; i < count_; ++i) {
    Property& single = properties_.emplace_back();
    if (numbers_.kind == Property::Kind::IntegerArray) {
      single.kind = Property::Kind::Integer;
      single.integer = numbers_.integers[i];
      single.real = static_cast<double>(single.integer);
    } else {
      single.kind = Property::Kind::Real;
      single.real = numbers_.reals[i];
    }
  }
  numbers_ = Property{};
  count_ = 0;
}

void ValueList::Finish() {
  if (!onlyNumbers_ || count_ == 0) return;
  if (count_ == 1)
    Spill();
  else
    properties_.push_back(std::move(numbers_));
}

}  // namespace zr::fbx
