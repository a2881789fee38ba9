// Cash boxes as other units meet them: other units learn of a box only
// through the open-box guard that money operations run, the box ids a
// payment is stamped with, and whether a box still takes cash. The rest of the unit (opening, movements, the box
// sums, the close, the box reports) is in operations.hpp, for the unit alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq { class RequestCtx; }
namespace mq::db { class Conn; }
namespace mq::command { class CommandTable; }
namespace mq::startup { class StartupSteps; }

namespace mq::cash_register {

// Whether the acting user may see this box: every command that reads, prints
// or mails a box by id asks this first. As the list shows boxes: without
// `record_view`, only the acting user's own; another's answers "Caja no
// encontrada".
Result<void> require_box_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view box_local_id);

// The open-box guard of money operations (the caller holds the lock). With cash control off: none, the
// operation goes on without a box. With it on: the user's open box, or
// "Debe abrir la caja antes de " + action.
Result<std::optional<std::string>> require_open_box(db::Conn& c, std::int64_t user_id, std::string_view action);

// The box a payment is stamped with, whatever the cash control: the user's
// open box and its cloud id, each none when absent.
struct OpenBoxIds {
  std::optional<std::string> local_id;
  std::optional<std::int64_t> remote_id;
};
Result<OpenBoxIds> current_open_box_ids(db::Conn& c, std::int64_t user_id);

// Both from one read of the user's open box: require_open_box's refusal,
// else current_open_box_ids' box.
Result<OpenBoxIds> require_open_box_ids(db::Conn& c, std::int64_t user_id, std::string_view action);
// The same where the caller read the cash control with its other settings.
Result<OpenBoxIds> require_open_box_ids_under(db::Conn& c, std::int64_t user_id, std::string_view action,
                                              bool cash_control);

// Whether a box takes no more cash: closed, gone, or counted in a cash cycle.
// A failed read is the error.
Result<bool> box_closed_or_counted(db::Conn& c, std::int64_t empresa_id, std::string_view box_local_id);

// The refusal of a change that would move a figure a box counted once it
// takes no more (its cash, card, transfer, credit, counts, totals):
// payment corrections, and deletions of what that money paid.
inline constexpr std::string_view kCountedCashRefusal =
    "El turno ya cerró y este cambio afecta el efectivo contado. Solo puedes cambiar la nota; lo demás corrígelo "
    "desde Caja.";
// kCountedCashRefusal when a box of the record's live cash takes no more
// cash: `box_ids_sql`, with ?1 the record's local id, selects the box each of
// its live money rows is stamped with and that row's method's `tipo_pago`.
Result<void> refuse_counted_cash(db::Conn& c, std::int64_t empresa_id, std::string_view box_ids_sql,
                                 std::string_view local_id);
// The same for the record's live money of every method.
Result<void> refuse_counted_money(db::Conn& c, std::int64_t empresa_id, std::string_view box_ids_sql,
                                  std::string_view local_id);
// kCountedCashRefusal when the sale is one of the sales (counted in the count
// and totals) of a box that takes no more money.
Result<void> refuse_sale_of_a_counted_box(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id);

// The start-up step only the programs add: the page's close then mails the
// closed box's report (install_box_close_email); without the A4 engine the
// step fails and nothing is mailed.
void register_box_close_email_startup(startup::StartupSteps& steps);

void register_cash_register(command::CommandTable& t);

}  // namespace mq::cash_register
