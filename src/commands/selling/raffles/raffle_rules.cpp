// Raffles of the company: the rules of a raffle, its writes (which keep at
// most one raffle active) and the reads of the raffles screen.
#include "commands/selling/raffles/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::raffles {

namespace {

// Every read of a raffle; each adds its condition and order.
constexpr std::string_view kRaffleSelect =
    "SELECT r.local_id, r.name, r.award_mode, r.amount_per_ticket, r.min_sale_amount, r.max_tickets_per_sale, "
    "r.prizes, r.draw_date, r.legal_text, r.starts_on, r.ends_on, r.number_prefix, r.next_number, r.ticket_layout, "
    "(r.auto_print <> 0) AS auto_print, (r.is_active <> 0) AS is_active, "
    "(SELECT COUNT(*) FROM raffle_tickets_local t WHERE t.raffle_local_id = r.local_id AND t.voided_at IS NULL) "
    "AS tickets_issued, "
    "(SELECT COUNT(*) FROM raffle_tickets_local t WHERE t.raffle_local_id = r.local_id AND t.voided_at IS NOT NULL) "
    "AS tickets_voided, r.created_at FROM raffles_local r ";

// The select ends in a space and names the table `r`, so `rest` starts at its WHERE and uses that
// alias.
std::string raffle_sql(std::string_view rest) { return std::string(kRaffleSelect) + std::string(rest); }

// A blank optional text becomes none and is stored as NULL, which load_active_raffle reads as an
// open start or end.
std::optional<std::string> raffle_trimmed(const std::optional<std::string>& text) { return text::trim_to_option(text); }

}  // namespace

// An id of zero or less means that no company is signed in. Operations that go through here can
// rely on a positive id in their conditions.
Result<std::int64_t> raffle_company_id(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return Error{"Sin sesion activa"};
  return empresa_id;
}

// The rules run in order and the first broken one answers. The mode is settled before the amounts,
// because it decides which amount is required; the other mode's amount is not judged and is stored
// as given.
Result<void> validate_raffle_input(const RaffleInput& in) {
  if (text::trim_unicode_space(in.name).empty()) return Error{"El nombre de la rifa es obligatorio."};
  if (in.award_mode != "min_sale" && in.award_mode != "per_amount") {
    return Error{"Modo de emisión '" + in.award_mode + "' no válido."};
  }
  if (in.ticket_layout != "auto" && in.ticket_layout != "manual") {
    return Error{"Diseño de ticket '" + in.ticket_layout + "' no válido."};
  }
  // A missing amount counts as 0, so it is refused with the same sentence as a zero or negative
  // one.
  if (in.award_mode == "min_sale" && in.min_sale_amount.value_or(0) <= 0) {
    return Error{"Indica la compra mínima para entregar un boleto."};
  }
  if (in.award_mode == "per_amount" && in.amount_per_ticket.value_or(0) <= 0) {
    return Error{"Indica el monto de compra que da derecho a un boleto."};
  }
  // No value means no maximum; only a value that is given has to be above 0.
  if (in.max_tickets_per_sale && *in.max_tickets_per_sale <= 0) {
    return Error{"El máximo de boletos por venta debe ser mayor a 0 (o vacío)."};
  }
  // The dates are compared as text, which follows the calendar for a form such as 2025-11-30
  // before 2025-12-01. Equal dates pass, for a raffle of one day, and a missing end leaves nothing
  // to compare.
  const auto starts = raffle_trimmed(in.starts_on), ends = raffle_trimmed(in.ends_on);
  if (starts && ends && *starts > *ends) return Error{"La fecha de inicio no puede ser posterior a la de fin."};
  return success();
}

Result<std::optional<Raffle>> load_active_raffle(db::Conn& c, std::int64_t empresa_id) {
  const std::string today = TRY(datetime::local_today(c));
  // Both ends of the period are included: a raffle from 2025-12-01 to 2025-12-24 is still found on
  // the 24th and no longer on the 25th. Should several rows match, the newest is taken.
  auto raffle = db::read_record<Raffle>(
      c,
      raffle_sql("WHERE r.empresa_id = ?1 AND r.is_active = 1 AND r.deleted_at IS NULL "
                 "AND (r.starts_on IS NULL OR r.starts_on <= ?2) AND (r.ends_on IS NULL OR r.ends_on >= ?2) "
                 "ORDER BY r.created_at DESC LIMIT 1"),
      {empresa_id, today});
  if (!raffle.ok()) return db::db_error("Error leyendo la rifa activa", raffle.error());
  // No matching row is a valid answer, not an error: no raffle issues tickets today.
  return raffle;
}

// Opens no transaction of its own, so the caller runs it inside the savepoint of its own write.
// Only rows that are active now are touched, so raffles already paused keep their `updated_at`.
Result<void> deactivate_other_raffles(db::Conn& c, std::int64_t empresa_id, std::string_view kept_local_id,
                                      std::string_view now) {
  TRY(db::execute(c, "Error desactivando otras rifas",
                  "UPDATE raffles_local SET is_active = 0, updated_at = ?1 "
                  "WHERE empresa_id = ?2 AND is_active = 1 AND deleted_at IS NULL AND local_id <> ?3",
                  now, empresa_id, kept_local_id));
  return success();
}

Result<std::vector<Raffle>> list_raffles(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  // The active raffle comes first, then the rest from newest to oldest.
  auto raffles = db::read_fitting_records<Raffle>(
      c, raffle_sql("WHERE r.empresa_id = ?1 AND r.deleted_at IS NULL ORDER BY r.is_active DESC, r.created_at DESC"),
      {empresa_id});
  if (!raffles.ok()) return db::db_error("Error leyendo las rifas", raffles.error());
  return raffles;
}

// A deleted raffle is still found: its tickets are still shown and printed.
Result<Raffle> get_raffle(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  auto raffle = db::read_record<Raffle>(c, raffle_sql("WHERE r.local_id = ?1 AND r.empresa_id = ?2"),
                                        {local_id, empresa_id});
  if (!raffle.ok()) return db::db_error("Error leyendo la rifa", raffle.error());
  // An unknown id and another company's raffle get the same answer.
  if (!*raffle) return Error{"Rifa no encontrada"};
  return std::move(**raffle);
}

Result<std::optional<Raffle>> get_active_raffle(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // Reads the company directly instead of through raffle_company_id, so that having no session
  // answers no raffle rather than an error. A failed read is still an error.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return std::optional<Raffle>{};
  return load_active_raffle(c, empresa_id);
}

namespace {

// The refusal of a raffle's text longer than its use allows.
Result<void> raffle_text_bounds(const RaffleInput& in) {
  using text::bounded_view;
  // The lengths are those of the texts as sent, before trimming. The mode and the layout are
  // bounded too, and this runs before validate_raffle_input, which quotes them in its refusals.
  return text::check_text_bounds({{"El nombre de la rifa", in.name, text::kNameBound},
                                  {"El modo de emisión", in.award_mode, text::kLabelBound},
                                  {"Los premios de la rifa", bounded_view(in.prizes), text::kNoteBound},
                                  {"La fecha del sorteo", bounded_view(in.draw_date), text::kLabelBound},
                                  {"El texto legal de la rifa", bounded_view(in.legal_text), text::kNoteBound},
                                  {"La fecha de inicio", bounded_view(in.starts_on), text::kLabelBound},
                                  {"La fecha de fin", bounded_view(in.ends_on), text::kLabelBound},
                                  {"El prefijo de los boletos", bounded_view(in.number_prefix), text::kLabelBound},
                                  {"El diseño del boleto", in.ticket_layout, text::kLabelBound}});
}

}  // namespace

// The order is lengths, session, permission, rules, then the write. Lengths need no database, so
// an oversized text is refused before the lock is taken.
Result<std::string> create_raffle(const RequestCtx& ctx, db::Database& db, RaffleInput in) {
  TRY(raffle_text_bounds(in));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  if (!TRY(has_permission(ctx, c, "raffles_manage"))) return Error{"No tienes permiso para gestionar rifas."};
  TRY(validate_raffle_input(in));
  const std::string now = time::now_rfc3339();
  const std::string local_id = sync_outbox::new_local_id();
  // The savepoint spans the insert and the pausing of the others. Any return before the commit
  // leaves both undone, so a failed pause does not leave a second active raffle behind.
  auto tx = g.savepoint("create_raffle");
  if (!tx.ok()) return db::db_error("Error creando la rifa", tx.error());
  // The values are bound by position. `next_number` is the literal 1, so from there on the
  // parameter numbers run one behind the columns: `auto_print` is ?14. ?16 fills both times, and
  // the layout comes last as ?17.
  TRY(db::execute(c, "Error creando la rifa",
                  "INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, "
                  "min_sale_amount, max_tickets_per_sale, prizes, draw_date, legal_text, starts_on, ends_on, "
                  "number_prefix, next_number, auto_print, is_active, created_at, updated_at, ticket_layout) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 1, ?14, ?15, ?16, ?16, ?17)",
                  local_id, empresa_id, std::string(text::trim_unicode_space(in.name)), in.award_mode,
                  in.amount_per_ticket, in.min_sale_amount, in.max_tickets_per_sale, raffle_trimmed(in.prizes),
                  raffle_trimmed(in.draw_date), raffle_trimmed(in.legal_text), raffle_trimmed(in.starts_on),
                  raffle_trimmed(in.ends_on), raffle_trimmed(in.number_prefix), std::int64_t{in.auto_print ? 1 : 0},
                  std::int64_t{in.is_active ? 1 : 0}, now, in.ticket_layout));
  // The new row already exists, so its id is passed as the one to keep. A raffle created paused
  // leaves the current one running.
  if (in.is_active) TRY(deactivate_other_raffles(c, empresa_id, local_id, now));
  TRY(tx->commit("Error creando la rifa"));
  return local_id;
}

// The prefix stays as created: printed codes must keep one form.
Result<void> update_raffle(const RequestCtx& ctx, db::Database& db, std::string local_id, RaffleInput in) {
  TRY(text::check_text_bounds({{"El identificador de la rifa", local_id, text::kIdBound}}));
  TRY(raffle_text_bounds(in));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  if (!TRY(has_permission(ctx, c, "raffles_manage"))) return Error{"No tienes permiso para gestionar rifas."};
  TRY(validate_raffle_input(in));
  const std::string now = time::now_rfc3339();
  auto tx = g.savepoint("update_raffle");
  if (!tx.ok()) return db::db_error("Error actualizando la rifa", tx.error());
  // Neither `number_prefix` nor `next_number` is in the SET list, so an edit does not restart the
  // numbering, and a prefix sent with the input is measured but not written.
  const int changed = TRY(db::execute(
      c, "Error actualizando la rifa",
      "UPDATE raffles_local SET name = ?1, award_mode = ?2, amount_per_ticket = ?3, min_sale_amount = ?4, "
      "max_tickets_per_sale = ?5, prizes = ?6, draw_date = ?7, legal_text = ?8, starts_on = ?9, ends_on = ?10, "
      "ticket_layout = ?11, auto_print = ?12, is_active = ?13, updated_at = ?14 "
      "WHERE local_id = ?15 AND empresa_id = ?16 AND deleted_at IS NULL",
      std::string(text::trim_unicode_space(in.name)), in.award_mode, in.amount_per_ticket, in.min_sale_amount,
      in.max_tickets_per_sale, raffle_trimmed(in.prizes), raffle_trimmed(in.draw_date), raffle_trimmed(in.legal_text),
      raffle_trimmed(in.starts_on), raffle_trimmed(in.ends_on), in.ticket_layout, std::int64_t{in.auto_print ? 1 : 0},
      std::int64_t{in.is_active ? 1 : 0}, now, local_id, empresa_id));
  // Nothing changed means the id is unknown, deleted or another company's. This has to stand
  // before the pausing: no row would match the id to keep, and every active raffle of the company
  // would be paused.
  if (changed == 0) return Error{"Rifa no encontrada"};
  if (in.is_active) TRY(deactivate_other_raffles(c, empresa_id, local_id, now));
  TRY(tx->commit("Error actualizando la rifa"));
  return success();
}

Result<void> toggle_raffle(const RequestCtx& ctx, db::Database& db, std::string local_id, bool is_active) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  if (!TRY(has_permission(ctx, c, "raffles_manage"))) return Error{"No tienes permiso para gestionar rifas."};
  const std::string now = time::now_rfc3339();
  auto tx = g.savepoint("toggle_raffle");
  if (!tx.ok()) return db::db_error("Error cambiando el estado de la rifa", tx.error());
  // Only the flag changes and the stored rules are not checked again. A raffle switched on outside
  // its dates counts as active and pauses the others, yet load_active_raffle passes over it until
  // its period begins.
  const int changed = TRY(db::execute(c, "Error cambiando el estado de la rifa",
                                      "UPDATE raffles_local SET is_active = ?1, updated_at = ?2 "
                                      "WHERE local_id = ?3 AND empresa_id = ?4 AND deleted_at IS NULL",
                                      std::int64_t{is_active ? 1 : 0}, now, local_id, empresa_id));
  if (changed == 0) return Error{"Rifa no encontrada"};
  // Switching off pauses this raffle alone and puts no other in its place.
  if (is_active) TRY(deactivate_other_raffles(c, empresa_id, local_id, now));
  TRY(tx->commit("Error cambiando el estado de la rifa"));
  return success();
}

// Its tickets stay: they can still be listed, shown and printed.
Result<void> delete_raffle(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  if (!TRY(has_permission(ctx, c, "raffles_manage"))) return Error{"No tienes permiso para gestionar rifas."};
  // One statement does it all, so no savepoint is needed. The raffle is also set inactive, and ?1
  // gives both times the same moment. Deleting it again matches no row, keeps the first
  // `deleted_at` and answers "Rifa no encontrada".
  const int changed = TRY(db::execute(c, "Error eliminando la rifa",
                                      "UPDATE raffles_local SET is_active = 0, deleted_at = ?1, updated_at = ?1 "
                                      "WHERE local_id = ?2 AND empresa_id = ?3 AND deleted_at IS NULL",
                                      time::now_rfc3339(), local_id, empresa_id));
  if (changed == 0) return Error{"Rifa no encontrada"};
  return success();
}

}  // namespace mq::raffles
