// The transaction in which a downloaded catalogue is stored.
#include "core/text/unicode_space.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::warehouse_catalog {

namespace {

// The download must have been asked for by this very installation: a device
// identity that changed meanwhile (a restored or copied database) keeps the
// catalogue it has. Writes nothing.
Result<void> confirm_download_device(db::Conn& c, std::string_view device_id) {
  auto stmt = c.prepare("SELECT value FROM app_meta WHERE key='device_id'");
  if (!stmt.ok()) return Error{"No se pudo comprobar el equipo de la descarga."};
  auto row = stmt->step();
  if (!row.ok() || !*row || stmt->column_type(0) != db::ColType::Text) {
    return Error{"No se pudo comprobar el equipo de la descarga."};
  }
  if (text::trim_unicode_space(device_id).empty() || stmt->text(0) != device_id) {
    return Error{"El equipo cambió durante la descarga; el catálogo anterior se conserva."};
  }
  return success();
}

}  // namespace

Result<db::Tx> begin_catalog_import(db::Guard& g, std::string_view device_id) {
  auto tx = TRY(g.begin_immediate());
  TRY(confirm_download_device(g.conn(), device_id));
  return tx;
}

}  // namespace mq::warehouse_catalog
