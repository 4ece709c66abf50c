// Host program of the build: checks the CA certificate and CRL that are about to be built into
// fennrick, with the same mbedTLS that fennrick uses, so that a trust anchor under which no
// certificate could ever check, or no revocation would count, never reaches a binary.
//
//   fennrick_check_trust_anchor [--quiet] <CA certificate (DER)> <CRL (DER)>
//
// Exit status 0: usable, and the first line of standard output says the CA's subject and the
// binary's end of life, the moment from which it refuses every certificate: the earlier of the
// CA's not-after and the CRL's next update, and which of the two it is. 2: usable, but the end of
// life is less than kWarningDays away; the lines after the first say so. 1: refused; standard
// output names the file and the cause. 3: wrong arguments.
// --quiet, for a build step: no summary line, and a near end of life is said but exits with 0,
// since only a refusal should stop the build.
#include <mbedtls/asn1.h>
#include <mbedtls/error.h>
#include <mbedtls/md.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509.h>
#include <mbedtls/x509_crl.h>
#include <mbedtls/x509_crt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/mbedtls_holders.h"

namespace {

using fennrick::CertificateContext;
using fennrick::CrlContext;

constexpr int kUsable = 0;
constexpr int kRefused = 1;
constexpr int kEndOfLifeSoon = 2;
constexpr int kUsage = 3;
constexpr long long kWarningDays = 30;
constexpr long long kDaySeconds = 24 * 60 * 60;

std::string LibraryError(int code) {
  char text[200];
  mbedtls_strerror(code, text, sizeof text);
  char number[16];
  std::snprintf(number, sizeof number, "-0x%04X", static_cast<unsigned>(-code));
  return std::string(number) + ": " + text;
}

// Reads the whole file into `bytes`; false, with the system's cause in `error`, when it cannot.
bool ReadFile(const char* path, std::vector<unsigned char>& bytes, std::string& error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    error = std::string(path) + ": cannot be read: " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

std::string NameText(const mbedtls_x509_name& name) {
  char text[1024];
  if (mbedtls_x509_dn_gets(text, sizeof text, &name) < 0) return "(a name too long to show)";
  return text;
}

// Compares two names the way mbedTLS does when it looks for the CRL of a CA: the same
// attribute types in the same sets, and each value either byte for byte equal or, for two UTF-8
// or printable strings, equal but for the case of ASCII letters. A CRL whose issuer fails this
// is skipped by every certificate check, and revokes nothing.
bool SameName(const mbedtls_x509_name* a, const mbedtls_x509_name* b) {
  auto is_text = [](int tag) {
    return tag == MBEDTLS_ASN1_UTF8_STRING || tag == MBEDTLS_ASN1_PRINTABLE_STRING;
  };
  auto same_ignoring_case = [](const unsigned char* x, const unsigned char* y, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      const unsigned char fx = x[i] | 0x20;
      if (x[i] != y[i] && (fx != (y[i] | 0x20) || fx < 'a' || fx > 'z')) return false;
    }
    return true;
  };
  for (; a != nullptr || b != nullptr; a = a->next, b = b->next) {
    if (a == nullptr || b == nullptr) return false;
    if (a->oid.tag != b->oid.tag || a->oid.len != b->oid.len ||
        std::memcmp(a->oid.p, b->oid.p, a->oid.len) != 0) {
      return false;
    }
    const bool equal = a->val.tag == b->val.tag && a->val.len == b->val.len &&
                       std::memcmp(a->val.p, b->val.p, a->val.len) == 0;
    const bool equal_text = is_text(a->val.tag) && is_text(b->val.tag) &&
                            a->val.len == b->val.len &&
                            same_ignoring_case(a->val.p, b->val.p, a->val.len);
    if (!equal && !equal_text) return false;
    if (a->next_merged != b->next_merged) return false;
  }
  return true;
}

// Checks the CRL's signature with the CA's public key, as every certificate check does with the
// CRL of its CA; one that fails it makes each check fail. 0 or the library's error.
int VerifyCrlSignature(const mbedtls_x509_crl& crl, mbedtls_x509_crt& ca) {
  const mbedtls_md_info_t* md = mbedtls_md_info_from_type(crl.sig_md);
  if (md == nullptr) return MBEDTLS_ERR_X509_UNKNOWN_SIG_ALG;
  unsigned char hash[MBEDTLS_MD_MAX_SIZE];
  int result = mbedtls_md(md, crl.tbs.p, crl.tbs.len, hash);
  if (result != 0) return result;
  return mbedtls_pk_verify_ext(crl.sig_pk, crl.sig_opts, &ca.pk, crl.sig_md, hash,
                               mbedtls_md_get_size(md), crl.sig.p, crl.sig.len);
}

// Seconds since the epoch of a UTC time, and the time as a person reads it.
long long EpochSeconds(const mbedtls_x509_time& t) {
  std::tm parts{};
  parts.tm_year = t.year - 1900;
  parts.tm_mon = t.mon - 1;
  parts.tm_mday = t.day;
  parts.tm_hour = t.hour;
  parts.tm_min = t.min;
  parts.tm_sec = t.sec;
  return static_cast<long long>(timegm(&parts));
}

std::string TimeText(const mbedtls_x509_time& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", t.year, t.mon, t.day,
                t.hour, t.min, t.sec);
  return text;
}

// Refuses a CA under which the program would refuse every certificate, with the cause in
// `message`: a certificate that is no CA, whose key usage allows it to sign no certificates or no
// CRLs, or that is not valid at `now`. A CA without a key usage extension may sign both.
bool CheckCa(const mbedtls_x509_crt& ca, const std::string& ca_file, const std::string& subject,
             long long now, std::string& message) {
  if ((ca.ext_types & MBEDTLS_X509_EXT_BASIC_CONSTRAINTS) == 0 || ca.ca_istrue == 0) {
    message = ca_file + ": the certificate '" + subject +
              "' is not a CA (its basic constraints do not say CA:TRUE), so no certificate "
              "could ever check against it; give the CA certificate that issues the game "
              "certificates";
    return false;
  }
  // The library that judges every certificate tests key usage only when built to; the same
  // library is asked here.
#if defined(MBEDTLS_X509_CHECK_KEY_USAGE)
  const std::string renew =
      ". Issue the CA certificate anew with the same key and subject and a key usage of "
      "keyCertSign and cRLSign";
  if (mbedtls_x509_crt_check_key_usage(&ca, MBEDTLS_X509_KU_KEY_CERT_SIGN) != 0) {
    message = ca_file + ": the key usage of the CA '" + subject +
              "' lacks keyCertSign, so no certificate could ever check against it: the "
              "program would refuse every certificate (22, MbedTlsX509VerifyFailed)" + renew;
    return false;
  }
  if (mbedtls_x509_crt_check_key_usage(&ca, MBEDTLS_X509_KU_CRL_SIGN) != 0) {
    message = ca_file + ": the key usage of the CA '" + subject +
              "' lacks cRLSign, so the program would take its CRL as untrusted and refuse "
              "every certificate (33, CertificateRLInvalid)" + renew;
    return false;
  }
#endif
  if (EpochSeconds(ca.valid_to) < now) {
    message = ca_file + ": the CA '" + subject + "' expired on " + TimeText(ca.valid_to) +
              " (its not-after), so the program would refuse every certificate (30, "
              "CertificateExpired), however valid the certificate itself. Issue the CA "
              "certificate anew with the same key and subject and a later not-after";
    return false;
  }
  if (EpochSeconds(ca.valid_from) > now) {
    message = ca_file + ": the CA '" + subject + "' is valid only from " +
              TimeText(ca.valid_from) + " (its not-before), so until then the program would "
              "refuse every certificate (22, MbedTlsX509VerifyFailed). Give a CA certificate "
              "that is valid now";
    return false;
  }
  return true;
}

// Refuses a CRL that would revoke nothing or make the program refuse every certificate, with
// the cause in `message`: one of another issuer, not signed by the CA's key, without a next
// update or past it, or whose this-update is still ahead of `now`.
bool CheckCrl(const mbedtls_x509_crl& crl, mbedtls_x509_crt& ca, const std::string& crl_file,
              const std::string& ca_file, const std::string& subject, long long now,
              std::string& message) {
  if (!SameName(&crl.issuer, &ca.subject)) {
    message = crl_file + ": the CRL was issued by '" + NameText(crl.issuer) +
              "', not by the CA '" + subject + "' of " + ca_file +
              "; it would revoke nothing. Give that CA's own CRL";
    return false;
  }
  const int result = VerifyCrlSignature(crl, ca);
  if (result != 0) {
    message = crl_file + ": the CRL names the CA '" + subject +
              "' as its issuer, but its signature does not verify with the key of " + ca_file +
              " (" + LibraryError(result) + "), so the program would refuse every certificate "
              "(33, CertificateRLInvalid). Give the CRL that this CA signed";
    return false;
  }
  // A CRL without a next update is taken as expired by every certificate check.
  if (crl.next_update.year == 0) {
    message = crl_file + ": the CRL has no next update, so the program would refuse every "
              "certificate (34, CertificateRLExpired). Issue a CRL with a next update";
    return false;
  }
  if (EpochSeconds(crl.next_update) < now) {
    message = crl_file + ": the CRL's next update, " + TimeText(crl.next_update) +
              ", has passed, so the program would refuse every certificate (34, "
              "CertificateRLExpired). Issue a new CRL of the CA";
    return false;
  }
  if (EpochSeconds(crl.this_update) > now) {
    message = crl_file + ": the CRL's this-update, " + TimeText(crl.this_update) +
              ", is still ahead, so until then the program would refuse every certificate "
              "(22, MbedTlsX509VerifyFailed). Issue a new CRL of the CA, dated now";
    return false;
  }
  return true;
}

// Runs every check; on refusal returns kRefused with the cause in `message`, else kUsable or
// kEndOfLifeSoon with the summary line (and the warning) in it.
int CheckTrustAnchor(const char* ca_path, const char* crl_path, std::string& message) {
  std::vector<unsigned char> ca_bytes;
  std::vector<unsigned char> crl_bytes;
  if (!ReadFile(ca_path, ca_bytes, message) || !ReadFile(crl_path, crl_bytes, message)) {
    return kRefused;
  }
  const std::string ca_file = ca_path;
  const std::string crl_file = crl_path;
  const long long now = static_cast<long long>(std::time(nullptr));

  CertificateContext ca_context;
  mbedtls_x509_crt& ca = ca_context.get();
  int result = mbedtls_x509_crt_parse_der(&ca, ca_bytes.data(), ca_bytes.size());
  if (result != 0) {
    message = ca_file + ": is not a DER X.509 certificate (" + LibraryError(result) + ")";
    return kRefused;
  }
  // The program parses exactly one certificate from these bytes and ignores the rest.
  if (ca.raw.len != ca_bytes.size()) {
    message = ca_file + ": holds " + std::to_string(ca_bytes.size() - ca.raw.len) +
              " bytes after its first certificate; give exactly one DER certificate";
    return kRefused;
  }
  const std::string subject = NameText(ca.subject);
  if (!CheckCa(ca, ca_file, subject, now, message)) return kRefused;

  CrlContext crl_context;
  mbedtls_x509_crl& crl = crl_context.get();
  // Unlike a certificate, a DER CRL followed by anything else does not parse.
  result = mbedtls_x509_crl_parse_der(&crl, crl_bytes.data(), crl_bytes.size());
  if (result != 0) {
    message = crl_file + ": is not a DER CRL (" + LibraryError(result) + ")";
    return kRefused;
  }
  if (!CheckCrl(crl, ca, crl_file, ca_file, subject, now, message)) return kRefused;

  // The binary stops at the earlier of the two dates. At the same second both have passed, and
  // the CA's expiry decides the program's result code.
  const long long ca_end = EpochSeconds(ca.valid_to);
  const long long crl_end = EpochSeconds(crl.next_update);
  const bool ca_ends = ca_end <= crl_end;
  const bool crl_ends = crl_end <= ca_end;
  const std::string end_of_life = TimeText(ca_ends ? ca.valid_to : crl.next_update);
  const std::string cause = ca_ends && crl_ends ? "the CA's expiry and the CRL's next update"
                            : ca_ends           ? "the CA's expiry"
                                                : "the CRL's next update";
  const long long left = (ca_ends ? ca_end : crl_end) - now;

  message = "CA '" + subject + "' (" + ca_file + "), CRL " + crl_file + "; end of life of the " +
            "binary (" + cause + "): " + end_of_life;
  if (left < kWarningDays * kDaySeconds) {
    const long long days = (left + kDaySeconds - 1) / kDaySeconds;
    const std::string within =
        end_of_life + ", within " + std::to_string(days) + (days == 1 ? " day" : " days") +
        ": from then on this binary refuses every certificate (";
    const std::string consequence = "), so it neither generates nor verifies. ";
    if (ca_ends && crl_ends) {
      message += "\nThe CA certificate " + ca_file + " expires, and the CRL " + crl_file +
                 " reaches its next update, on " + within + "30, CertificateExpired" +
                 consequence + "Issue the CA certificate anew with the same key and subject " +
                 "and a new CRL of the CA, rebuild and release before that date.";
    } else if (ca_ends) {
      message += "\nThe CA certificate " + ca_file + " expires on " + within +
                 "30, CertificateExpired" + consequence + "Issue the CA certificate anew " +
                 "with the same key and subject, rebuild and release before that date.";
    } else {
      message += "\nThe CRL " + crl_file + " reaches its next update on " + within +
                 "34, CertificateRLExpired" + consequence + "Issue a new CRL of the CA, " +
                 "rebuild and release before that date.";
    }
    return kEndOfLifeSoon;
  }
  return kUsable;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool quiet = argc > 1 && std::strcmp(argv[1], "--quiet") == 0;
  if (quiet) ++first;
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: %s [--quiet] <CA certificate (DER)> <CRL (DER)>\n", argv[0]);
    return kUsage;
  }
  std::string message;
  const int status = CheckTrustAnchor(argv[first], argv[first + 1], message);
  if (quiet && status != kRefused) {
    const size_t line_end = message.find('\n');
    message = line_end == std::string::npos ? std::string() : message.substr(line_end + 1);
  }
  if (!message.empty()) std::printf("%s\n", message.c_str());
  return quiet && status == kEndOfLifeSoon ? kUsable : status;
}
