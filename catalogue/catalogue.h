// The catalogue object: the one handle through which the actions write, read and list hash
// catalogues, and through which every certificate check of a catalogue is made with the game's
// product identifier as the expected certificate name.
#ifndef FENNRICK_CATALOGUE_CATALOGUE_H_
#define FENNRICK_CATALOGUE_CATALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include "platform/result_code.h"

namespace fennrick {

class CatalogueEntry;
class InputFile;

using CatalogueEntryList = std::vector<std::shared_ptr<CatalogueEntry>>;

// One file of a catalogue being written: the path it is read from, and the name the catalogue
// stores for it (relative to the game directory, '/' between its parts).
struct CatalogueFile {
  std::wstring path;
  std::wstring name;
};

// What the caller that listed a file saw it to be, before anything opened it.
enum class ListedKind : uint8_t {
  kUnexamined,   // unknown: the writer examines the path before it opens it
  kRegularFile,  // opened at once and judged on the opened file, with no look at the path first
  kOther,        // a device, pipe or socket: refused without being opened
};

// A file of a catalogue being written, as the writer holds it while it works: the caller's texts,
// which must stay alive for the call. A null `name` stores the path less a leading "./".
struct FileToCatalogue {
  const std::wstring* path;
  const std::wstring* name;
  ListedKind kind;
};

// The abstract catalogue; HashCatalogue is its only implementation. Optional byte-vector
// arguments (chain certificate, CRL) may be null or empty, both meaning "none".
class Catalogue {
 public:
  virtual ~Catalogue();

  // Hashes `files` and writes the signed catalogue to `cataloguePath`. `crl` goes unchanged
  // into the CRL block; `aliases` maps a source text to its replacement in the stored names.
  // Each file is stored under its path less a leading "./". A name that holds a '\', is
  // absolute or has a ".." part (before or after its alias), or does not fit the record, is
  // refused with kCatalogueError before any file is read; a path that is not a regular file (it
  // is examined first and not opened), or a file that cannot be opened, is refused with
  // kCatalogueError in its turn, before anything is read; a file whose read fails or that
  // changes while it is hashed gives kCatalogueIOError. Only kOk writes a catalogue.
  virtual ResultCode Create(mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
                            const std::vector<std::wstring>& files,
                            const std::wstring& cataloguePath,
                            const std::map<std::wstring, std::wstring>& aliases) const = 0;

  // Parses catalogue bytes already in memory into `entries`, checking no certificate and no
  // signature.
  virtual ResultCode GetUnverifiedCatalogueFileList(const std::vector<uint8_t>& catalogue,
                                                    CatalogueEntryList& entries) const = 0;

  // Reads the catalogue file at `cataloguePath`, checks its signature with the certificate file
  // of the same name ending in ".cer", and returns its entries, that certificate's bytes and the
  // catalogue's CRL block. The outputs are emptied first, so a failure leaves them empty.
  virtual ResultCode Read(const std::wstring& cataloguePath,
                          const std::vector<uint8_t>* chainCertificate,
                          const std::vector<uint8_t>* crl, CatalogueEntryList& entries,
                          std::vector<uint8_t>& certificate,
                          std::vector<uint8_t>& crlBlock) const = 0;

  // Checks the DER `certificate` against the built-in CA certificate and CRL. On kOk
  // `certificateOut` holds the parsed certificate, which the caller frees with
  // mbedtls_x509_crt_free; on failure it holds nothing.
  // REQUIRES: `certificateOut` is initialised (mbedtls_x509_crt_init); whatever it held is
  // released first.
  virtual ResultCode VerifyCertificate(const std::vector<uint8_t>& certificate,
                                       const std::vector<uint8_t>* chainCertificate,
                                       const std::vector<uint8_t>* crl,
                                       mbedtls_x509_crt& certificateOut) const = 0;

 protected:
  // Empty from construction on; only GetLabel and SetLabel touch it.
  std::string label;
};

// The hash catalogue. Keeps no state besides its texts: every operation works on its arguments
// and outputs, so one object serves any number of calls (the verify action reads every
// catalogue of a folder with one object).
class HashCatalogue : public Catalogue {
 public:
  // `productId` is the expected common name of every certificate check; the list action, which
  // checks none, passes an empty text.
  explicit HashCatalogue(std::string productId);
  ~HashCatalogue() override;

  ResultCode Create(mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
                    const std::vector<std::wstring>& files, const std::wstring& cataloguePath,
                    const std::map<std::wstring, std::wstring>& aliases) const override;
  // Create for files whose stored names are given apart from the paths they are read from
  // (one target file, read where it was typed and stored relative to the game directory). The
  // files are sorted by path; the names pass the same checks.
  ResultCode CreateWithNames(mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
                             const std::vector<CatalogueFile>& files,
                             const std::wstring& cataloguePath,
                             const std::map<std::wstring, std::wstring>& aliases) const;
  // Create for the files that a directory walk listed: each of `files` was seen by the walk to
  // be a regular file, except those in `otherKinds` (a device, pipe or socket that an include
  // pattern named), which are refused in their turn without being opened. The walk's look serves
  // in place of another one before each file is opened.
  ResultCode CreateFromWalk(mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
                            const std::vector<std::wstring>& files,
                            const std::unordered_set<std::wstring>& otherKinds,
                            const std::wstring& cataloguePath,
                            const std::map<std::wstring, std::wstring>& aliases) const;
  ResultCode GetUnverifiedCatalogueFileList(const std::vector<uint8_t>& catalogue,
                                            CatalogueEntryList& entries) const override;
  // The same, for bytes handed over: they are freed as soon as the body is decompressed, so that
  // the file and its entries are never held at once.
  ResultCode GetUnverifiedCatalogueFileList(std::vector<uint8_t>&& catalogue,
                                            CatalogueEntryList& entries) const;
  ResultCode Read(const std::wstring& cataloguePath, const std::vector<uint8_t>* chainCertificate,
                  const std::vector<uint8_t>* crl, CatalogueEntryList& entries,
                  std::vector<uint8_t>& certificate,
                  std::vector<uint8_t>& crlBlock) const override;

  // The game certificate must chain to the built-in CA, must not be revoked by the built-in CRL,
  // must pass kCertificateProfile and must carry productId as its name (ASCII letter case
  // ignored). Only when that fails and a chain certificate is given: the chain certificate must
  // pass that same check, and the game certificate must then chain to it alone, under `crl`,
  // with any name. Result: kOk, kMbedTlsGenericError, 19 to 22 or 30 to 34 (MapX509Error).
  ResultCode VerifyCertificate(const std::vector<uint8_t>& certificate,
                               const std::vector<uint8_t>* chainCertificate,
                               const std::vector<uint8_t>* crl,
                               mbedtls_x509_crt& certificateOut) const override;

  // Parses the DER `certificate` into `certificateOut` and verifies it against the DER
  // `caCertificate` as the only trusted CA, under `crl` (null or empty: none) and
  // kCertificateProfile, with `expectedCommonName` as its name (null: any name). Returns the raw
  // library result (0 or a negative code) and sets `flags` to the verification flags (0 unless
  // the chain check ran). On 0 `certificateOut` holds the certificate; otherwise nothing.
  // REQUIRES: `certificateOut` is initialised; whatever it held is released first.
  static int VerifyAgainstCa(const std::vector<uint8_t>& certificate,
                             const char* expectedCommonName,
                             const std::vector<uint8_t>& caCertificate,
                             const std::vector<uint8_t>* crl, uint32_t& flags,
                             mbedtls_x509_crt& certificateOut);

  // Checks the DER `certificate` with VerifyCertificate (passing the chain certificate and the
  // CRL on) and verifies `signature` over the SHA-256 of `data` with its public key. A failed
  // certificate check returns its code before any hashing; a signature that does not verify
  // gives kMbedTlsKeyInvalidPubkey (RSA) or another MapPkError code.
  // REQUIRES: `data` spans `dataLength` bytes and `signature` `signatureLength` bytes.
  ResultCode VerifySignature(const uint8_t* data, size_t dataLength, const uint8_t* signature,
                             size_t signatureLength, const std::vector<uint8_t>* chainCertificate,
                             const std::vector<uint8_t>* crl,
                             const std::vector<uint8_t>& certificate) const;

  // Reads the certificate file at `certificatePath` whole into `certificateBytes`, which keeps
  // the file's bytes for the caller, then runs VerifySignature with them. kCertIOError, without
  // touching `certificateBytes`, for an empty path, null or empty data or signature; kCertIOError
  // for a file that is missing, empty or cannot be read whole.
  ResultCode VerifySignatureWithCertificateFile(const std::wstring& certificatePath,
                                                const uint8_t* data, size_t dataLength,
                                                const uint8_t* signature, size_t signatureLength,
                                                const std::vector<uint8_t>* chainCertificate,
                                                const std::vector<uint8_t>* crl,
                                                std::vector<uint8_t>& certificateBytes) const;

  // The reader's two steps. Parse checks the header, the signature (unless
  // `skipSignatureCheck`), copies the CRL block and fills `headerAndBody` with the 1052 header
  // bytes followed by the decompressed body; ParseEntries turns that into entries, consuming
  // `headerAndBody`: it is freed once every entry holds its own record and digests.
  ResultCode Parse(const std::wstring& certificatePath, const std::vector<uint8_t>& catalogue,
                   bool skipSignatureCheck, const std::vector<uint8_t>* chainCertificate,
                   const std::vector<uint8_t>* crl, std::vector<uint8_t>& headerAndBody,
                   std::vector<uint8_t>& certificate, std::vector<uint8_t>& crlBlock) const;
  static ResultCode ParseEntries(std::vector<uint8_t>&& headerAndBody,
                                 CatalogueEntryList& entries);

  // Reads the catalogue in `file`, open at its start, whole into `bytes`. The header is read
  // first and checked against the file's size (magic, format version, and a length of header +
  // CRL block + compressed body), so nothing is allocated for a file larger than its header
  // accounts for. kOk; kCatalogueIOError for an empty file or one that cannot be read
  // completely; kFileInvalid for a file shorter than a header or whose header checks fail.
  // `bytes` is empty unless the result is kOk.
  static ResultCode ReadCatalogueFile(InputFile& file, std::vector<uint8_t>& bytes);

  const std::string& GetLabel() const;
  void SetLabel(const std::string& text);

 private:
  // Create and CreateWithNames: sorts `files` by path, checks every stored name, then hashes
  // each file and writes the signed catalogue.
  static ResultCode WriteCatalogue(mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
                                   std::vector<FileToCatalogue> files,
                                   const std::wstring& cataloguePath,
                                   const std::map<std::wstring, std::wstring>& aliases);

  // GetUnverifiedCatalogueFileList of `catalogue`; when `consumed` is not null, it is freed once
  // the body is decompressed.
  ResultCode ListUnverified(const std::vector<uint8_t>& catalogue, std::vector<uint8_t>* consumed,
                            CatalogueEntryList& entries) const;

  const std::string productId;
};

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_CATALOGUE_H_
