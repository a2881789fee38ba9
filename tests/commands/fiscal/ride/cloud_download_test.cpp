// The refusals of a document download from the cloud.
#include <gtest/gtest.h>

#include "commands/fiscal/ride/cloud_download.hpp"

namespace mq::ride {
namespace {

// Wrapping an error adds a prefix to the text and keeps its kind, so a caller can still recognise
// Busy. Without a cloud session the download is refused; with one the token comes back unchanged.
TEST(CloudDownload, RefusalsOfADownload) {
  const Error e = http_client_build_error(Error{"database is locked", ErrorKind::Busy});
  EXPECT_EQ(e.message, "Error creando cliente HTTP: database is locked");
  EXPECT_EQ(e.kind, ErrorKind::Busy);
  EXPECT_EQ(require_cloud_session_for_download(std::nullopt).error().message,
            "No hay sesión activa en la nube. Conecte la estación para descargar.");
  EXPECT_EQ(*require_cloud_session_for_download("tok"), "tok");
  EXPECT_EQ(sale_not_found_for_pdf().message, "Venta no encontrada");
}

}  // namespace
}  // namespace mq::ride
