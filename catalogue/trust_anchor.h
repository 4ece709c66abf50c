// The trust material built into the program: the CA certificate that issues game certificates
// and that CA's CRL, both DER. The build generates their definitions from the files named by
// FENNRICK_TRUST_CA_CERTIFICATE and FENNRICK_TRUST_CRL (cmake/EmbedTrustAnchor.cmake).
#ifndef FENNRICK_CATALOGUE_TRUST_ANCHOR_H_
#define FENNRICK_CATALOGUE_TRUST_ANCHOR_H_

#include <cstddef>
#include <cstdint>

namespace fennrick {

// The only trust anchor of every certificate check; kBuiltInCaCertificateSize bytes.
extern const uint8_t kBuiltInCaCertificate[];
extern const size_t kBuiltInCaCertificateSize;

// The CRL of that CA, applied in every certificate check; kBuiltInCrlSize bytes.
extern const uint8_t kBuiltInCrl[];
extern const size_t kBuiltInCrlSize;

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_TRUST_ANCHOR_H_
