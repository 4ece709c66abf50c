# Builds the trust anchor into the program: the DER CA certificate and CRL named by two cache
# variables become the byte arrays kBuiltInCaCertificate and kBuiltInCrl (catalogue/trust_anchor.h)
# in a source file generated at configure time. A studio points the variables at its own CA
# certificate and CRL; the defaults are the development CA in pki/dev/ and, only while the CA is
# that one, its CRL.
# Both files are checked first (cmake/check_trust_anchor.cc, built and run at configure time and
# again before the catalogue library is built): a certificate that is no CA, whose key usage lacks
# keyCertSign or cRLSign or that is not valid now, and a CRL that is not the CA's own, whose next
# update has passed or whose this-update is still ahead stop the configuration. The binary's end
# of life is the earlier of the CA's not-after and the CRL's next update; every configuration
# logs it with the CA's subject, and one less than 30 days ahead is a warning.
# Sets FENNRICK_TRUST_ANCHOR_SOURCES to the generated source and FENNRICK_TRUST_ANCHOR_CHECK to
# the target that checks the files at build time. Warns when a build type other than Debug embeds
# the development CA certificate (compared by content, wherever the file lies).

set(FENNRICK_TRUST_CA_CERTIFICATE "${PROJECT_SOURCE_DIR}/pki/dev/ca.cer" CACHE FILEPATH
    "DER X.509 CA certificate built into fennrick as the trust anchor of every certificate check")
set(FENNRICK_TRUST_CRL "" CACHE FILEPATH
    "DER CRL of that CA, built into fennrick (required with a CA other than pki/dev/ca.cer)")

# Reads the DER file `path` and sets `out_bytes` to its bytes as C initialiser text
# ("0x30, 0x82, ..." in lines of 16) and `out_size` to its length. A missing, empty or
# non-DER file stops the configuration.
function(fennrick_der_to_initializer path out_bytes out_size)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "Trust anchor file not found: ${path}")
  endif()
  file(SIZE "${path}" size)
  file(READ "${path}" hex HEX)
  # Every DER certificate and CRL is one SEQUENCE, tag 0x30.
  if(size EQUAL 0 OR NOT hex MATCHES "^30")
    message(FATAL_ERROR "Trust anchor file is not DER: ${path}")
  endif()
  string(REPEAT "[0-9a-f][0-9a-f]" 16 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  string(REGEX REPLACE " \n" "\n    " bytes "${bytes}")
  string(REGEX REPLACE "[ \n]+$" "" bytes "${bytes}")
  set(${out_bytes} "    ${bytes}" PARENT_SCOPE)
  set(${out_size} "${size}" PARENT_SCOPE)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
endfunction()

fennrick_der_to_initializer("${FENNRICK_TRUST_CA_CERTIFICATE}" fennrick_ca_bytes fennrick_ca_size)

# The development CA is recognised by content, wherever the file lies.
file(SHA256 "${FENNRICK_TRUST_CA_CERTIFICATE}" fennrick_ca_digest)
file(SHA256 "${PROJECT_SOURCE_DIR}/pki/dev/ca.cer" fennrick_dev_ca_digest)
if(fennrick_ca_digest STREQUAL fennrick_dev_ca_digest)
  set(fennrick_trusts_dev_ca TRUE)
else()
  set(fennrick_trusts_dev_ca FALSE)
endif()

# The CRL actually embedded. Only the development CA has a default: any other CA's CRL must be
# named, since a CRL of another issuer would be ignored by every check and revoke nothing.
if(NOT FENNRICK_TRUST_CRL STREQUAL "")
  set(fennrick_crl "${FENNRICK_TRUST_CRL}")
elseif(fennrick_trusts_dev_ca)
  set(fennrick_crl "${PROJECT_SOURCE_DIR}/pki/dev/ca.crl")
else()
  message(FATAL_ERROR
    "FENNRICK_TRUST_CA_CERTIFICATE is ${FENNRICK_TRUST_CA_CERTIFICATE}, a CA of its own, but "
    "FENNRICK_TRUST_CRL is not set. Set FENNRICK_TRUST_CRL to that CA's DER CRL: without it no "
    "certificate the CA revoked would be refused. A CA that has revoked nothing writes an "
    "empty one with its own openssl configuration: openssl ca -config ca.cnf -gencrl -crldays "
    "365 -out crl.pem, then openssl crl -in crl.pem -outform DER -out studio_ca.crl (see "
    "README.md, \"Release build with the studio's CA and CRL\").")
endif()
fennrick_der_to_initializer("${fennrick_crl}" fennrick_crl_bytes fennrick_crl_size)

# The checker is a host program built with the project's compiler and mbedTLS; it is built anew
# at each configuration (a second or so) and kept in the build tree for the build-time check.
set(fennrick_trust_anchor_checker "${PROJECT_BINARY_DIR}/fennrick_check_trust_anchor")
set(fennrick_checker_options -Wall -Wextra)
if(FENNRICK_WERROR)
  list(APPEND fennrick_checker_options -Werror)
endif()
try_compile(fennrick_checker_built "${PROJECT_BINARY_DIR}/trust_anchor_checker"
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/check_trust_anchor.cc"
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}"
  COMPILE_DEFINITIONS ${fennrick_checker_options}
  LINK_LIBRARIES MbedTLS::mbedx509 MbedTLS::mbedcrypto
  CXX_STANDARD 20
  CXX_STANDARD_REQUIRED ON
  OUTPUT_VARIABLE fennrick_checker_log
  COPY_FILE "${fennrick_trust_anchor_checker}")
if(NOT fennrick_checker_built)
  message(FATAL_ERROR "The trust anchor checker cmake/check_trust_anchor.cc did not build:\n"
                      "${fennrick_checker_log}")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_LIST_DIR}/check_trust_anchor.cc"
             "${PROJECT_SOURCE_DIR}/catalogue/mbedtls_holders.h")

execute_process(
  COMMAND "${fennrick_trust_anchor_checker}" "${FENNRICK_TRUST_CA_CERTIFICATE}" "${fennrick_crl}"
  RESULT_VARIABLE fennrick_anchor_status
  OUTPUT_VARIABLE fennrick_anchor_report
  ERROR_VARIABLE fennrick_anchor_report
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(fennrick_anchor_status EQUAL 0 OR fennrick_anchor_status EQUAL 2)
  string(FIND "${fennrick_anchor_report}" "\n" fennrick_line_end)
  string(SUBSTRING "${fennrick_anchor_report}" 0 ${fennrick_line_end} fennrick_anchor_line)
  message(STATUS "Trust anchor: ${fennrick_anchor_line}")
  if(fennrick_anchor_status EQUAL 2)
    math(EXPR fennrick_line_end "${fennrick_line_end} + 1")
    string(SUBSTRING "${fennrick_anchor_report}" ${fennrick_line_end} -1 fennrick_anchor_warning)
    message(WARNING "${fennrick_anchor_warning}")
  endif()
else()
  message(FATAL_ERROR "The trust anchor cannot be built into fennrick: ${fennrick_anchor_report}")
endif()

set(fennrick_trust_anchor_source "${PROJECT_BINARY_DIR}/generated/catalogue/trust_anchor.cc")
# file(CONFIGURE) rewrites the file only when its text changes, so reconfiguring rebuilds nothing.
file(CONFIGURE OUTPUT "${fennrick_trust_anchor_source}" @ONLY CONTENT
"// Generated by cmake/EmbedTrustAnchor.cmake at configure time; do not edit.
// CA certificate: @FENNRICK_TRUST_CA_CERTIFICATE@
// CRL: @fennrick_crl@
#include \"catalogue/trust_anchor.h\"

namespace fennrick {

const uint8_t kBuiltInCaCertificate[] = {
@fennrick_ca_bytes@
};
const size_t kBuiltInCaCertificateSize = @fennrick_ca_size@;

const uint8_t kBuiltInCrl[] = {
@fennrick_crl_bytes@
};
const size_t kBuiltInCrlSize = @fennrick_crl_size@;

}  // namespace fennrick
")

set(FENNRICK_TRUST_ANCHOR_SOURCES "${fennrick_trust_anchor_source}")

# The end of life may pass between a configuration and a later build: the same check runs again
# whenever the build runs, quietly unless it refuses or warns.
add_custom_target(fennrick_trust_anchor_check
  COMMAND "${fennrick_trust_anchor_checker}" --quiet "${FENNRICK_TRUST_CA_CERTIFICATE}"
          "${fennrick_crl}"
  COMMENT "Checking the trust anchor against today's date"
  VERBATIM)
set(FENNRICK_TRUST_ANCHOR_CHECK fennrick_trust_anchor_check)

# The development CA's private key is public (pki/dev/ca.key), so a binary that trusts it accepts
# catalogues anyone can sign. Every build type but Debug makes a binary that could be shipped,
# the default RelWithDebInfo included, so all of them warn.
get_property(fennrick_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(fennrick_multi_config)
  set(fennrick_build_types ${CMAKE_CONFIGURATION_TYPES})
else()
  set(fennrick_build_types ${CMAKE_BUILD_TYPE})
endif()
string(TOUPPER "${fennrick_build_types}" fennrick_build_types)
list(REMOVE_ITEM fennrick_build_types DEBUG)
if(fennrick_trusts_dev_ca AND fennrick_build_types)
  message(WARNING
    "This build trusts the public development CA of pki/dev/, whose private "
    "key is in the repository: anyone can issue a certificate it accepts, so the binary protects "
    "nothing. For a release build set FENNRICK_TRUST_CA_CERTIFICATE and FENNRICK_TRUST_CRL to "
    "the studio's own DER CA certificate and CRL (see README.md).")
endif()
