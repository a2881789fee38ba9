// Delivery platforms of the caller's company. Without one the list is empty
// and every change is refused: a row of company 0 would serve every company.
// Rows are never removed: an older order still shows the name of a platform
// switched off or deleted since.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/company/company/company.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::restaurant {

namespace {

struct BuiltInPlatform {
  std::string_view key;
  std::string_view name;
  std::string_view logo_path;
};
// Seeded in this order; the keys are matched by the order screens.
constexpr std::array<BuiltInPlatform, 3> kBuiltInPlatforms{{
    {"pedidosya", "PedidosYa", "/images/delivery-platforms/pedidosya.png"},
    {"ubereats", "Uber Eats", "/images/delivery-platforms/ubereats.png"},
    {"rappi", "Rappi", "/images/delivery-platforms/rappi.png"},
}};

double clamped_commission(double percentage) {
  if (!std::isfinite(percentage)) return 0;
  return std::clamp(percentage, 0.0, 100.0);
}

// A deleted built-in counts, so it is never seeded again. Best effort: the
// seeds are switched off rows the list only shows, so the first read or
// insert that fails ends the seeding (a failed count never seeds twice) and
// the list is answered as stored.
void seed_built_in_platforms(db::Conn& c, std::int64_t empresa_id, std::string_view now) {
  for (const BuiltInPlatform& p : kBuiltInPlatforms) {
    const auto count = db::query_value<std::int64_t>(
        c, "Error leyendo plataformas de delivery",
        "SELECT COUNT(*) FROM delivery_platforms_local WHERE empresa_id = ?1 AND platform_key = ?2", empresa_id, p.key);
    if (!count.ok()) return;
    if (count->value_or(0) > 0) continue;
    const auto stored = db::execute(c, "Error creando plataforma de delivery",
                                    "INSERT INTO delivery_platforms_local (empresa_id, platform_key, name, logo_path, "
                                    "commission_percentage, is_active, updated_at) VALUES (?1, ?2, ?3, ?4, 0.0, 0, ?5)",
                                    empresa_id, p.key, p.name, p.logo_path, now);
    if (!stored.ok()) return;
  }
}

// The row as the list reads it: the commission and the switch lenient, a
// row whose text columns do not read left out.
struct PlatformRow {
  std::int64_t remote_id = 0;
  std::optional<std::string> platform_key;
  std::string name;
  std::optional<std::string> logo_path;
  std::optional<double> commission_percentage;
  std::int64_t is_active = 0;
};
constexpr auto json_record(const PlatformRow*) {
  using R = PlatformRow;
  return json::record_of<R>("PlatformRow", json::member<&R::commission_percentage>().as_lenient(),
                            json::member<&R::is_active>().as_lenient());
}

}  // namespace

Result<std::vector<DeliveryPlatformInfo>> fetch_delivery_platforms(const RequestCtx& ctx, db::Database& db,
                                                                   std::optional<bool> all) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id == 0) return std::vector<DeliveryPlatformInfo>{};
  seed_built_in_platforms(c, empresa_id, time::now_rfc3339());
  const std::string sql = std::string(
                              "SELECT remote_id, platform_key, name, logo_path, COALESCE(commission_percentage, 0) AS "
                              "commission_percentage, COALESCE(is_active, 0) AS is_active FROM delivery_platforms_local "
                              "WHERE empresa_id = ?1 AND deleted_at IS NULL") +
                          (all.value_or(false) ? "" : " AND is_active = 1") +
                          " ORDER BY platform_key IS NULL, name COLLATE NOCASE";
  auto rows = db::read_fitting_records<PlatformRow>(c, sql, {empresa_id});
  if (!rows.ok()) return db::db_error("Error leyendo plataformas de delivery", rows.error());
  std::vector<DeliveryPlatformInfo> platforms;
  platforms.reserve(rows->size());
  for (PlatformRow& r : *rows) {
    platforms.push_back({r.remote_id, std::move(r.platform_key), std::move(r.name), std::move(r.logo_path),
                         r.commission_percentage.value_or(0), r.is_active != 0});
  }
  return platforms;
}

Result<DeliveryPlatformInfo> save_delivery_platform(const RequestCtx& ctx, db::Database& db,
                                                    std::optional<std::int64_t> remote_id, std::string name,
                                                    double commission_percentage, bool is_active,
                                                    std::optional<std::string> logo_path) {
  TRY(text::check_text_bounds({{"La ruta del logo", text::bounded_view(logo_path), text::kPathBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(order_company(ctx, c));
  TRY(company::require_setting_system(ctx, c));
  const std::string now = time::now_rfc3339();
  std::string trimmed = TRY(required_name(name, "El nombre de la plataforma es requerido"));
  const double commission = clamped_commission(commission_percentage);
  std::int64_t id = remote_id.value_or(0);
  // A new platform has no key; an edited one's key is read before the
  // change, so a failed read refuses with the platform as it was.
  std::optional<std::string> key;
  if (id > 0) {
    key = TRY(db::query_value<std::string>(c, "Error leyendo plataforma de delivery",
                                           "SELECT platform_key FROM delivery_platforms_local WHERE remote_id = ?1",
                                           id));
    const int changed = TRY(db::execute(c, "Error actualizando plataforma de delivery",
                                        "UPDATE delivery_platforms_local SET name = ?1, commission_percentage = ?2, "
                                        "is_active = ?3, logo_path = ?4, updated_at = ?5 "
                                        "WHERE remote_id = ?6 AND empresa_id = ?7",
                                        trimmed, commission, is_active, logo_path, now, id, empresa_id));
    if (changed == 0) return Error{"Plataforma de delivery no encontrada"};
  } else {
    TRY(db::execute(c, "Error creando plataforma de delivery",
                    "INSERT INTO delivery_platforms_local (empresa_id, platform_key, name, logo_path, "
                    "commission_percentage, is_active, updated_at) VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6)",
                    empresa_id, trimmed, logo_path, commission, is_active, now));
    id = c.last_insert_rowid();
  }
  return DeliveryPlatformInfo{id, std::move(key), std::move(trimmed), std::move(logo_path), commission, is_active};
}

Result<void> update_delivery_platform_status(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id,
                                             bool is_active, double commission_percentage) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(order_company(ctx, c));
  TRY(company::require_setting_system(ctx, c));
  const int changed = TRY(db::execute(c, "Error actualizando estado de plataforma",
                                      "UPDATE delivery_platforms_local SET is_active = ?1, commission_percentage = ?2, "
                                      "updated_at = ?3 WHERE remote_id = ?4 AND empresa_id = ?5",
                                      is_active, clamped_commission(commission_percentage), time::now_rfc3339(),
                                      remote_id, empresa_id));
  if (changed == 0) return Error{"Plataforma no encontrada"};
  return {};
}

Result<void> delete_delivery_platform(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(order_company(ctx, c));
  TRY(company::require_setting_system(ctx, c));
  const int changed = TRY(db::execute(c, "Error eliminando plataforma de delivery",
                                      "UPDATE delivery_platforms_local SET deleted_at = ?1, is_active = 0, "
                                      "updated_at = ?1 WHERE remote_id = ?2 AND empresa_id = ?3",
                                      time::now_rfc3339(), remote_id, empresa_id));
  if (changed == 0) return Error{"Plataforma no encontrada"};
  return {};
}

}  // namespace mq::restaurant
