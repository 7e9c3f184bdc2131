// Binary FBX: a header, then node records, each with its end offset in the file, its
// property count and byte length, its name, the properties and then its children, closed
// by an all-zero record. Offsets and counts are 32-bit before version 7500, 64-bit from it.
// Every number is little-endian, or big-endian throughout where the header says so.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "fbxtree.h"

namespace zr::fbx {

namespace {

// The first node record starts at byte 27, right after the header that ReadHeader checks;
// ReadBinary begins the top-level list here.
constexpr std::uint64_t kFirstRecord = 27;

class BinaryReader {
 public:
  BinaryReader(std::span<const std::uint8_t> data, const Header& header)
      : data_(data), wide_(header.version >= 7500), swap_(header.bigEndian), recordHeader_(wide_ ? 25 : 13) {}

  bool ReadList(std::uint64_t begin, std::uint64_t end, int depth, std::vector<Node>& nodes);
  const std::string& Error() const { return error_; }

 private:
  bool Fail(std::uint64_t at, const char* what) {
    error_ = std::string(what) + " at offset " + std::to_string(at);
    return false;
  }
  // A number stored at a place in the file, in the file's byte order.
  template <typename T>
  T Load(std::uint64_t at) const {
    return swap_ ? Decode<T, true>(data_.data() + at) : Decode<T, false>(data_.data() + at);
  }
  template <typename T, bool swap>
  static T Decode(const std::uint8_t* stored) {
    std::array<std::uint8_t, sizeof(T)> bytes;
    std::memcpy(bytes.data(), stored, sizeof(T));
    if constexpr (swap) std::reverse(bytes.begin(), bytes.end());
    return std::bit_cast<T>(bytes);
  }
  std::uint64_t LoadSize(std::uint64_t at) const { return wide_ ? Load<std::uint64_t>(at) : Load<std::uint32_t>(at); }
  bool ReadProperty(std::uint64_t& at, std::uint64_t end, Property& property);
  bool ReadArray(std::uint64_t& at, std::uint64_t end, char type, Property& property);
  bool Inflate(const std::uint8_t* source, std::uint64_t sourceBytes, void* target, std::uint64_t targetBytes);

  std::span<const std::uint8_t> data_;
  bool wide_;
  bool swap_;
  std::uint64_t recordHeader_;
  std::string error_;
};

// Reads sibling records in [begin, end) into nodes, recursing into each record's children; on
// failure, nodes may already hold the records read so far.
bool BinaryReader::ReadList(std::uint64_t begin, std::uint64_t end, int depth, std::vector<Node>& nodes) {
  if (depth > kMaxDepth) return Fail(begin, "nodes nested too deeply");
  std::uint64_t at = begin;
  while (at < end) {
    // This check comes before any load, so the sizes and the name-length byte below never read
    // past end.
    if (end - at < recordHeader_) return Fail(at, "truncated node record");
    std::uint64_t recordEnd = LoadSize(at);
    std::uint64_t propertyCount = LoadSize(at + (wide_ ? 8 : 4));
    std::uint64_t propertyBytes = LoadSize(at + (wide_ ? 16 : 8));
    std::uint8_t nameBytes = data_[at + recordHeader_ - 1];
    // The all-zero record closes a child list; a list may also end simply by reaching end without
    // one.
    if (recordEnd == 0 && propertyCount == 0 && propertyBytes == 0 && nameBytes == 0) return true;  // end of list
    std::uint64_t nameAt = at + recordHeader_;
    // The comparisons run in an order that keeps each subtraction from wrapping: recordEnd -
    // nameAt is only taken once recordEnd >= nameAt is known. Because recordEnd is at least
    // nameAt, which lies past at, the loop always moves forward.
    if (recordEnd < nameAt || recordEnd > end || recordEnd - nameAt < nameBytes ||
        recordEnd - nameAt - nameBytes < propertyBytes)
      return Fail(at, "node record out of range");
    Node& node = nodes.emplace_back();
    node.name.assign(reinterpret_cast<const char*>(data_.data() + nameAt), nameBytes);
    std::uint64_t propertyAt = nameAt + nameBytes;
    std::uint64_t propertyEnd = propertyAt + propertyBytes;
    // The smallest property is two bytes: its type and a one-byte value.
    if (propertyCount > propertyBytes / 2) return Fail(propertyAt, "more properties than their bytes hold");
    ValueList values(node.properties);
    values.ReserveNumbers(propertyCount);
    for (std::uint64_t i = 0; i < propertyCount; ++i) {
      if (propertyAt >= propertyEnd) return Fail(propertyAt, "more properties than their bytes hold");
      Property property;
      if (!ReadProperty(propertyAt, propertyEnd, property)) return false;
      values.Add(std::move(property));
    }
    values.Finish();
    if (propertyAt != propertyEnd) return Fail(propertyAt, "property bytes do not match the properties");
    // Whatever lies between the properties' end and the record's end is the child list, read one
    // level deeper.
    if (propertyEnd < recordEnd && !ReadList(propertyEnd, recordEnd, depth + 1, node.children)) return false;
    at = recordEnd;
  }
  return true;
}

// Reads one property starting at its type byte and leaves at just past it; end is the end of the
// record's property bytes, so no value can run into the next record.
bool BinaryReader::ReadProperty(std::uint64_t& at, std::uint64_t end, Property& property) {
  char type = static_cast<char>(data_[at]);
  ++at;
  auto scalar = [&](auto tag, Property::Kind kind) {
    using T = decltype(tag);
    if (end - at < sizeof(T)) return Fail(at, "truncated property");
    T value = Load<T>(at);
    at += sizeof(T);
    property.kind = kind;
    if constexpr (std::is_floating_point_v<T>)
      property.real = value;
    else
      property.integer = value;
    return true;
  };
  switch (type) {
    case 'C':
      // 'C' is read as an unsigned byte, so a stored 0xFF becomes 255, while 'Z' would give -1.
      return scalar(std::uint8_t{}, Property::Kind::Integer);
    case 'Z':
      return scalar(std::int8_t{}, Property::Kind::Integer);
    case 'Y':
      return scalar(std::int16_t{}, Property::Kind::Integer);
    case 'I':
      return scalar(std::int32_t{}, Property::Kind::Integer);
    case 'L':
      return scalar(std::int64_t{}, Property::Kind::Integer);
    case 'F':
      return scalar(float{}, Property::Kind::Real);
    case 'D':
      return scalar(double{}, Property::Kind::Real);
    case 'S':
    // 'S' and 'R' share one layout, a 32-bit byte length then the bytes, and both become Text.
    case 'R': {
      if (end - at < 4) return Fail(at, "truncated string");
      std::uint32_t bytes = Load<std::uint32_t>(at);
      at += 4;
      if (end - at < bytes) return Fail(at, "string runs past its node");
      property.kind = Property::Kind::Text;
      property.text.assign(reinterpret_cast<const char*>(data_.data() + at), bytes);
      at += bytes;
      return true;
    }
    case 'b':
    case 'c':
    case 'i':
    case 'l':
    case 'f':
    case 'd':
      return ReadArray(at, end, type, property);
    default:
      // The offset reported is that of the type byte itself, one before at.
      return Fail(at - 1, "unknown property type");
  }
}

// Inflates the whole stream in one call and succeeds only if it ends exactly at targetBytes: a
// stream that yields more or fewer bytes fails.
bool BinaryReader::Inflate(const std::uint8_t* source, std::uint64_t sourceBytes, void* target,
                           std::uint64_t targetBytes) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(source);
  // sourceBytes comes from a 32-bit stored length, so the narrowing to uInt keeps its value.
  stream.avail_in = static_cast<uInt>(sourceBytes);
  Bytef spare;  // an empty array still needs room for inflate to find the stream's end
  stream.next_out = targetBytes ? static_cast<Bytef*>(target) : &spare;
  stream.avail_out = targetBytes ? static_cast<uInt>(targetBytes) : 1;
  int result = inflate(&stream, Z_FINISH);
  bool whole = result == Z_STREAM_END && stream.total_out == targetBytes;
  inflateEnd(&stream);
  return whole;
}

bool BinaryReader::ReadArray(std::uint64_t& at, std::uint64_t end, char type, Property& property) {
  // An array header is 12 bytes even in 64-bit files: element count, encoding (0 raw, 1 deflate)
  // and stored byte count, each 32-bit.
  if (end - at < 12) return Fail(at, "truncated array header");
  std::uint64_t length = Load<std::uint32_t>(at);
  std::uint32_t encoding = Load<std::uint32_t>(at + 4);
  std::uint64_t storedBytes = Load<std::uint32_t>(at + 8);
  at += 12;
  if (end - at < storedBytes) return Fail(at, "array runs past its node");
  // Element widths: 'b' and 'c' 1 byte, 'i' and 'f' 4, 'l' and 'd' 8; a 1000-element 'd' array is
  // 8000 bytes.
  std::uint64_t elementBytes = (type == 'b' || type == 'c') ? 1 : (type == 'i' || type == 'f') ? 4 : 8;
  std::uint64_t bytes = length * elementBytes;  // at most 2^35: no overflow
  if (encoding == 0) {
    if (bytes != storedBytes) return Fail(at, "array length does not match its bytes");
  } else if (encoding == 1) {
    // Limiting the output to kMaxInflateRatio times the compressed size caps what a small
    // compressed array can make this resize; the UINT32_MAX limit keeps targetBytes within zlib's
    // uInt avail_out.
    if (bytes > storedBytes * kMaxInflateRatio || bytes > UINT32_MAX)
      return Fail(at, "compressed array claims more than it can hold");
  } else {
    return Fail(at, "unknown array encoding");
  }
  const std::uint8_t* stored = data_.data() + at;
  // Every element ends up 8 bytes wide. The elements are decoded as stored into the front
  // of the final storage and then widened (and put in host byte order) in place from the
  // back, so no second buffer is needed.
  auto decode = [&](void* target) {
    if (encoding == 0) {
      if (bytes) std::memcpy(target, stored, bytes);
      return true;
    }
    return Inflate(stored, storedBytes, target, bytes);
  };
  // Back to front is what makes the in-place widening work: narrow element j ends at (j + 1) ×
  // size, which is at most i × size and so at most 8i, so writing wide element i at 8i never
  // overwrites a narrow element j below i that is still unread. Decode copies the element's own
  // bytes before the store, so the element's overlap with itself does no harm.
  auto widen = [this, length](auto* storage, auto narrow) {
    using Narrow = decltype(narrow);
    const auto* elements = reinterpret_cast<const std::uint8_t*>(storage);
    if (swap_) {
      for (std::uint64_t i = length; i-- > 0;) storage[i] = Decode<Narrow, true>(elements + i * sizeof(Narrow));
    } else if (sizeof(Narrow) != sizeof(*storage)) {
      for (std::uint64_t i = length; i-- > 0;) storage[i] = Decode<Narrow, false>(elements + i * sizeof(Narrow));
    }
  };
  bool ok;
  if (type == 'd' || type == 'f') {
    property.kind = Property::Kind::RealArray;
    property.reals.resize(length);
    ok = decode(property.reals.data());
    if (ok && type == 'f') widen(property.reals.data(), float{});
    if (ok && type == 'd') widen(property.reals.data(), double{});
  } else {
    property.kind = Property::Kind::IntegerArray;
    property.integers.resize(length);
    ok = decode(property.integers.data());
    if (ok && type == 'i') widen(property.integers.data(), std::int32_t{});
    if (ok && type == 'l') widen(property.integers.data(), std::int64_t{});
    // 'b' and 'c' both widen as unsigned bytes, giving values from 0 to 255.
    if (ok && (type == 'b' || type == 'c')) widen(property.integers.data(), std::uint8_t{});
  }
  // On failure at is left where it was, and the property holds a partly filled array; the caller
  // discards the whole tree.
  if (!ok) return Fail(at, "array does not decompress to its length");
  at += storedBytes;
  return true;
}

}  // namespace

bool ReadBinary(std::span<const std::uint8_t> data, Node& root, std::string& error) {
  root = Node{};
  Header header;
  if (ReadHeader(data, header) != HeaderCheck::Ok || header.format != Format::Binary) {
    error = "not a binary FBX file of a supported version";
    return false;
  }
  BinaryReader reader(data, header);
  // The top-level list runs to the end of the file, so it may end either at an all-zero record or
  // at the file's end.
  if (!reader.ReadList(kFirstRecord, data.size(), 0, root.children)) {
    // A failed read leaves root with no children, never a partial tree.
    root.children.clear();
    error = reader.Error();
    return false;
  }
  return true;
}

}  // namespace zr::fbx
