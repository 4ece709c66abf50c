// Writing hash catalogues: hashing, entry records, alias substitution, compression, signing and
// the single write of the finished file.
#include "catalogue/catalogue_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/certificate_checks.h"
#include "catalogue/lzw.h"
#include "catalogue/progress.h"
#include "platform/atomic_file.h"
#include "platform/chunked_file_reader.h"
#include "platform/file_stamp.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/path_text.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

// The largest count or length a 32-bit header field holds.
constexpr uint64_t kHeaderFieldMax = std::numeric_limits<uint32_t>::max();

void LogNameTooLong(const std::wstring& filePath) {
  Log(1, "[Error] Name too long for the catalogue (over 256 UTF-16 units): '%s'.\n",
      ShowWideText(filePath).c_str());
}

// `what` is the system's own text naming the field.
void LogTooLarge(const char* what) {
  Log(1, "[Error] Catalogue too large: the %s does not fit its 32-bit header field.\n", what);
}

// Refuses, with a level-1 message, what is not a regular file: a directory, pipe, device or
// socket has no contents the catalogue could protect (a pipe reads as empty and never
// verifies), and reading one would fail or wait.
ResultCode RefuseNotRegularFile(const std::string& pathText) {
  Log(1,
      "[Error] Cannot catalogue what is not a regular file (a directory, pipe, device or "
      "socket): '%s'.\n",
      ShowBytes(pathText).c_str());
  return kCatalogueError;
}

// Reports why `file` could not be opened for hashing `pathText`. Only then is the path looked up
// a second time, to tell a file that cannot be examined at all (kCatalogueIOError) from one that
// exists but refuses to open (kCatalogueError).
ResultCode RefuseUnopenedFile(const std::string& pathText, const InputFile& file) {
  if (file.IsNotRegularFile()) return RefuseNotRegularFile(pathText);
  FileStamp stamp;
  if (!ReadFileStamp(pathText, stamp)) {
    Log(1, "[Error] Inaccessible file: '%s'.\n", ShowBytes(pathText).c_str());
    return kCatalogueIOError;
  }
  if (!stamp.isRegularFile) return RefuseNotRegularFile(pathText);
  Log(1, "[Error] Cannot open the file to hash it: '%s' (%s).\n", ShowBytes(pathText).c_str(),
      strerror(file.GetOpenError()));
  return kCatalogueError;
}

// Hashes the first `size` bytes of the file open in `reader` into `digests` (emptied first),
// under the "Hashing" line with its progress dots, which is ended on every path. The file is
// examined again on its descriptor afterwards: a different size, modification or change time
// (the file was written, or renamed over or removed from its path) means the digests need not
// match any state of the file, which gives kCatalogueIOError. Otherwise a chunk that cannot be
// read gives kCatalogueIOError and one that cannot be hashed kCatalogueError; each failure is
// logged at level 1 naming the file. REQUIRES: size > 0.
ResultCode HashOpenFile(ChunkedFileReader& reader, const std::string& pathText, uint64_t size,
                        std::vector<Sha256Digest>& digests) {
  digests.clear();
  const std::string shown = ShowBytes(pathText);
  // No line end: the progress dots follow on the same line.
  Log(3, "Hashing %s...", shown.c_str());
  ResultCode result = kOk;
  int readError = 0;
  if (reader.BeginRead(size)) {
    digests.reserve(static_cast<size_t>((size - 1) / kReadChunkSize + 1));
    while (reader.GetPosition() < size) {
      uint64_t length = 0;
      const uint8_t* data = nullptr;
      if (!reader.ReadChunk(length, data)) {
        result = kCatalogueIOError;
        readError = reader.GetFile().GetReadError();
        break;
      }
      Sha256Digest digest;
      if (!HashChunk(data, &length, digest)) {
        result = kCatalogueError;
        break;
      }
      digests.push_back(digest);
      PrintProgress(false);
    }
  }
  PrintProgress(true);

  FileStamp after;
  if (!reader.GetFile().ReadStampNow(after) || !(after == reader.GetFile().GetStampAtOpen())) {
    Log(1, "[Error] File changed while it was read: '%s'.\n", shown.c_str());
    return kCatalogueIOError;
  }
  if (result == kCatalogueIOError) {
    Log(1, "[Error] Reading the file failed while hashing it: '%s' (%s).\n", shown.c_str(),
        readError != 0 ? strerror(readError) : "it ended before its size");
  } else if (result == kCatalogueError) {
    Log(1, "[Error] A chunk of the file could not be hashed: '%s'.\n", shown.c_str());
  }
  return result;
}

void LogNameLeavesGameDirectory(const std::wstring& name) {
  Log(1, "[Error] Name leaves the game directory (absolute, or with a '..' part): '%s'.\n",
      ShowWideText(name).c_str());
}

// The name stored for a path in the walk's form: the path less its leading "./".
std::wstring NameOfPath(const std::wstring& filePath) {
  return filePath.size() > 1 && filePath.starts_with(L"./") ? filePath.substr(2) : filePath;
}

// `name` after the first pair, in key order, whose source text occurs in it, with every
// occurrence replaced from left to right; a replacement is not searched again. An empty source
// text matches nothing: it would match between every two characters and, with an empty
// replacement, never stop.
std::wstring ApplyFirstAlias(const std::map<std::wstring, std::wstring>& aliases,
                             const std::wstring& name) {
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
    return result;
  }
  return name;
}

// The UTF-16 units that the catalogue stores for `file`, with its alias applied. Refuses, with a
// level-1 message and kCatalogueError, a name the catalogue would store as another file's: one
// with a '\' (a reader takes it for a folder separator), one that is absolute or has a ".."
// part (before or after the alias), one that does not convert, and one over
// kCataloguePathUnits units.
ResultCode PrepareStoredName(const FileToCatalogue& file,
                             const std::map<std::wstring, std::wstring>& aliases,
                             std::u16string& units) {
  units.clear();
  const std::wstring name = file.name != nullptr ? *file.name : NameOfPath(*file.path);
  if (name.find(L'\\') != std::wstring::npos) {
    Log(1,
        "[Error] File name holds a backslash, which the catalogue would store as '/', naming "
        "another file: '%s'.\n",
        ShowWideText(name).c_str());
    return kCatalogueError;
  }
  if (LeavesItsFolder(name)) {
    LogNameLeavesGameDirectory(name);
    return kCatalogueError;
  }
  const std::wstring stored = aliases.empty() ? name : ApplyFirstAlias(aliases, name);
  if (LeavesItsFolder(stored)) {
    LogNameLeavesGameDirectory(stored);
    return kCatalogueError;
  }
  if (!wchar_to_utf16(stored, units)) {
    Log(1, "[Error] Name cannot be stored in the catalogue (not valid Unicode): '%s'.\n",
        ShowWideText(*file.path).c_str());
    return kCatalogueError;
  }
  if (units.size() > kCataloguePathUnits) {
    LogNameTooLong(*file.path);
    return kCatalogueError;
  }
  return kOk;
}

// Clears the whole path field, copies `units` into it and sets nameIndex to the position after
// the last '/', or 0. REQUIRES: at most kCataloguePathUnits units.
void StoreEntryName(std::u16string_view units, CatalogueEntryRecord& record) {
  std::memset(&record.path, 0, sizeof(record.path));
  std::memcpy(&record.path, units.data(), units.size() * sizeof(char16_t));
  const size_t lastSlash = units.rfind(u'/');
  record.nameIndex =
      lastSlash == std::u16string_view::npos ? 0 : static_cast<uint32_t>(lastSlash + 1);
}

// Fills `output` for the file at `filePath`, stored under `units` (REQUIRES: they fit), which its
// lister saw to be `kind`. What is not a regular file is refused without being opened; a file
// whose kind is unknown is examined before it is opened. After the open, the descriptor serves
// the regular-file check, the size and the stamps before and after hashing.
ResultCode FillEntryRecord(const std::wstring& filePath, std::u16string_view units,
                           ListedKind kind, EntryRecordWithDigests& output) {
  if (filePath.empty()) return kCatalogueIOError;
  output.record = CatalogueEntryRecord{};
  output.digests.clear();

  if (kind == ListedKind::kOther) {
    std::string pathText;
    if (!wchar_to_utf8(filePath, pathText)) {
      Log(1, "[Error] Inaccessible file: '%s'.\n", ShowWideText(filePath).c_str());
      return kCatalogueIOError;
    }
    return RefuseNotRegularFile(pathText);
  }
  ChunkedFileReader reader(filePath.c_str(), kReadChunkSize,
                           kind == ListedKind::kRegularFile ? PathCheck::kOnDescriptor
                                                            : PathCheck::kBeforeOpening);
  const bool opened = reader.Open();
  const std::string& pathText = reader.GetPathText();
  if (pathText.empty()) {
    Log(1, "[Error] Inaccessible file: '%s'.\n", ShowWideText(filePath).c_str());
    return kCatalogueIOError;
  }
  if (!opened) return RefuseUnopenedFile(pathText, reader.GetFile());
  const uint64_t size = reader.GetFile().GetSize();
  if (size == 0) Log(2, "[Warning] Empty file: '%s'.\n", ShowBytes(pathText).c_str());

  StoreEntryName(units, output.record);
  if (size > 0) {
    const ResultCode result = HashOpenFile(reader, pathText, size, output.digests);
    if (result != kOk) return result;
  }
  output.record.size = size;
  // A count beyond 32 bits (a file over 16 PiB) never reaches a catalogue: its body would not
  // fit the header's 32-bit field, which Create checks before appending the entry.
  output.record.digestCount = static_cast<uint32_t>(output.digests.size());
  return kOk;
}

}  // namespace

ResultCode HashFile(const std::wstring& filePath, uint64_t size,
                    std::vector<Sha256Digest>& digests) {
  if (filePath.empty() || size == 0) return kFileVerificationIOError;
  ChunkedFileReader reader(filePath.c_str(), kReadChunkSize);
  if (!reader.Open()) {
    digests.clear();
    if (reader.GetPathText().empty()) {
      Log(1, "[Error] Inaccessible file: '%s'.\n", ShowWideText(filePath).c_str());
      return kCatalogueError;
    }
    const ResultCode refused = RefuseUnopenedFile(reader.GetPathText(), reader.GetFile());
    return refused == kCatalogueIOError ? kCatalogueError : refused;
  }
  return HashOpenFile(reader, reader.GetPathText(), size, digests);
}

ResultCode CreateEntryRecord(const std::wstring& filePath, EntryRecordWithDigests& output) {
  if (filePath.empty()) return kCatalogueIOError;
  std::u16string units;
  const ResultCode named =
      PrepareStoredName({&filePath, nullptr, ListedKind::kUnexamined}, {}, units);
  if (named != kOk) return named;
  return FillEntryRecord(filePath, units, ListedKind::kUnexamined, output);
}

ResultCode HashCatalogue::Create(mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
                                 const std::vector<std::wstring>& files,
                                 const std::wstring& cataloguePath,
                                 const std::map<std::wstring, std::wstring>& aliases) const {
  std::vector<FileToCatalogue> listed;
  listed.reserve(files.size());
  for (const std::wstring& file : files) {
    listed.push_back({&file, nullptr, ListedKind::kUnexamined});
  }
  return WriteCatalogue(privateKey, crl, std::move(listed), cataloguePath, aliases);
}

ResultCode HashCatalogue::CreateFromWalk(
    mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
    const std::vector<std::wstring>& files, const std::unordered_set<std::wstring>& otherKinds,
    const std::wstring& cataloguePath, const std::map<std::wstring, std::wstring>& aliases) const {
  std::vector<FileToCatalogue> listed;
  listed.reserve(files.size());
  for (const std::wstring& file : files) {
    const bool other = !otherKinds.empty() && otherKinds.count(file) != 0;
    listed.push_back({&file, nullptr, other ? ListedKind::kOther : ListedKind::kRegularFile});
  }
  return WriteCatalogue(privateKey, crl, std::move(listed), cataloguePath, aliases);
}

ResultCode HashCatalogue::CreateWithNames(
    mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
    const std::vector<CatalogueFile>& files, const std::wstring& cataloguePath,
    const std::map<std::wstring, std::wstring>& aliases) const {
  std::vector<FileToCatalogue> listed;
  listed.reserve(files.size());
  for (const CatalogueFile& file : files) {
    listed.push_back({&file.path, &file.name, ListedKind::kUnexamined});
  }
  return WriteCatalogue(privateKey, crl, std::move(listed), cataloguePath, aliases);
}

ResultCode HashCatalogue::WriteCatalogue(mbedtls_pk_context& privateKey,
                                         const std::vector<uint8_t>& crl,
                                         std::vector<FileToCatalogue> files,
                                         const std::wstring& cataloguePath,
                                         const std::map<std::wstring, std::wstring>& aliases) {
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
  // Checked before any file is read; a path that does not convert would name another file.
  std::string cataloguePathText;
  if (!wchar_to_utf8(cataloguePath, cataloguePathText)) {
    Log(1, "[Error] The catalogue path is not valid Unicode: '%s'.\n",
        ShowWideText(cataloguePath).c_str());
    return kCatalogueIOError;
  }

  // Code point order of the paths, a prefix first; equal paths stay as two entries. Only the
  // pointers move: no path is copied.
  std::sort(files.begin(), files.end(), [](const FileToCatalogue& a, const FileToCatalogue& b) {
    return *a.path < *b.path;
  });

  // Every name is checked before any file is read, so that a refused name costs no hashing. The
  // stored forms are kept back to back in one text, each ending where `nameEnds` says.
  std::u16string units;
  std::u16string storedNames;
  std::vector<size_t> nameEnds;
  nameEnds.reserve(files.size());
  for (const FileToCatalogue& file : files) {
    const ResultCode result = PrepareStoredName(file, aliases, units);
    if (result != kOk) return result;
    storedNames += units;
    nameEnds.push_back(storedNames.size());
  }
  std::vector<uint8_t> body;
  body.reserve(files.size() * kCatalogueEntryRecordSize);
  EntryRecordWithDigests entry;
  for (size_t i = 0; i < files.size(); ++i) {
    const size_t nameStart = i == 0 ? 0 : nameEnds[i - 1];
    const ResultCode result =
        FillEntryRecord(*files[i].path,
                        std::u16string_view(storedNames).substr(nameStart, nameEnds[i] - nameStart),
                        files[i].kind, entry);
    if (result != kOk) return result;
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
  header.fileCount = static_cast<uint32_t>(files.size());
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
  switch (int syncError = 0; WriteFileAtomically(path, image.data(), image.size(), &syncError)) {
    case AtomicWriteResult::kCreateFailed:
      Log(1, "Failed to open file: '%s'.\n", ShowBytes(path).c_str());
      return kCatalogueIOError;
    case AtomicWriteResult::kWriteFailed:
      Log(1, "Error writing to file stream: '%s'.\n", ShowBytes(path).c_str());
      return kCatalogueIOError;
    case AtomicWriteResult::kFolderNotSynced:
      LogFolderNotSynced(path, syncError);
      return kCatalogueIOError;
    case AtomicWriteResult::kOk:
      break;
  }
  return kOk;
}

}  // namespace fennrick
