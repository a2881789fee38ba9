// Photos of an order: at most six live ones, each a base64 image data URL
// of at most the LAN body limit. They are outside data: the form is checked
// before anything is stored, since it is shown in the page as it is.
#include "cloud/data_url.hpp"
#include "commands/selling/workshop/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::workshop {

namespace {

constexpr std::int64_t kLivePhotoLimit = 6;
constexpr std::size_t kPhotoMaxBytes = 2 * 1024 * 1024;

}  // namespace

Result<WorkOrderImage> add_work_order_image(const RequestCtx& ctx, db::Database& db, std::string work_order_local_id,
                                            std::string image_data, std::optional<std::string> caption) {
  TRY(text::check_text_bounds({{"El identificador de la orden", work_order_local_id, text::kIdBound},
                               {"La leyenda de la foto", text::bounded_view(caption), text::kNameBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_edit"));
  const std::string now = time::now_rfc3339();
  if (!is_image_data_url_form(image_data)) return Error{"Imagen inválida."};
  if (image_data.size() > kPhotoMaxBytes) return Error{"La imagen supera el tamaño máximo permitido."};
  // Strict padded base64 only: the lenient reader gives no bytes otherwise.
  if (cloud::parse_data_url(image_data).bytes.empty()) return Error{"Imagen inválida."};
  const auto live = TRY(db::query_value<std::int64_t>(
      c, "Error",
      "SELECT COUNT(*) FROM work_order_images_local WHERE work_order_local_id = ?1 AND deleted_at IS NULL",
      work_order_local_id));
  if (live.value_or(0) >= kLivePhotoLimit) {
    return Error{"Máximo " + std::to_string(kLivePhotoLimit) + " imágenes por orden."};
  }
  WorkOrderImage photo{sync_outbox::new_local_id(), std::move(image_data), std::move(caption), now};
  TRY(db::execute(c, "Error guardando imagen",
                  "INSERT INTO work_order_images_local (local_id, work_order_local_id, empresa_id, image_data, "
                  "caption, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                  photo.local_id, work_order_local_id, empresa_id, photo.image_data, photo.caption, now));
  return photo;
}

Result<void> delete_work_order_image(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(enter_workshop(ctx, c, "work_orders_edit"));
  TRY(db::execute(c, "Error eliminando imagen",
                  "UPDATE work_order_images_local SET deleted_at = ?1 WHERE local_id = ?2", time::now_rfc3339(),
                  local_id));
  return success();
}

}  // namespace mq::workshop
