// The rules a promotion must keep, and the writes of the admin screen: each
// stores the promotion and its targets all or nothing.
#include <cmath>

#include "commands/catalog/promotions/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::promotions {

namespace {

// The match is exact, case included. A kind added here also needs a thought in
// validate_promotion_input, where every kind other than "nxm" and "fixed_price" falls into the
// branch that demands a percentage.
bool promotion_kind_known(std::string_view kind) {
  return kind == "nxm" || kind == "percent" || kind == "qty_tier" || kind == "fixed_price" || kind == "cart_amount";
}

// Blank text counts as not given, so a date of spaces skips the comparison of start and end.
bool promotion_text_given(const std::optional<std::string>& text) { return !text::is_blank_text(text); }

// The targets in their order; a type outside the two known ones fails the
// whole write, which the caller's savepoint then undoes.
Result<void> insert_promotion_targets(db::Conn& c, const std::string& local_id,
                                      const std::vector<PromotionTargetInput>& targets) {
  // Each type is checked just before its own insert, so earlier targets are already written when a
  // later one is refused: with "product", "category" and "brand", two rows exist by the time the
  // third fails. Call this only inside a savepoint.
  for (const auto& target : targets) {
    if (target.target_type != "product" && target.target_type != "category") {
      return Error{"Tipo de objetivo desconocido: " + target.target_type};
    }
    TRY(db::execute(c, "Error guardando objetivos",
                    "INSERT INTO promotion_targets_local (promotion_local_id, target_type, target_id) "
                    "VALUES (?1, ?2, ?3)",
                    local_id, target.target_type, target.target_id));
  }
  return success();
}

}  // namespace

Result<std::int64_t> promotion_company_id(db::Conn& c) {
  auto row = db::query_row(c, "SELECT empresa_id FROM auth_session WHERE id = 1");
  // A failed query and a missing row are not told apart; both read as no session.
  if (!row.ok()) return Error{"Sin sesion activa"};
  auto id = db::read_int(*row, 0);
  if (!id.ok()) return Error{"Sin sesion activa"};
  return *id;
}

namespace {

// The session is asked first, so nobody signed out hears about a right.
Result<std::int64_t> promotion_manager_company(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t empresa_id = TRY(promotion_company_id(c));
  // A lookup that fails returns its own error through TRY; this sentence is only for a lookup that
  // worked and said no.
  if (!TRY(has_permission(ctx, c, "promotions_manage"))) return Error{"No tienes permiso para gestionar promociones."};
  return empresa_id;
}

}  // namespace

// Rules run in a fixed order and the first failure is the one reported: name, kind, scope, the
// amounts of the kind, targets, then dates. It reads no database, and the target types are left to
// insert_promotion_targets.
Result<void> validate_promotion_input(const PromotionInput& in) {
  if (text::trim_unicode_space(in.name).empty()) return Error{"El nombre de la promoción es requerido"};
  if (!promotion_kind_known(in.kind)) return Error{"Tipo de promoción desconocido: " + in.kind};
  if (in.scope != "all" && in.scope != "category" && in.scope != "product") {
    return Error{"Alcance de promoción desconocido: " + in.scope};
  }
  if (in.kind == "nxm") {
    // A missing quantity becomes 0 and is refused by the same test as a sent 0.
    const double buy = in.buy_qty.value_or(0), pay = in.pay_qty.value_or(0);
    if (buy <= 0 || pay <= 0) return Error{"Indica cuántas unidades lleva y cuántas paga"};
    // Buy 3 and pay 2 passes; buy 2 and pay 2 is refused, as nothing would be free.
    if (pay >= buy) return Error{"En 'lleva N paga M', M debe ser menor que N"};
    // The quantities arrive as doubles, so whole numbers have to be checked: 3 equals its floor,
    // 2.5 does not.
    if (std::floor(buy) != buy || std::floor(pay) != pay) {
      return Error{"Las unidades de 'lleva N paga M' deben ser enteras"};
    }
  } else if (in.kind == "fixed_price") {
    // The price must be present, but 0 is allowed.
    if (!in.fixed_price || *in.fixed_price < 0) return Error{"El precio de oferta no puede ser negativo"};
  } else {
    // Shared by "percent", "qty_tier" and "cart_amount". The percentage must be above 0 and may
    // reach 100: 0.5 and 100 pass, 0 and 100.5 do not.
    const double percent = in.percent.value_or(0);
    if (percent <= 0 || percent > 100) return Error{"El porcentaje debe estar entre 0 y 100"};
    // The two threshold kinds need their minimum as well as the percentage, and it must be above
    // 0.
    if (in.kind == "qty_tier" && (!in.min_qty || *in.min_qty <= 0)) {
      return Error{"Indica la cantidad mínima para el descuento por volumen"};
    }
    if (in.kind == "cart_amount" && (!in.min_amount || *in.min_amount <= 0)) {
      return Error{"Indica el monto mínimo de compra"};
    }
  }
  // A "cart_amount" promotion needs no targets whatever its scope says, and neither does scope
  // "all".
  if (in.kind != "cart_amount" && in.scope != "all" && in.targets.empty()) {
    return Error{"Selecciona al menos un producto o categoría"};
  }
  // Compared as sent: the screen writes both in the same "YYYY-MM-DD" form.
  if (promotion_text_given(in.starts_on) && promotion_text_given(in.ends_on) && *in.starts_on > *in.ends_on) {
    // In that form text order is date order. Equal dates pass and make a promotion of one day,
    // because the readers include both ends.
    return Error{"La fecha de inicio no puede ser posterior a la de fin"};
  }
  return success();
}

namespace {

// The refusal of a promotion's text longer than its use allows.
Result<void> promotion_text_bounds(const PromotionInput& in) {
  using text::bounded_view;
  // Lengths are measured on the text as sent, before any trimming, so surrounding spaces count.
  TRY(text::check_text_bounds({{"El nombre de la promoción", in.name, text::kNameBound},
                               {"El tipo de promoción", in.kind, text::kLabelBound},
                               {"El alcance de la promoción", in.scope, text::kLabelBound},
                               {"La fecha de inicio", bounded_view(in.starts_on), text::kLabelBound},
                               {"La fecha de fin", bounded_view(in.ends_on), text::kLabelBound},
                               {"Los días de la promoción", bounded_view(in.weekdays), text::kLabelBound},
                               {"La hora de inicio", bounded_view(in.time_from), text::kLabelBound},
                               {"La hora de fin", bounded_view(in.time_to), text::kLabelBound}}));
  // Only the length is limited here; whether the type is a known one is decided when the target is
  // inserted.
  for (const auto& target : in.targets) {
    TRY(text::check_text_bounds({{"El tipo de objetivo", target.target_type, text::kLabelBound}}));
  }
  return success();
}

}  // namespace

// The cheap length checks come before the lock, so an oversized request never holds the
// connection. Session, permission and rules follow, and the savepoint is opened only once nothing
// is left to refuse but a target type or a failed write.
Result<std::string> create_promotion(const RequestCtx& ctx, db::Database& db, PromotionInput in) {
  TRY(promotion_text_bounds(in));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(promotion_manager_company(ctx, c));
  TRY(validate_promotion_input(in));
  const std::string local_id = sync_outbox::new_local_id();
  const std::string now = time::now_rfc3339();
  auto tx = g.savepoint("create_promotion");
  if (!tx.ok()) return db::db_error("Error creando promoción", tx.error());
  // ?19 is used twice, so created_at and updated_at start equal: 19 values fill 20 columns.
  // Amounts are stored as sent even when the kind does not use them, so a "percent" promotion may
  // carry a buy_qty that no rule has checked.
  TRY(db::execute(c, "Error creando promoción",
                  "INSERT INTO promotions_local (local_id, empresa_id, name, kind, scope, percent, buy_qty, pay_qty, "
                  "fixed_price, min_qty, min_amount, starts_on, ends_on, weekdays, time_from, time_to, priority, "
                  "is_active, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                  "?14, ?15, ?16, ?17, ?18, ?19, ?19)",
                  local_id, empresa_id, std::string(text::trim_unicode_space(in.name)), in.kind, in.scope, in.percent,
                  in.buy_qty, in.pay_qty, in.fixed_price, in.min_qty, in.min_amount, text::trim_to_option(in.starts_on),
                  text::trim_to_option(in.ends_on), text::trim_to_option(in.weekdays),
                  text::trim_to_option(in.time_from), text::trim_to_option(in.time_to), in.priority,
                  std::int64_t{in.is_active ? 1 : 0}, now));
  TRY(insert_promotion_targets(c, local_id, in.targets));
  // Until this succeeds nothing is kept, and the new id is returned only afterwards.
  TRY(tx->commit("Error creando promoción"));
  return local_id;
}

// Follows the order of create_promotion, with the length of the id checked first as well. The form
// replaces the whole promotion: an optional field it leaves out is overwritten, not kept.
Result<void> update_promotion(const RequestCtx& ctx, db::Database& db, std::string local_id, PromotionInput in) {
  TRY(text::check_text_bounds({{"El identificador de la promoción", local_id, text::kIdBound}}));
  TRY(promotion_text_bounds(in));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(promotion_manager_company(ctx, c));
  TRY(validate_promotion_input(in));
  const std::string now = time::now_rfc3339();
  auto tx = g.savepoint("update_promotion");
  if (!tx.ok()) return db::db_error("Error actualizando promoción", tx.error());
  // The company and the deleted mark are part of the condition, so the number of changed rows also
  // tells whether this company has such a live promotion.
  const int changed = TRY(db::execute(
      c, "Error actualizando promoción",
      "UPDATE promotions_local SET name = ?1, kind = ?2, scope = ?3, percent = ?4, buy_qty = ?5, pay_qty = ?6, "
      "fixed_price = ?7, min_qty = ?8, min_amount = ?9, starts_on = ?10, ends_on = ?11, weekdays = ?12, "
      "time_from = ?13, time_to = ?14, priority = ?15, is_active = ?16, updated_at = ?17 "
      "WHERE local_id = ?18 AND empresa_id = ?19 AND deleted_at IS NULL",
      std::string(text::trim_unicode_space(in.name)), in.kind, in.scope, in.percent, in.buy_qty, in.pay_qty,
      in.fixed_price, in.min_qty, in.min_amount, text::trim_to_option(in.starts_on), text::trim_to_option(in.ends_on),
      text::trim_to_option(in.weekdays), text::trim_to_option(in.time_from), text::trim_to_option(in.time_to),
      in.priority, std::int64_t{in.is_active ? 1 : 0}, now, local_id, empresa_id));
  // This must come before the targets are touched: the DELETE below goes by local id alone and
  // does not look at the company.
  if (changed == 0) return Error{"Promoción no encontrada"};
  // Targets are replaced rather than compared: the old rows go and the sent ones are inserted
  // anew. An empty list leaves none, which the rules allow for scope "all" and for "cart_amount".
  TRY(db::execute(c, "Error guardando objetivos", "DELETE FROM promotion_targets_local WHERE promotion_local_id = ?1",
                  local_id));
  TRY(insert_promotion_targets(c, local_id, in.targets));
  TRY(tx->commit("Error actualizando promoción"));
  return success();
}

// A single statement is all or nothing by itself, so no savepoint is opened. The rules are not run
// again, so a promotion whose dates have passed can be switched on and still not be listed for
// today.
Result<void> toggle_promotion(const RequestCtx& ctx, db::Database& db, std::string local_id, bool is_active) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(promotion_manager_company(ctx, c));
  const int changed = TRY(db::execute(c, "Error cambiando el estado",
                                      "UPDATE promotions_local SET is_active = ?1, updated_at = ?2 "
                                      "WHERE local_id = ?3 AND empresa_id = ?4 AND deleted_at IS NULL",
                                      std::int64_t{is_active ? 1 : 0}, time::now_rfc3339(), local_id, empresa_id));
  if (changed == 0) return Error{"Promoción no encontrada"};
  return success();
}

// The targets stay with the row; nothing reads them once it is deleted.
Result<void> delete_promotion(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  // The row is marked, not removed. A second delete no longer matches deleted_at IS NULL and
  // answers that the promotion was not found, which also keeps the first deletion time.
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(promotion_manager_company(ctx, c));
  const int changed = TRY(db::execute(c, "Error eliminando promoción",
                                      "UPDATE promotions_local SET is_active = 0, deleted_at = ?1, updated_at = ?1 "
                                      "WHERE local_id = ?2 AND empresa_id = ?3 AND deleted_at IS NULL",
                                      time::now_rfc3339(), local_id, empresa_id));
  if (changed == 0) return Error{"Promoción no encontrada"};
  return success();
}

}  // namespace mq::promotions
