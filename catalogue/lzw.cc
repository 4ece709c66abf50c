// LZW encoder and decoder of the catalogue body.
#include "catalogue/lzw.h"

#include <array>
#include <memory>

namespace fennrick {

namespace {

constexpr uint8_t kStreamMagic0 = 0x1F;
constexpr uint8_t kStreamMagic1 = 0x9D;
// Low five bits: the code width (12); the high three bits carry no meaning for the decoder.
constexpr uint8_t kStreamFlags = 0x8C;
constexpr uint8_t kStreamWidthMask = 0x1F;
constexpr size_t kStreamHeaderSize = 3;

// 256 is reserved and never written; learned strings take 257..4094.
constexpr uint32_t kReservedCode = 256;
constexpr uint32_t kFirstLearnedCode = 257;
constexpr uint32_t kLastLearnedCode = 4094;
constexpr uint32_t kClosingCode = 0;

// Prime number of slots of the encoder's open-addressing table; with at most 3838 strings it
// never gets more than about three-quarters full, so every probe sequence finds a free slot.
constexpr uint32_t kHashSlots = 5021;
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;

// The longest string the decoder can assemble; a sound stream stays below 3840 bytes.
constexpr size_t kDecodeStackSize = 4096;

// Encoder dictionary: slot -> (code, prefix code, appended byte).
struct EncoderTable {
  std::array<uint32_t, kHashSlots> codeOf;
  std::array<uint32_t, kHashSlots> prefixOf;
  std::array<uint8_t, kHashSlots> byteOf;
};

// Decoder dictionary indexed by code. Only codes below the next one to be learned are read,
// so entries need no initialisation.
struct DecoderTable {
  std::array<uint32_t, kLzwEndOfInput + 1> prefixOf;
  std::array<uint8_t, kLzwEndOfInput + 1> byteOf;
  std::array<uint8_t, kDecodeStackSize> stack;
};

}  // namespace

void LzwWriteCode(uint32_t code, std::vector<uint8_t>& output, uint32_t& pendingBits,
                  uint64_t& accumulator) {
  accumulator |= static_cast<uint64_t>(code) << pendingBits;
  pendingBits += kLzwCodeWidth;
  while (pendingBits > 7) {
    output.push_back(static_cast<uint8_t>(accumulator & 0xFF));
    accumulator >>= 8;
    pendingBits -= 8;
  }
}

uint32_t LzwReadCode(const uint8_t*& cursor, const uint8_t* end, uint32_t width,
                     uint32_t& pendingBits, uint64_t& accumulator, uint64_t& mask,
                     uint32_t& maskWidth) {
  // Wider codes could push the accumulator past its 64 bits.
  if (width > 32) return kLzwEndOfInput;
  if (pendingBits < width) {
    if (cursor >= end) return kLzwEndOfInput;
    uint32_t bytesNeeded = ((width - 1 - pendingBits) >> 3) + 1;
    while (bytesNeeded-- > 0) {
      if (cursor >= end) return kLzwEndOfInput;
      accumulator |= static_cast<uint64_t>(*cursor++) << pendingBits;
      pendingBits += 8;
    }
  }
  if (width != maskWidth) {
    mask = (uint64_t{1} << width) - 1;
    maskWidth = width;
  }
  const uint32_t code = static_cast<uint32_t>(accumulator & mask);
  accumulator >>= width;
  pendingBits -= width;
  return code;
}

void LzwCompress(const uint8_t* input, size_t inputLength, std::vector<uint8_t>& output) {
  output.push_back(kStreamMagic0);
  output.push_back(kStreamMagic1);
  output.push_back(kStreamFlags);
  if (inputLength == 0) return;

  auto table = std::make_unique<EncoderTable>();
  table->codeOf.fill(kEmptySlot);

  uint32_t pendingBits = 0;
  uint64_t accumulator = 0;
  uint32_t prefix = input[0];
  uint32_t nextCode = kFirstLearnedCode;

  for (size_t i = 1; i < inputLength; ++i) {
    const uint8_t c = input[i];
    // Double hashing: h < 4096 < kHashSlots, and the step is never 0 modulo the prime.
    int32_t slot = static_cast<int32_t>((static_cast<uint32_t>(c) << 4) ^ prefix);
    const int32_t step = slot == 0 ? 1 : static_cast<int32_t>(kHashSlots) - slot;
    while (table->codeOf[slot] != kEmptySlot &&
           !(table->prefixOf[slot] == prefix && table->byteOf[slot] == c)) {
      slot -= step;
      if (slot < 0) slot += kHashSlots;
    }
    if (table->codeOf[slot] != kEmptySlot) {
      prefix = table->codeOf[slot];
      continue;
    }
    // Once the last code is assigned the dictionary stays frozen.
    if (nextCode <= kLastLearnedCode) {
      table->codeOf[slot] = nextCode++;
      table->prefixOf[slot] = prefix;
      table->byteOf[slot] = c;
    }
    LzwWriteCode(prefix, output, pendingBits, accumulator);
    prefix = c;
  }
  LzwWriteCode(prefix, output, pendingBits, accumulator);
  // No end code exists: the closing 0 is written and any 4 pending bits are dropped.
  LzwWriteCode(kClosingCode, output, pendingBits, accumulator);
}

uint64_t LzwMaxDecodedLength(size_t streamLength) {
  if (streamLength <= kStreamHeaderSize) return 0;
  const uint64_t codes = (static_cast<uint64_t>(streamLength - kStreamHeaderSize) * 8) /
                         kLzwCodeWidth;
  return codes * kDecodeStackSize;
}

void LzwDecompress(const uint8_t* input, size_t inputLength, std::vector<uint8_t>& output,
                   size_t maxAppended) {
  if (inputLength < kStreamHeaderSize || input[0] != kStreamMagic0 ||
      input[1] != kStreamMagic1) {
    return;
  }
  const uint32_t width = input[2] & kStreamWidthMask;
  if (width != kLzwCodeWidth) {
    output.clear();
    return;
  }

  const uint8_t* cursor = input + kStreamHeaderSize;
  const uint8_t* const end = input + inputLength;
  uint32_t pendingBits = 0;
  uint64_t accumulator = 0;
  uint64_t mask = 0;
  uint32_t maskWidth = 0;

  uint32_t code = LzwReadCode(cursor, end, width, pendingBits, accumulator, mask, maskWidth);
  if (code == kLzwEndOfInput) return;
  if (code >= kReservedCode) {
    output.clear();
    return;
  }
  if (maxAppended == 0) return;
  const size_t limit =
      maxAppended > SIZE_MAX - output.size() ? SIZE_MAX : output.size() + maxAppended;
  output.push_back(static_cast<uint8_t>(code));

  auto table = std::make_unique_for_overwrite<DecoderTable>();
  uint8_t* const stackEnd = table->stack.data() + table->stack.size();
  uint32_t previous = code;
  uint8_t firstByte = static_cast<uint8_t>(code);
  uint32_t nextCode = kFirstLearnedCode;

  while ((code = LzwReadCode(cursor, end, width, pendingBits, accumulator, mask,
                             maskWidth)) != kLzwEndOfInput) {
    if (code == kReservedCode || code > nextCode) {
      output.clear();
      return;
    }
    // The string is assembled backwards, from its last byte down to stackEnd - length.
    uint8_t* top = stackEnd;
    uint32_t walk = code;
    if (code == nextCode) {
      // Not yet in the dictionary: the string of `previous` plus its own first byte.
      *--top = firstByte;
      walk = previous;
    }
    // Every learned code points to a smaller code, so the walk ends; the bound on the stack
    // only guards against a table that does not hold that invariant.
    while (walk >= kFirstLearnedCode) {
      if (top == table->stack.data()) {
        output.clear();
        return;
      }
      *--top = table->byteOf[walk];
      walk = table->prefixOf[walk];
    }
    if (top == table->stack.data()) {
      output.clear();
      return;
    }
    *--top = static_cast<uint8_t>(walk);
    const size_t length = static_cast<size_t>(stackEnd - top);
    if (length >= limit - output.size()) {
      output.insert(output.end(), top, top + (limit - output.size()));
      return;
    }
    output.insert(output.end(), top, stackEnd);
    firstByte = *top;

    if (nextCode <= kLastLearnedCode) {
      table->prefixOf[nextCode] = previous;
      table->byteOf[nextCode] = firstByte;
      ++nextCode;
    }
    previous = code;
  }
}

}  // namespace fennrick
