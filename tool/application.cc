/*
 * Pairs the init and free calls of the two mbedTLS contexts around the single Application, and
 * routes the action number left by the parse to its handler.
 */
#include "tool/application.h"

#include "platform/log.h"

namespace fennrick {

Application& Application::Instance() {
  static Application instance;
  return instance;
}

Application::Application() {
  // Both contexts must be initialised here because the destructor frees them even when no action
  // has loaded a key or certificate.
  mbedtls_pk_init(&privateKey);
  mbedtls_x509_crt_init(&certificate);
}

Application::~Application() {
  mbedtls_pk_free(&privateKey);
  mbedtls_x509_crt_free(&certificate);
}

ResultCode Application::Run() {
  switch (action) {
    case kActionNone:
      return kOk;
    case kActionGenerate:
      return RunGenerate();
    case kActionList:
      return RunList();
    case kActionVerify:
      return RunVerify();
    default:
      Log(3, "Unrecognized action requested: %u.\n", action);
      return kFennrickSumwrightGenericError;
  }
}

}  // namespace fennrick
