// A 64-bit digest (FNV-1a) of a stream of bytes: what the journal keeps of
// the files it belongs to and of itself, to tell other or damaged contents
// from the ones it was written for.
#ifndef REPOINT_REPAIR_DIGEST_H_
#define REPOINT_REPAIR_DIGEST_H_

#include <cstddef>
#include <cstdint>

namespace repoint {

class Digest {
 public:
  void Add(const void* bytes, std::size_t length) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length; ++i) value_ = (value_ ^ byte[i]) * kPrime;
  }
  std::uint64_t value() const { return value_; }

 private:
  static constexpr std::uint64_t kPrime = 0x100000001b3ull;
  std::uint64_t value_ = 0xcbf29ce484222325ull;
};

inline std::uint64_t DigestOf(const void* bytes, std::size_t length) {
  Digest digest;
  digest.Add(bytes, length);
  return digest.value();
}

}  // namespace repoint

#endif  // REPOINT_REPAIR_DIGEST_H_
