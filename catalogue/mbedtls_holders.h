// Scope owners of the mbedTLS contexts that one call makes and frees: each initialises its
// context when built and frees it on every way out of the scope.
#ifndef FENNRICK_CATALOGUE_MBEDTLS_HOLDERS_H_
#define FENNRICK_CATALOGUE_MBEDTLS_HOLDERS_H_

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pem.h>
#include <mbedtls/x509_crl.h>
#include <mbedtls/x509_crt.h>

namespace fennrick {

// A certificate chain context.
class CertificateContext {
 public:
  CertificateContext() { mbedtls_x509_crt_init(&context_); }
  ~CertificateContext() { mbedtls_x509_crt_free(&context_); }
  CertificateContext(const CertificateContext&) = delete;
  CertificateContext& operator=(const CertificateContext&) = delete;
  mbedtls_x509_crt& get() { return context_; }

 private:
  mbedtls_x509_crt context_;
};

// A certificate revocation list context.
class CrlContext {
 public:
  CrlContext() { mbedtls_x509_crl_init(&context_); }
  ~CrlContext() { mbedtls_x509_crl_free(&context_); }
  CrlContext(const CrlContext&) = delete;
  CrlContext& operator=(const CrlContext&) = delete;
  mbedtls_x509_crl& get() { return context_; }

 private:
  mbedtls_x509_crl context_;
};

// A PEM block's decoded bytes.
class PemContext {
 public:
  PemContext() { mbedtls_pem_init(&context_); }
  ~PemContext() { mbedtls_pem_free(&context_); }
  PemContext(const PemContext&) = delete;
  PemContext& operator=(const PemContext&) = delete;
  mbedtls_pem_context& get() { return context_; }

 private:
  mbedtls_pem_context context_;
};

// A CTR-DRBG and the entropy collector that seeds it; the generator is freed first.
class RandomGenerator {
 public:
  RandomGenerator() {
    mbedtls_entropy_init(&entropy_);
    mbedtls_ctr_drbg_init(&generator_);
  }
  ~RandomGenerator() {
    mbedtls_ctr_drbg_free(&generator_);
    mbedtls_entropy_free(&entropy_);
  }
  RandomGenerator(const RandomGenerator&) = delete;
  RandomGenerator& operator=(const RandomGenerator&) = delete;

  // Seeds from the entropy collector without personalisation; the library's result (0 is
  // success).
  int Seed() {
    return mbedtls_ctr_drbg_seed(&generator_, mbedtls_entropy_func, &entropy_, nullptr, 0);
  }
  // The generator's context, for mbedtls_ctr_drbg_random.
  mbedtls_ctr_drbg_context* generator() { return &generator_; }

 private:
  mbedtls_entropy_context entropy_;
  mbedtls_ctr_drbg_context generator_;
};

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_MBEDTLS_HOLDERS_H_
