// Writing hash catalogues: hashing, entry records, alias substitution, compression, signing and
// the single write of the finished file.
#include "catalogue/catalogue_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/certificate_checks.h"
#include "catalogue/lzw.h"
#include "catalogue/progress.h"
#include "platform/atomic_file.h"
#include "platform/chunked_file_reader.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

// The largest count or length a 32-bit header field holds.
constexpr uint64_t kHeaderFieldMax = std::numeric_limits<uint32_t>::max();

void LogNameTooLong(const std::wstring& filePath) {
  Log(1, "[Error] Name too long for the catalogue (over 256 UTF-16 units): '%s'.\n",
      wchar_to_utf8(filePath).c_str());
}

// `what` is the system's own text naming the field.
void LogTooLarge(const char* what) {
  Log(1, "[Error] Catalogue too large: the %s does not fit its 32-bit header field.\n", what);
}

// Clears the whole path field, then copies the UTF-16 units of `name` into it with every '\'
// turned into '/', and sets nameIndex. Works on a terminated copy: a name of exactly
// kCataloguePathUnits units leaves no terminator in the field. False, with the field left
// clear, for a name over kCataloguePathUnits units.
bool StoreEntryName(const std::wstring& name, CatalogueEntryRecord& record) {
  std::memset(&record.path, 0, sizeof(record.path));
  record.nameIndex = 0;
  std::u16string units = wchar_to_utf16(name);
  if (units.size() > kCataloguePathUnits) return false;
  U16StrReplaceChar(units.data(), u'\\', u'/');
  std::memcpy(&record.path, units.data(), units.size() * sizeof(char16_t));
  const char16_t* lastSlash = U16StrRChr(units.c_str(), u'/');
  if (lastSlash != nullptr) record.nameIndex = static_cast<uint32_t>(lastSlash - units.c_str() + 1);
  return true;
}

// The name held in the record's path field: up to its first zero unit, or the whole field.
std::wstring StoredName(const CatalogueEntryRecord& record) {
  char16_t units[kCataloguePathUnits];
  std::memcpy(units, &record.path, sizeof(units));
  size_t length = 0;
  while (length < kCataloguePathUnits && units[length] != 0) ++length;
  return utf16_to_wchar(std::u16string(units, length));
}

// Applies the first pair, in key order, whose source text occurs in the stored name, replacing
// every occurrence from left to right; a replacement is not searched again. An empty source
// text matches nothing: it would match between every two characters and, with an empty
// replacement, never stop. False when the new name does not fit the record.
bool ApplyFirstAlias(const std::map<std::wstring, std::wstring>& aliases,
                     CatalogueEntryRecord& record) {
  const std::wstring name = StoredName(record);
  for (const auto& [source, replacement] : aliases) {
    if (source.empty()) continue;
    size_t found = name.find(source);
    if (found == std::wstring::npos) continue;
    std::wstring result;
    size_t copiedUpTo = 0;
    while (found != std::wstring::npos) {
      result.append(name, copiedUpTo, found - copiedUpTo);
      result.append(replacement);
      copiedUpTo = found + source.size();
      found = name.find(source, copiedUpTo);
    }
    result.append(name, copiedUpTo, std::wstring::npos);
    return StoreEntryName(result, record);
  }
  return true;
}

}  // namespace

ResultCode HashFile(const std::wstring& filePath, uint64_t size,
                    std::vector<Sha256Digest>& digests) {
  ChunkedFileReader reader(filePath.c_str(), kReadChunkSize);
  if (filePath.empty() || size == 0) return kFileVerificationIOError;
  digests.clear();
  // No line end: the progress dots follow on the same line.
  Log(3, "Hashing %s...", wchar_to_utf8(filePath).c_str());
  if (!reader.Open()) return kCatalogueError;
  if (!reader.BeginRead(size)) {
    PrintProgress(true);
    return kOk;
  }
  digests.reserve(static_cast<size_t>((size - 1) / kReadChunkSize + 1));
  while (reader.GetPosition() < size) {
    uint64_t length = 0;
    const uint8_t* data = nullptr;
    if (!reader.ReadChunk(length, data)) return kCatalogueIOError;
    Sha256Digest digest;
    if (!HashChunk(data, &length, digest)) return kCatalogueError;
    digests.push_back(digest);
    PrintProgress(false);
  }
  PrintProgress(true);
  return kOk;
}

ResultCode CreateEntryRecord(const std::wstring& filePath, EntryRecordWithDigests& output) {
  if (filePath.empty()) return kCatalogueIOError;
  output.record = CatalogueEntryRecord{};
  output.digests.clear();

  // The wide query tells a file that cannot be examined (-1) from an empty one.
  const int64_t size = GetFileSize(filePath.c_str());
  if (size < 0) {
    Log(1, "[Error] Inaccessible file: '%s'.\n", wchar_to_utf8(filePath).c_str());
    return kCatalogueIOError;
  }
  if (size == 0) Log(2, "[Warning] Empty file: '%s'.\n", wchar_to_utf8(filePath).c_str());

  // The name is stored before hashing, so that a name the record cannot hold stops the run
  // without reading the file.
  const bool walkForm = filePath.size() > 1 && filePath.starts_with(L"./");
  if (!StoreEntryName(walkForm ? filePath.substr(2) : filePath, output.record)) {
    LogNameTooLong(filePath);
    return kCatalogueError;
  }
  if (size > 0) {
    const ResultCode result = HashFile(filePath, static_cast<uint64_t>(size), output.digests);
    if (result != kOk) return result;
  }
  output.record.size = static_cast<uint64_t>(size);
  // A count beyond 32 bits (a file over 16 PiB) never reaches a catalogue: its body would not
  // fit the header's 32-bit field, which Create checks before appending the entry.
  output.record.digestCount = static_cast<uint32_t>(output.digests.size());
  return kOk;
}

ResultCode HashCatalogue::Create(mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
                                 const std::vector<std::wstring>& files,
                                 const std::wstring& cataloguePath,
                                 const std::map<std::wstring, std::wstring>& aliases) const {
  if (files.empty()) return kCatalogueError;
  // Limits that are known before any file is hashed are checked first.
  if (files.size() > kHeaderFieldMax) {
    LogTooLarge("file count");
    return kCatalogueError;
  }
  if (crl.size() > kHeaderFieldMax) {
    LogTooLarge("CRL block");
    return kCatalogueError;
  }

  // Code point order, a prefix first; equal paths stay as two entries.
  std::vector<std::wstring> sorted(files);
  std::sort(sorted.begin(), sorted.end());

  std::vector<uint8_t> body;
  body.reserve(sorted.size() * kCatalogueEntryRecordSize);
  EntryRecordWithDigests entry;
  for (const std::wstring& filePath : sorted) {
    const ResultCode result = CreateEntryRecord(filePath, entry);
    if (result != kOk) return result;
    if (!aliases.empty() && !ApplyFirstAlias(aliases, entry.record)) {
      LogNameTooLong(filePath);
      return kCatalogueError;
    }
    const uint64_t entryLength =
        kCatalogueEntryRecordSize + static_cast<uint64_t>(entry.digests.size()) * kSha256DigestSize;
    if (body.size() + entryLength > kHeaderFieldMax) {
      LogTooLarge("body");
      return kCatalogueError;
    }
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&entry.record);
    body.insert(body.end(), record, record + kCatalogueEntryRecordSize);
    const uint8_t* digests = reinterpret_cast<const uint8_t*>(entry.digests.data());
    body.insert(body.end(), digests, digests + entry.digests.size() * kSha256DigestSize);
  }

  // The image: the header, still zero, the CRL block, then the compressed body. A stream never
  // takes more than 12 bits per input byte plus the closing code, so the reservation holds it.
  std::vector<uint8_t> image;
  image.reserve(kCatalogueHeaderSize + crl.size() + 3 + (body.size() + 1) * 3 / 2 + 2);
  image.resize(kCatalogueHeaderSize, 0);
  image.insert(image.end(), crl.begin(), crl.end());
  LzwCompress(body.data(), body.size(), image);
  const uint64_t compressedLength = image.size() - kCatalogueHeaderSize - crl.size();
  if (compressedLength > kHeaderFieldMax) {
    LogTooLarge("compressed body");
    return kCatalogueError;
  }
  const uint64_t bodyLength = body.size();
  std::vector<uint8_t>().swap(body);

  CatalogueHeader header{};
  header.magic = kFileMagic;
  header.formatVersion = static_cast<uint16_t>(kCatalogueVersionWord & 0xFFFFu);
  header.signatureScope = static_cast<uint16_t>(kCatalogueVersionWord >> 16);
  header.crlLength = static_cast<uint32_t>(crl.size());
  header.compressedLength = static_cast<uint32_t>(compressedLength);
  header.bodyLength = static_cast<uint32_t>(bodyLength);
  header.fileCount = static_cast<uint32_t>(sorted.size());
  std::memcpy(image.data(), &header, sizeof(header));

  // Signed while the signature field and its length are zero.
  size_t signatureLength = 0;
  const ResultCode signResult =
      GenerateCatalogueSignature(&privateKey, image.data(), image.size(), header.signature,
                                 sizeof(header.signature), &signatureLength);
  if (signResult != kOk) return signResult;
  if (signatureLength > sizeof(header.signature)) return kMbedTlsSigLenMismatch;
  header.signatureLength = static_cast<uint32_t>(signatureLength);
  std::memcpy(image.data(), &header, sizeof(header));

  // Written to a temporary file beside the catalogue and renamed over it only once complete, so
  // that a failed write keeps a catalogue of an earlier run.
  const std::string path = wchar_to_utf8(cataloguePath);
  switch (WriteFileAtomically(path, image.data(), image.size())) {
    case AtomicWriteResult::kCreateFailed:
      Log(1, "Failed to open file: '%s'.\n", path.c_str());
      return kCatalogueIOError;
    case AtomicWriteResult::kWriteFailed:
      Log(1, "Error writing to file stream: '%s'.\n", path.c_str());
      return kCatalogueIOError;
    case AtomicWriteResult::kOk:
      break;
  }
  return kOk;
}

}  // namespace fennrick
