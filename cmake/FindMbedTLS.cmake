# Finds the mbedTLS crypto and X.509 libraries, which Debian ships without a CMake package.
# Defines the imported targets MbedTLS::mbedcrypto and MbedTLS::mbedx509, and MbedTLS_VERSION as
# the headers give it. fennrick is written for and tested with the 2.28 series; a 3.x library
# (another API) stops the configuration here instead of failing to compile later.
find_path(MbedTLS_INCLUDE_DIR mbedtls/version.h)
find_library(MbedTLS_CRYPTO_LIBRARY mbedcrypto)
find_library(MbedTLS_X509_LIBRARY mbedx509)

# The version string lies in mbedtls/version.h up to 2.28 and in mbedtls/build_info.h from 3.0.
unset(MbedTLS_VERSION)
if(MbedTLS_INCLUDE_DIR)
  foreach(header mbedtls/build_info.h mbedtls/version.h)
    if(NOT MbedTLS_VERSION AND EXISTS "${MbedTLS_INCLUDE_DIR}/${header}")
      file(STRINGS "${MbedTLS_INCLUDE_DIR}/${header}" version_line
           REGEX "^#define +MBEDTLS_VERSION_STRING +\"[0-9.]+\"")
      if(version_line)
        string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" MbedTLS_VERSION "${version_line}")
      endif()
    endif()
  endforeach()
endif()

if(MbedTLS_VERSION VERSION_GREATER_EQUAL 3)
  message(FATAL_ERROR
    "mbedTLS ${MbedTLS_VERSION} found (headers in ${MbedTLS_INCLUDE_DIR}), but fennrick is built "
    "and tested with the mbedTLS 2.28 series only; 3.x changed the API it uses. Install 2.28 "
    "(Debian 12: libmbedtls-dev) or point MbedTLS_INCLUDE_DIR, MbedTLS_CRYPTO_LIBRARY and "
    "MbedTLS_X509_LIBRARY at a 2.28 installation.")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MbedTLS
  REQUIRED_VARS MbedTLS_INCLUDE_DIR MbedTLS_CRYPTO_LIBRARY MbedTLS_X509_LIBRARY
  VERSION_VAR MbedTLS_VERSION)

if(MbedTLS_FOUND)
  if(NOT TARGET MbedTLS::mbedcrypto)
    add_library(MbedTLS::mbedcrypto UNKNOWN IMPORTED)
    set_target_properties(MbedTLS::mbedcrypto PROPERTIES
      IMPORTED_LOCATION "${MbedTLS_CRYPTO_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${MbedTLS_INCLUDE_DIR}")
  endif()
  if(NOT TARGET MbedTLS::mbedx509)
    add_library(MbedTLS::mbedx509 UNKNOWN IMPORTED)
    set_target_properties(MbedTLS::mbedx509 PROPERTIES
      IMPORTED_LOCATION "${MbedTLS_X509_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${MbedTLS_INCLUDE_DIR}"
      INTERFACE_LINK_LIBRARIES MbedTLS::mbedcrypto)
  endif()
endif()
mark_as_advanced(MbedTLS_INCLUDE_DIR MbedTLS_CRYPTO_LIBRARY MbedTLS_X509_LIBRARY)
