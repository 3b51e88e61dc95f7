// DNS messages as multicast DNS uses them: reading is bounded (packet size, record counts,
// label and name lengths, compression pointers that only point backwards and at most a few
// times), writing packs names without compression.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::nearby::dnssd {

inline constexpr size_t kMaxPacket = 9000;
inline constexpr size_t kMaxRecords = 64;   // questions, and records of all sections together
inline constexpr int kMaxPointers = 16;     // compression jumps in one name

enum Type : uint16_t { kA = 1, kPTR = 12, kTXT = 16, kAAAA = 28, kSRV = 33, kANY = 255 };
inline constexpr uint16_t kClassIN = 1;
inline constexpr uint16_t kUnicastBit = 0x8000;  // in a question: answer me directly
inline constexpr uint16_t kFlushBit = 0x8000;    // in a record: the set is complete

struct Question {
  std::string name;  // dotted, ending in "."
  uint16_t type = 0;
  uint16_t cls = kClassIN;
};

struct Record {
  std::string name;
  uint16_t type = 0;
  uint16_t cls = kClassIN;
  uint32_t ttl = 120;
  // The data this program reads and writes:
  std::string target;             // PTR and SRV
  uint16_t port = 0;              // SRV
  std::vector<std::string> txt;   // TXT strings, as bytes
  uint32_t a = 0;                 // A, host order
};

struct Message {
  uint16_t id = 0;
  uint16_t flags = 0;  // 0x8400 for an authoritative answer
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authority;
  std::vector<Record> additional;
};

// None for anything malformed or over the limits.
std::optional<Message> Parse(std::string_view packet);
// None when a name cannot be written (a label over 63 bytes, a name over 255).
std::optional<std::string> Pack(const Message& m);

// Names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace zorel::nearby::dnssd
