// LZW codec of the catalogue body: fixed 12-bit codes packed least-significant bit first, a
// dictionary of at most 3838 learned strings that is never reset, and the three-byte stream
// header 1F 9D 8C. Works on memory buffers and appends to a byte vector.
#ifndef FENNRICK_CATALOGUE_LZW_H_
#define FENNRICK_CATALOGUE_LZW_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fennrick {

// The only code width this codec writes or reads.
inline constexpr uint32_t kLzwCodeWidth = 12;
// Returned by LzwReadCode when the input holds no further complete code. Never written.
inline constexpr uint32_t kLzwEndOfInput = 4095;

// Appends one stream holding `input` to `output`: the header, the codes, and a closing code 0.
// Decoding the stream gives `input` back, followed by one 0x00 byte when the data took an odd
// number of codes (the closing code is then complete in the stream). An empty input gives the
// bare three-byte header, which decodes to nothing.
void LzwCompress(const uint8_t* input, size_t inputLength, std::vector<uint8_t>& output);

// Appends the bytes decoded from one stream to `output`. Nothing is returned or logged; the
// caller judges the result by its length. Outcomes:
// - no 1F 9D header, fewer than three bytes, or no complete code after the header: `output`
//   is left as it was;
// - input ending within a code: decoding stops there, the partial code is ignored; the code
//   4095, which no encoder writes, likewise ends decoding as the end of the input would;
// - a damaged stream (a code width other than 12, a first code of 256 or more, the code 256,
//   a code beyond the next one to be learned, a string too long for the decoder's stack):
//   decoding stops and `output` is EMPTIED, including what it held before the call, so that
//   no length a caller expects can match;
// - `maxAppended` bytes decoded: decoding stops there and keeps them. A reader that knows how
//   long the body must be passes that length (plus the 0x00 a stream may add), so a crafted
//   stream cannot make it allocate thousands of times the stream's size.
void LzwDecompress(const uint8_t* input, size_t inputLength, std::vector<uint8_t>& output,
                   size_t maxAppended = SIZE_MAX);

// The most bytes that LzwDecompress can append for a stream of `streamLength` bytes: each
// complete 12-bit code after the three header bytes stands for at most 4096 bytes. Lets a
// reader refuse a length claim that no stream of that size can meet before it reserves memory.
uint64_t LzwMaxDecodedLength(size_t streamLength);

// Packs one 12-bit code: ORs it into `accumulator` above the `pendingBits` pending bits and
// moves every complete byte to `output`. Leaves 0 or 4 bits pending; the caller drops them
// when the stream ends. REQUIRES: code < 4096; accumulator holds only its pending bits.
void LzwWriteCode(uint32_t code, std::vector<uint8_t>& output, uint32_t& pendingBits,
                  uint64_t& accumulator);

// Returns the next `width`-bit code from [cursor, end), or kLzwEndOfInput when the input runs
// out before the code is complete (bytes taken by then stay consumed). `mask` holds `width`
// one-bits and is recomputed only when `width` differs from `maskWidth`; both start at 0.
// A width of 0 yields 0 without consuming input; a width above 32 reads nothing and returns
// kLzwEndOfInput.
uint32_t LzwReadCode(const uint8_t*& cursor, const uint8_t* end, uint32_t width,
                     uint32_t& pendingBits, uint64_t& accumulator, uint64_t& mask,
                     uint32_t& maskWidth);

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_LZW_H_
