#include "catalogue/lzw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fennrick {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& input) {
  Bytes out;
  LzwCompress(input.data(), input.size(), out);
  return out;
}

Bytes Decompress(const Bytes& stream, Bytes out = {}) {
  LzwDecompress(stream.data(), stream.size(), out);
  return out;
}

// Packs codes LSB first after the given header, independently of LzwWriteCode; trailing bits
// that do not fill a byte are dropped, as the encoder does.
Bytes PackStream(const std::vector<uint32_t>& codes, uint8_t flags = 0x8C) {
  Bytes out = {0x1F, 0x9D, flags};
  uint64_t bits = 0;
  int count = 0;
  for (uint32_t code : codes) {
    for (int i = 0; i < 12; ++i) {
      bits |= static_cast<uint64_t>((code >> i) & 1) << count++;
      if (count == 8) {
        out.push_back(static_cast<uint8_t>(bits));
        bits = 0;
        count = 0;
      }
    }
  }
  return out;
}

// The 12-bit codes held in a stream after its header, read independently of LzwReadCode.
std::vector<uint32_t> UnpackCodes(const Bytes& stream) {
  std::vector<uint32_t> codes;
  const size_t totalBits = (stream.size() - 3) * 8;
  for (size_t bit = 0; bit + 12 <= totalBits; bit += 12) {
    uint32_t code = 0;
    for (size_t i = 0; i < 12; ++i) {
      const size_t at = bit + i;
      code |= static_cast<uint32_t>((stream[3 + at / 8] >> (at % 8)) & 1) << i;
    }
    codes.push_back(code);
  }
  return codes;
}

Bytes RandomBytes(size_t length, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(length);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Round trip check: the decoded stream is the input, plus one 0x00 exactly when the closing
// code is complete, i.e. when the packed codes fill a whole number of 3-byte pairs.
void ExpectRoundTrip(const Bytes& input) {
  const Bytes stream = Compress(input);
  ASSERT_GE(stream.size(), 3u);
  const Bytes decoded = Decompress(stream);
  Bytes expected = input;
  if (!input.empty() && (stream.size() - 3) % 3 == 0) expected.push_back(0x00);
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected);
}

TEST(LzwTest, KnownStreams) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes stream;
    Bytes decoded;
  };
  const Case cases[] = {
      {"empty input gives the bare header", {}, {0x1F, 0x9D, 0x8C}, {}},
      {"single byte, closing code complete", {0x41}, {0x1F, 0x9D, 0x8C, 0x41, 0x00, 0x00},
       {0x41, 0x00}},
      {"two bytes, closing code cut", {0x41, 0x42}, {0x1F, 0x9D, 0x8C, 0x41, 0x20, 0x04, 0x00},
       {0x41, 0x42}},
      {"four equal bytes use a learned code",
       Bytes(4, 0x61),
       {0x1F, 0x9D, 0x8C, 0x61, 0x10, 0x10, 0x61, 0x00, 0x00},
       {0x61, 0x61, 0x61, 0x61, 0x00}},
      {"seven equal bytes use the code being defined",
       Bytes(7, 0x61),
       {0x1F, 0x9D, 0x8C, 0x61, 0x10, 0x10, 0x02, 0x11, 0x06, 0x00},
       Bytes(7, 0x61)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Compress(c.input);
    EXPECT_EQ(stream, c.stream);
    EXPECT_EQ(Decompress(c.stream), c.decoded);
  }
}

TEST(LzwTest, RoundTrips) {
  std::string text;
  while (text.size() < 300000) text += "Ondrafel/Certificates/base.bin data/level_07.pak ";
  Bytes catalogueLike;
  for (int i = 0; i < 500; ++i) {
    Bytes record(528, 0);
    record[0] = static_cast<uint8_t>(i);
    record[12] = 'a' + i % 26;
    Bytes digest = RandomBytes(32, i);
    catalogueLike.insert(catalogueLike.end(), record.begin(), record.end());
    catalogueLike.insert(catalogueLike.end(), digest.begin(), digest.end());
  }
  Bytes allValues;
  for (int round = 0; round < 40; ++round)
    for (int v = 0; v < 256; ++v) allValues.push_back(static_cast<uint8_t>(v ^ round));

  struct Case {
    const char* name;
    Bytes input;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one zero byte", {0x00}},
      {"three bytes", {0x01, 0x02, 0x03}},
      {"every byte value", allValues},
      {"repetitive text", Bytes(text.begin(), text.end())},
      {"catalogue-like records and digests", catalogueLike},
      // Random data fills the dictionary after a few kilobytes and goes on frozen.
      {"random megabyte", RandomBytes(1 << 20, 7)},
      // A single repeated byte learns ever longer strings, up to the longest a 12-bit
      // dictionary holds (3839 bytes), then reuses them frozen: over 8 MB in all.
      {"long run of one byte", Bytes(8u << 20, 0x5A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.input);
  }
}

TEST(LzwTest, DictionaryFreezesAtCode4094) {
  // Every code but the last two assigns a new string, so more than 3840 codes means the
  // dictionary filled and the rest of the input was coded with it frozen.
  struct Case {
    const char* name;
    Bytes input;
    bool reusesLastCode;
  };
  const Case cases[] = {
      {"random data", RandomBytes(64 * 1024, 11), false},
      // The last assigned string (3839 bytes of 0x5A) keeps being matched once frozen.
      {"run of one byte", Bytes(3 * 3839 * 3840 / 2, 0x5A), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> codes = UnpackCodes(Compress(c.input));
    EXPECT_GT(codes.size(), 3840u);
    size_t lastCodeUses = 0;
    for (uint32_t code : codes) {
      EXPECT_NE(code, 256u);
      EXPECT_LE(code, 4094u);
      if (code == 4094) ++lastCodeUses;
    }
    if (c.reusesLastCode) {
      EXPECT_GT(lastCodeUses, 1u);
    }
    ExpectRoundTrip(c.input);
  }
}

TEST(LzwTest, LongestLearnedStringDecodes) {
  // Codes 65, 257, 258, ... each extend the previous string by one byte, the last learned
  // one (4094) standing for 3839 bytes; sending 4094 again reads the deepest chain.
  std::vector<uint32_t> codes = {0x41};
  for (uint32_t code = 257; code <= 4094; ++code) codes.push_back(code);
  codes.push_back(4094);
  const Bytes stream = PackStream(codes);
  const Bytes decoded = Decompress(stream);
  const size_t expected = 3839 * 3840 / 2 + 3839;
  ASSERT_EQ(decoded.size(), expected);
  EXPECT_EQ(decoded, Bytes(expected, 0x41));
  EXPECT_LE(decoded.size(), LzwMaxDecodedLength(stream.size()));
}

TEST(LzwTest, AppendsToExistingOutput) {
  const Bytes prior = {0xAA, 0xBB};
  Bytes stream = prior;
  LzwCompress(reinterpret_cast<const uint8_t*>("AB"), 2, stream);
  EXPECT_EQ(stream, (Bytes{0xAA, 0xBB, 0x1F, 0x9D, 0x8C, 0x41, 0x20, 0x04, 0x00}));

  const Bytes decoded = Decompress(Bytes(stream.begin() + 2, stream.end()), prior);
  EXPECT_EQ(decoded, (Bytes{0xAA, 0xBB, 0x41, 0x42}));
}

TEST(LzwTest, UnreadableHeaderLeavesOutputUntouched) {
  const Bytes prior = {0xAA, 0xBB};
  struct Case {
    const char* name;
    Bytes stream;
  };
  const Case cases[] = {
      {"empty input", {}},
      {"two bytes", {0x1F, 0x9D}},
      {"wrong first byte", {0x1E, 0x9D, 0x8C, 0x41, 0x00, 0x00}},
      {"wrong second byte", {0x1F, 0x9E, 0x8C, 0x41, 0x00, 0x00}},
      {"header only", {0x1F, 0x9D, 0x8C}},
      {"header and one byte of a code", {0x1F, 0x9D, 0x8C, 0x41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompress(c.stream, prior), prior);
  }
}

TEST(LzwTest, HighFlagBitsAreIgnored) {
  Bytes stream = Compress(Bytes(7, 0x61));
  for (uint8_t flags : {0x0C, 0x2C, 0xEC}) {
    stream[2] = flags;
    EXPECT_EQ(Decompress(stream), Bytes(7, 0x61)) << "flags " << int{flags};
  }
}

TEST(LzwTest, DamagedStreamsEmptyTheOutput) {
  const Bytes prior = {0xAA, 0xBB};
  struct Case {
    const char* name;
    Bytes stream;
  };
  const Case cases[] = {
      {"width 0", PackStream({0x41, 0x42}, 0x80)},
      {"width 11", PackStream({0x41, 0x42}, 0x8B)},
      {"width 13", PackStream({0x41, 0x42}, 0x8D)},
      {"width 31", PackStream({0x41, 0x42}, 0x9F)},
      {"first code 256", PackStream({256, 0x41})},
      {"first code 257", PackStream({257, 0x41})},
      {"first code 4094", PackStream({4094, 0x41})},
      {"code 256 later", PackStream({0x41, 0x42, 256, 0x43})},
      // After 0x41 the next code to learn is 257, so 258 was never defined.
      {"code past the next to learn", PackStream({0x41, 258, 0x43})},
      {"far code after learned ones", PackStream({0x41, 0x42, 0x43, 257, 4000, 0x44})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompress(c.stream, prior), Bytes{});
  }
}

TEST(LzwTest, TruncatedStreamsYieldAPrefix) {
  Bytes input;
  for (int i = 0; i < 2000; ++i) input.push_back(static_cast<uint8_t>("fennrick"[i % 8] + i / 97));
  const Bytes stream = Compress(input);
  const Bytes prior = {0xAA};
  for (size_t length = 5; length < stream.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(stream.begin(), stream.begin() + length);
    const Bytes decoded = Decompress(cut, prior);
    ASSERT_GE(decoded.size(), 2u);
    ASSERT_LE(decoded.size() - 1, input.size());
    EXPECT_TRUE(std::equal(decoded.begin() + 1, decoded.end(), input.begin()));
    EXPECT_EQ(decoded[0], 0xAA);
  }
}

TEST(LzwTest, Code4095EndsDecoding) {
  EXPECT_EQ(Decompress(PackStream({0x41, 0x42, 4095, 0x43, 0x44})), (Bytes{0x41, 0x42}));
}

TEST(LzwTest, ArbitraryStreamsStayInBounds) {
  // Random code sequences: whatever the decoder does, each code yields at most 3839 bytes and
  // the sanitizer build watches every table and stack access.
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint32_t> codes(1 + rng() % 64);
    uint32_t limit = 257;
    for (auto& code : codes) {
      code = rng() % 8 == 0 ? rng() % 4096 : rng() % (limit + 1);
      limit = std::min<uint32_t>(limit + 1, 4094);
    }
    const Bytes stream = PackStream(codes);
    const Bytes decoded = Decompress(stream);
    EXPECT_LE(decoded.size(), codes.size() * 3839);
    EXPECT_LE(decoded.size(), LzwMaxDecodedLength(stream.size()));
  }
}

TEST(LzwTest, MaxDecodedLengthCountsCompleteCodes) {
  const struct {
    const char* name;
    size_t streamLength;
    uint64_t expected;
  } kCases[] = {
      {"shorter than the header", 2, 0},
      {"header alone", 3, 0},
      {"one byte: no complete code", 4, 0},
      {"two bytes: one code", 5, 4096},
      {"three bytes: two codes", 6, 2 * 4096},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LzwMaxDecodedLength(c.streamLength), c.expected) << c.name;
  }
}

TEST(LzwCodeTest, WriteCodeLeavesHalfBytesPending) {
  Bytes out;
  uint32_t pending = 0;
  uint64_t accumulator = 0;
  LzwWriteCode(0xABC, out, pending, accumulator);
  EXPECT_EQ(out, Bytes{0xBC});
  EXPECT_EQ(pending, 4u);
  EXPECT_EQ(accumulator, 0xAu);
  LzwWriteCode(0x123, out, pending, accumulator);
  EXPECT_EQ(out, (Bytes{0xBC, 0x3A, 0x12}));
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(accumulator, 0u);
}

TEST(LzwCodeTest, ReadCode) {
  const Bytes data = {0xBC, 0x3A, 0x12};
  const uint8_t* cursor = data.data();
  const uint8_t* end = data.data() + data.size();
  uint32_t pending = 0;
  uint64_t accumulator = 0;
  uint64_t mask = 0;
  uint32_t maskWidth = 0;

  EXPECT_EQ(LzwReadCode(cursor, end, 12, pending, accumulator, mask, maskWidth), 0xABCu);
  EXPECT_EQ(cursor, data.data() + 2);
  EXPECT_EQ(mask, 0xFFFu);
  // A width of 0 yields 0 and consumes nothing.
  EXPECT_EQ(LzwReadCode(cursor, end, 0, pending, accumulator, mask, maskWidth), 0u);
  EXPECT_EQ(maskWidth, 0u);
  // A new width recomputes the mask.
  EXPECT_EQ(LzwReadCode(cursor, end, 4, pending, accumulator, mask, maskWidth), 0x3u);
  EXPECT_EQ(mask, 0xFu);
  EXPECT_EQ(LzwReadCode(cursor, end, 8, pending, accumulator, mask, maskWidth), 0x12u);
  EXPECT_EQ(LzwReadCode(cursor, end, 12, pending, accumulator, mask, maskWidth),
            kLzwEndOfInput);

  // Input that ends inside a code: the bytes taken stay consumed.
  const Bytes partial = {0x41};
  cursor = partial.data();
  pending = 0;
  accumulator = 0;
  EXPECT_EQ(LzwReadCode(cursor, partial.data() + 1, 12, pending, accumulator, mask, maskWidth),
            kLzwEndOfInput);
  EXPECT_EQ(cursor, partial.data() + 1);
}

}  // namespace
}  // namespace fennrick

namespace fennrick {
namespace {

// The caller's limit keeps the first `maxAppended` decoded bytes and stops there.
TEST(LzwDecompressLimitTest, StopsAfterTheGivenNumberOfBytes) {
  Bytes input(100000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 % 251);
  const Bytes stream = Compress(input);
  const Bytes prior = {0xAA, 0xBB};
  for (const size_t limit : {size_t{0}, size_t{1}, size_t{4095}, size_t{50000}, input.size()}) {
    SCOPED_TRACE(limit);
    Bytes out = prior;
    LzwDecompress(stream.data(), stream.size(), out, limit);
    Bytes expected = prior;
    expected.insert(expected.end(), input.begin(), input.begin() + static_cast<long>(limit));
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace fennrick
