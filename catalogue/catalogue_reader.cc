// Reading hash catalogues: header checks, the signature check, decompression of the body and
// the records turned into entries. Every count and length of the file is checked against the
// bytes at hand before it is used, so no input makes the reader leave the file or the body.
#include <cstring>
#include <memory>
#include <utility>

#include "catalogue/catalogue_reader.h"

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/file_entry.h"
#include "catalogue/lzw.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

// The file's header, copied out of its first kCatalogueHeaderSize bytes.
// REQUIRES: bytes.size() >= kCatalogueHeaderSize.
CatalogueHeader ReadHeader(const std::vector<uint8_t>& bytes) {
  CatalogueHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

// The header checks that come before any signature work or parsing, on a file of `fileLength`
// bytes that begins with `header`: kFileInvalid for another magic or format version, or a
// length other than header + CRL block + compressed body. Needs nothing but the header and the
// length, so a file can be judged before the rest of it is read.
ResultCode CheckHeader(const CatalogueHeader& header, uint64_t fileLength) {
  if (header.magic != kFileMagic) return kFileInvalid;
  // A version mismatch is an invalid file, not an unsupported version.
  if (header.formatVersion != (kCatalogueVersionWord & 0xFFFFu)) return kFileInvalid;
  const uint64_t expectedLength =
      static_cast<uint64_t>(kCatalogueHeaderSize) + header.crlLength + header.compressedLength;
  if (fileLength != expectedLength) return kFileInvalid;
  return kOk;
}

// Keeps a forged body length from sizing the buffer reserved for decompression: no stream of
// the stored length decodes to more than LzwMaxDecodedLength bytes.
bool BodyLengthFitsStream(const CatalogueHeader& header) {
  return header.bodyLength <= LzwMaxDecodedLength(header.compressedLength);
}

// Frees the bytes of `buffer` at once, not when it goes out of scope.
void Release(std::vector<uint8_t>& buffer) { std::vector<uint8_t>().swap(buffer); }

// The unverified listing of `catalogue` for ListUnverified and ListCatalogueFile; when
// `consumed` is not null, it is freed once the body is decompressed.
ResultCode ListUnverifiedNamed(const HashCatalogue& reader, const std::string& catalogueName,
                               const std::vector<uint8_t>& catalogue,
                               std::vector<uint8_t>* consumed, CatalogueEntryList& entries) {
  entries.clear();
  std::vector<uint8_t> headerAndBody;
  std::vector<uint8_t> certificate;
  std::vector<uint8_t> crlBlock;
  const ResultCode result =
      reader.Parse(std::wstring(), catalogue, /*skipSignatureCheck=*/true, nullptr, nullptr,
                   headerAndBody, certificate, crlBlock);
  if (consumed != nullptr) Release(*consumed);
  if (result != kOk) return result;
  return ParseCatalogueEntries(std::move(headerAndBody), catalogueName, entries);
}

}  // namespace

ResultCode HashCatalogue::Read(const std::wstring& cataloguePath,
                               const std::vector<uint8_t>* chainCertificate,
                               const std::vector<uint8_t>* crl, CatalogueEntryList& entries,
                               std::vector<uint8_t>& certificate,
                               std::vector<uint8_t>& crlBlock) const {
  if (cataloguePath.empty()) return kCatalogueError;
  entries.clear();
  certificate.clear();
  crlBlock.clear();

  // The last '.' wherever it stands, also inside a folder name.
  const size_t dot = cataloguePath.rfind(L'.');
  if (dot == std::wstring::npos) return kCatalogueError;
  const std::wstring certificatePath = cataloguePath.substr(0, dot) + L".cer";

  // A path that does not convert names no file it could be looked up by.
  std::string cataloguePathText;
  InputFile file;
  if (!wchar_to_utf8(cataloguePath, cataloguePathText) || !file.Open(cataloguePathText.c_str())) {
    return kCatalogueIOError;
  }
  std::vector<uint8_t> catalogue;
  ResultCode result = ReadCatalogueFile(file, catalogue);
  if (result != kOk) return result;

  std::vector<uint8_t> headerAndBody;
  result = Parse(certificatePath, catalogue, /*skipSignatureCheck=*/false, chainCertificate, crl,
                 headerAndBody, certificate, crlBlock);
  // The file's bytes are consumed once the body is decompressed; the entries need only that.
  Release(catalogue);
  if (result == kOk) {
    result = ParseCatalogueEntries(std::move(headerAndBody), cataloguePathText, entries);
  }
  if (result != kOk) {
    entries.clear();
    certificate.clear();
    crlBlock.clear();
  }
  return result;
}

ResultCode HashCatalogue::GetUnverifiedCatalogueFileList(const std::vector<uint8_t>& catalogue,
                                                         CatalogueEntryList& entries) const {
  return ListUnverified(catalogue, nullptr, entries);
}

ResultCode HashCatalogue::GetUnverifiedCatalogueFileList(std::vector<uint8_t>&& catalogue,
                                                         CatalogueEntryList& entries) const {
  return ListUnverified(catalogue, &catalogue, entries);
}

ResultCode HashCatalogue::ListUnverified(const std::vector<uint8_t>& catalogue,
                                         std::vector<uint8_t>* consumed,
                                         CatalogueEntryList& entries) const {
  return ListUnverifiedNamed(*this, std::string(), catalogue, consumed, entries);
}

ResultCode ListCatalogueFile(const HashCatalogue& reader, const std::string& catalogueName,
                             std::vector<uint8_t>&& catalogue, CatalogueEntryList& entries) {
  return ListUnverifiedNamed(reader, catalogueName, catalogue, &catalogue, entries);
}

ResultCode HashCatalogue::ReadCatalogueFile(InputFile& file, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const uint64_t fileLength = file.GetSize();
  if (fileLength == 0) return kCatalogueIOError;
  if (fileLength < kCatalogueHeaderSize) return kFileInvalid;
  if (!file.ReadInto(bytes, kCatalogueHeaderSize)) return kCatalogueIOError;
  // The header accounts for every byte of a sound file; one that claims otherwise is refused
  // before anything is allocated for the rest.
  const ResultCode headerResult = CheckHeader(ReadHeader(bytes), fileLength);
  if (headerResult != kOk) {
    Release(bytes);
    return headerResult;
  }
  if (!file.ReadInto(bytes, static_cast<size_t>(fileLength - kCatalogueHeaderSize))) {
    Release(bytes);
    return kCatalogueIOError;
  }
  return kOk;
}

ResultCode HashCatalogue::Parse(const std::wstring& certificatePath,
                                const std::vector<uint8_t>& catalogue, bool skipSignatureCheck,
                                const std::vector<uint8_t>* chainCertificate,
                                const std::vector<uint8_t>* crl,
                                std::vector<uint8_t>& headerAndBody,
                                std::vector<uint8_t>& certificate,
                                std::vector<uint8_t>& crlBlock) const {
  headerAndBody.clear();
  certificate.clear();
  crlBlock.clear();

  if (catalogue.size() < kCatalogueHeaderSize) return kFileInvalid;
  const CatalogueHeader header = ReadHeader(catalogue);
  const ResultCode headerResult = CheckHeader(header, catalogue.size());
  if (headerResult != kOk) return headerResult;

  if (!skipSignatureCheck) {
    // The signature must lie inside its field.
    if (header.signatureLength > kCatalogueSignatureFieldSize) return kFileInvalid;
    const uint8_t* signature = catalogue.data() + kCatalogueSignatureOffset;
    ResultCode result;
    if (header.signatureScope == (kCatalogueVersionWord >> 16)) {
      // Scope 1: the whole file as it was signed, with the signature and its length zero. The
      // copy lives only for the check.
      std::vector<uint8_t> signedBytes(catalogue);
      std::memset(signedBytes.data() + kCatalogueSignatureOffset, 0,
                  kCatalogueCrlLengthOffset - kCatalogueSignatureOffset);
      result = VerifySignatureWithCertificateFile(
          certificatePath, signedBytes.data(), signedBytes.size(), signature,
          header.signatureLength, chainCertificate, crl, certificate);
    } else {
      // Any other scope: the bytes from the CRL length on, as they stand.
      result = VerifySignatureWithCertificateFile(
          certificatePath, catalogue.data() + kCatalogueCrlLengthOffset,
          catalogue.size() - kCatalogueCrlLengthOffset, signature, header.signatureLength,
          chainCertificate, crl, certificate);
    }
    if (result != kOk) {
      certificate.clear();
      return result;
    }
  }

  // Judged after the signature, which covers the body length too: a damaged header of a signed
  // catalogue gives the signature check's own code, as any other damage does.
  if (!BodyLengthFitsStream(header)) {
    certificate.clear();
    return kFileInvalid;
  }

  const uint8_t* const crlStart = catalogue.data() + kCatalogueHeaderSize;
  crlBlock.assign(crlStart, crlStart + header.crlLength);

  // Room for the 0x00 that decoding may add after the body, so that it never regrows the buffer.
  headerAndBody.reserve(kCatalogueHeaderSize + static_cast<size_t>(header.bodyLength) + 1);
  headerAndBody.assign(catalogue.data(), catalogue.data() + kCatalogueHeaderSize);
  LzwDecompress(crlStart + header.crlLength, header.compressedLength, headerAndBody,
                static_cast<size_t>(header.bodyLength) + 1);
  // A damaged stream empties the whole buffer, the header included; decoding may add one
  // 0x00 after the body, never fewer bytes than it.
  if (headerAndBody.size() < kCatalogueHeaderSize + static_cast<uint64_t>(header.bodyLength)) {
    headerAndBody.clear();
    certificate.clear();
    crlBlock.clear();
    return kFileInvalid;
  }
  return kOk;
}

ResultCode HashCatalogue::ParseEntries(std::vector<uint8_t>&& headerAndBody,
                                       CatalogueEntryList& entries) {
  return ParseCatalogueEntries(std::move(headerAndBody), std::string(), entries);
}

ResultCode ParseCatalogueEntries(std::vector<uint8_t>&& headerAndBody,
                                 const std::string& catalogueName, CatalogueEntryList& entries) {
  if (headerAndBody.empty()) return kCatalogueError;
  if (headerAndBody.size() < kCatalogueHeaderSize) return kFileInvalid;
  const CatalogueHeader header = ReadHeader(headerAndBody);
  if (header.fileCount == 0) return kCatalogueError;
  entries.clear();

  // The records must lie inside the body that the header declares and that decoding produced.
  const uint64_t available = headerAndBody.size() - kCatalogueHeaderSize;
  const uint64_t bodyLength = header.bodyLength < available ? header.bodyLength : available;
  if (header.fileCount > bodyLength / kCatalogueEntryRecordSize) return kFileInvalid;

  CatalogueEntryList parsed;
  parsed.reserve(header.fileCount);
  const uint8_t* const body = headerAndBody.data() + kCatalogueHeaderSize;
  uint64_t offset = 0;
  CatalogueEntryRecord record;
  for (uint32_t index = 0; index < header.fileCount; ++index) {
    if (bodyLength - offset < kCatalogueEntryRecordSize) return kFileInvalid;
    std::memcpy(&record, body + offset, kCatalogueEntryRecordSize);
    offset += kCatalogueEntryRecordSize;
    const uint64_t digestBytes = static_cast<uint64_t>(record.digestCount) * kSha256DigestSize;
    if (bodyLength - offset < digestBytes) return kFileInvalid;
    parsed.push_back(std::shared_ptr<CatalogueEntry>(new CatalogueEntry(record, body + offset)));
    offset += digestBytes;
  }
  // Bytes after the last entry (the 0x00 that decoding may add) are not looked at.
  // Every entry now holds its own record and digests: the body is freed before the names are
  // made, so that the body and the entries' names never take memory at the same time.
  Release(headerAndBody);
  for (uint32_t index = 0; index < header.fileCount; ++index) {
    // A name that does not convert has no text to stand for it: the catalogue is damaged.
    if (!parsed[index]->NameFromRecord()) {
      const std::string subject = catalogueName.empty()
                                      ? std::string("A catalogue")
                                      : "The catalogue '" + ShowBytes(catalogueName) + "'";
      Log(1, "[Error] %s is damaged: the name of record %u of %u is not valid UTF-16.\n",
          subject.c_str(), static_cast<unsigned>(index + 1),
          static_cast<unsigned>(header.fileCount));
      return kFileInvalid;
    }
  }
  entries = std::move(parsed);
  return kOk;
}

}  // namespace fennrick
