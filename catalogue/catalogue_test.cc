#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/development_trust_anchor.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  const std::string bytes =
      testing::ReadTestFile(std::string(FENNRICK_SOURCE_DIR) + "/tests/pki/" + name);
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct Certificate {
  Certificate() { mbedtls_x509_crt_init(&context); }
  ~Certificate() { mbedtls_x509_crt_free(&context); }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  mbedtls_x509_crt context;
};

TEST(HashCatalogueTest, LabelStartsEmptyAndIsKept) {
  HashCatalogue catalogue("FennrickTestGame");
  EXPECT_EQ(catalogue.GetLabel(), "");
  catalogue.SetLabel("mods");
  EXPECT_EQ(catalogue.GetLabel(), "mods");
}

// The product identifier given at construction is the expected certificate name, reached
// through the abstract class as the actions use it.
TEST(HashCatalogueTest, ProductIdIsTheExpectedName) {
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
  const std::vector<uint8_t> game = Fixture("game.cer");
  const struct {
    const char* name;
    const char* productId;
    ResultCode expected;
  } kCases[] = {
      {"certificate's own name", "FennrickTestGame", kOk},
      {"another product", "OtherTestGame", kCertificateCNMismatch},
      {"empty, as the list action makes it", "", kCertificateCNMismatch},
  };
  for (const auto& c : kCases) {
    const std::shared_ptr<Catalogue> catalogue = std::make_shared<HashCatalogue>(c.productId);
    Certificate out;
    EXPECT_EQ(catalogue->VerifyCertificate(game, nullptr, nullptr, out.context), c.expected)
        << c.name;
  }
}

// One object serves several checks in a row, as the verify action reads every catalogue of a
// folder with one object; a failed check in between leaves nothing behind.
TEST(HashCatalogueTest, ConsecutiveChecksDoNotInfluenceEachOther) {
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
  const HashCatalogue catalogue("FennrickTestGame");
  const std::vector<uint8_t> game = Fixture("game.cer");
  Certificate out;
  EXPECT_EQ(catalogue.VerifyCertificate(game, nullptr, nullptr, out.context), kOk);
  EXPECT_EQ(catalogue.VerifyCertificate(Fixture("revoked.cer"), nullptr, nullptr, out.context),
            kCertificateRevoked);
  EXPECT_EQ(out.context.raw.p, nullptr);
  EXPECT_EQ(catalogue.VerifyCertificate(game, nullptr, nullptr, out.context), kOk);
  EXPECT_EQ(out.context.raw.len, game.size());
  EXPECT_EQ(catalogue.GetLabel(), "");
}

}  // namespace
}  // namespace fennrick
