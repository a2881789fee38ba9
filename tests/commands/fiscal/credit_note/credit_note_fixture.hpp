// A company set up for electronic documents against the fake cloud, with an
// authorised invoice and a return of two of its lines waiting for its
// credit note.
#pragma once

#include <string>

#include <fmt/format.h>

#include "commands/fiscal/credit_note/credit_note.hpp"
#include "commands/fiscal/credit_note/operations.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/sign_invoice_fixture.hpp"

namespace mq::testing {

// Puts an authorised sale and a pending return in the database, runs the credit note's emission on
// them and reads back what it left. note_return has to come first for an id; sign_note and
// sign_note_automatic then call the emission directly, without the command layer, the second in
// the automatic mode. The remaining helpers read the return's row, the requests the fake cloud
// received and the marker of an unfinished attempt.
class CreditNoteFixture : public SignInvoiceFixture {
 protected:
  static constexpr const char* kReturnDate = "2026-03-10T14:00:00Z";  // the 10th in Guayaquil

  // The sale `sale_id`, authorised as invoice 001-001-000000012, and its
  // return `id`: one unit for 11.50 at 15 % and two for 4.00 at 0 %,
  // totalling 15.50.
  void note_return(const std::string& id, const std::string& sale_id = "v1") {
    // The sale is made only once, so several returns can share it, and a later call does not undo
    // what a test changed on it.
    if (text_of("SELECT count(*) FROM sales WHERE local_id = '" + sale_id + "'") == "0") {
      invoice_sale(sale_id);
      exec(fmt::format("UPDATE sales SET sri_state = 'AUTORIZADO', receipt_type = '01', sri_secuencial = 12, "
                       "doc_name = '001-001-000000012' WHERE local_id = '{}'",
                       sale_id));
      // The last character of the line's local_id makes its code and name: v1-1 becomes A1 and
      // Artículo 1.
      exec(fmt::format("UPDATE sale_details SET product_code = 'A' || substr(local_id, -1), "
                       "product_name = 'Artículo ' || substr(local_id, -1) WHERE sale_local_id = '{}'",
                       sale_id));
    }
    add_return(id, {.sale_local_id = sale_id});
    exec(fmt::format("UPDATE sale_returns_local SET date = '{}', doc_mod_kind = '01', sri_state = 'PENDIENTE', "
                     "receipt_type = '01', grand_total = 15.5, sub_total = 14.0, tax_net = 1.5 WHERE local_id = '{}'",
                     kReturnDate, id));
    int n = 0;
    // Each text gives quantity, total, tax rate and sale line. On a line tax_net holds the rate
    // (15), while on the return it holds the amount (1.5).
    for (const char* line : {"1, 11.5, 15, '{1}-1'", "2, 4.0, 0, '{1}-2'"}) {
      // The line's text is joined before formatting, so its own {1} is filled in too: for r1 of v1
      // the first line is r1-1, tied to sale line v1-1.
      exec(fmt::format(fmt::runtime(std::string("INSERT INTO sale_return_details_local (local_id, "
                                                "sale_return_local_id, product_id, quantity, total, tax_net, "
                                                "sale_detail_local_id, unit_price, created_at, updated_at) VALUES "
                                                "('{0}-{2}', '{0}', 1, ") +
                                    line + ", 0, 'x', 'x')"),
                       id, sale_id, ++n));
    }
  }

  Result<json::Json> sign_note(const std::string& id) {
    return credit_note::sign_credit_note(RequestCtx::local(), database(), id);
  }
  Result<json::Json> sign_note_automatic(const std::string& id) {
    return credit_note::run_credit_note_emission(RequestCtx::local(), database(), id,
                                                 fiscal_run::EmissionMode::Automatic);
  }

  // The column goes into the SQL as it stands, so an expression works too; a NULL inside a ||
  // chain makes the whole result NULL.
  std::string note(const std::string& id, const std::string& column) {
    return text_of(fmt::format("SELECT {} FROM sale_returns_local WHERE local_id = '{}'", column, id));
  }
  std::size_t note_signs() { return cloud.requests("POST", "/invoice/sign-credit-note").size(); }
  std::string note_marker(const std::string& id) { return attempt_marker("credit_note:" + id); }
};

}  // namespace mq::testing
