// Reading hash catalogues: header checks, the signature check, decompression of the body and
// the records turned into entries. Every count and length of the file is checked against the
// bytes at hand before it is used, so no input makes the reader leave the file or the body.
#include <cstring>
#include <memory>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/file_entry.h"
#include "catalogue/lzw.h"
#include "platform/file_system.h"

namespace fennrick {

namespace {

// The file's header, copied out of its first kCatalogueHeaderSize bytes.
// REQUIRES: bytes.size() >= kCatalogueHeaderSize.
CatalogueHeader ReadHeader(const std::vector<uint8_t>& bytes) {
  CatalogueHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

// The header checks, before any signature work or parsing. kFileInvalid for a file shorter than
// the header, another magic or format version, a length other than header + CRL block +
// compressed body, or a body length that the compressed body cannot decode to. The signature
// length is checked only where the signature is read, so that a listing does not depend on it.
ResultCode CheckHeader(const std::vector<uint8_t>& catalogue) {
  if (catalogue.size() < kCatalogueHeaderSize) return kFileInvalid;
  const CatalogueHeader header = ReadHeader(catalogue);
  if (header.magic != kFileMagic) return kFileInvalid;
  // A version mismatch is an invalid file, not an unsupported version.
  if (header.formatVersion != (kCatalogueVersionWord & 0xFFFFu)) return kFileInvalid;
  const uint64_t expectedLength =
      static_cast<uint64_t>(kCatalogueHeaderSize) + header.crlLength + header.compressedLength;
  if (catalogue.size() != expectedLength) return kFileInvalid;
  // Keeps a forged body length from sizing the buffer reserved for decompression.
  if (header.bodyLength > LzwMaxDecodedLength(header.compressedLength)) return kFileInvalid;
  return kOk;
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

  std::vector<uint8_t> catalogue;
  if (!ReadWholeFile(cataloguePath.c_str(), catalogue)) return kCatalogueIOError;

  std::vector<uint8_t> headerAndBody;
  ResultCode result = Parse(certificatePath, catalogue, /*skipSignatureCheck=*/false,
                            chainCertificate, crl, headerAndBody, certificate, crlBlock);
  if (result == kOk) result = ParseEntries(headerAndBody, entries);
  if (result != kOk) {
    entries.clear();
    certificate.clear();
    crlBlock.clear();
  }
  return result;
}

ResultCode HashCatalogue::GetUnverifiedCatalogueFileList(const std::vector<uint8_t>& catalogue,
                                                         CatalogueEntryList& entries) const {
  entries.clear();
  std::vector<uint8_t> headerAndBody;
  std::vector<uint8_t> certificate;
  std::vector<uint8_t> crlBlock;
  const ResultCode result = Parse(std::wstring(), catalogue, /*skipSignatureCheck=*/true, nullptr,
                                  nullptr, headerAndBody, certificate, crlBlock);
  if (result != kOk) return result;
  return ParseEntries(headerAndBody, entries);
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

  const ResultCode headerResult = CheckHeader(catalogue);
  if (headerResult != kOk) return headerResult;
  const CatalogueHeader header = ReadHeader(catalogue);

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

ResultCode HashCatalogue::ParseEntries(const std::vector<uint8_t>& headerAndBody,
                                       CatalogueEntryList& entries) {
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
  EntryRecordWithDigests entry;
  for (uint32_t index = 0; index < header.fileCount; ++index) {
    if (bodyLength - offset < kCatalogueEntryRecordSize) return kFileInvalid;
    std::memcpy(&entry.record, body + offset, kCatalogueEntryRecordSize);
    offset += kCatalogueEntryRecordSize;
    const uint64_t digestBytes =
        static_cast<uint64_t>(entry.record.digestCount) * kSha256DigestSize;
    if (bodyLength - offset < digestBytes) return kFileInvalid;
    entry.digests.resize(entry.record.digestCount);
    if (digestBytes > 0) {
      std::memcpy(entry.digests.data(), body + offset, static_cast<size_t>(digestBytes));
    }
    offset += digestBytes;
    parsed.push_back(std::make_shared<CatalogueEntry>(entry));
  }
  // Bytes after the last entry (the 0x00 that decoding may add) are not looked at.
  entries = std::move(parsed);
  return kOk;
}

}  // namespace fennrick
