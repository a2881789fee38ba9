// A sale's withholding voucher sent to the cloud, which records it on its
// side. A read connection is held only for the reads, never over the post.
#include "cloud/document_services.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/retentions/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::retentions {

namespace {

// The columns of the sale that the post is built from. An empty remote_id means the cloud has
// given the sale no id yet, which stops the command before anything is sent.
struct EmittedSale {
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::optional<std::string> doc_name;
  std::optional<std::string> remote_ref;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
};
constexpr auto json_record(const EmittedSale*) { return json::record_of<EmittedSale>("EmittedSale"); }

// Looks the sale up by its local id alone, with no company filter, so it relies on the view check
// its caller makes first. A missing row and an unreadable column both come back as errors, and the
// caller answers both with one message.
Result<EmittedSale> read_emitted_sale(db::Conn& c, const std::string& sale) {
  auto s = TRY(db::query_row(c,
                             "SELECT remote_id, date, doc_name, remote_ref, sub_total, tax_net, grand_total FROM sales "
                             "WHERE local_id = ?1 AND deleted_at IS NULL",
                             sale));
  return db::read_current_record<EmittedSale>(s);
}

// Picks the number sent with the voucher: a doc_name that is not blank, then remote_ref, then the
// first 8 characters of the local id. A doc_name of two spaces with a remote_ref of "A-7" gives
// "A-7".
std::string retention_document_number(const EmittedSale& sale, const std::string& sale_local_id) {
  if (sale.doc_name && !text::trim_unicode_space(*sale.doc_name).empty()) return *sale.doc_name;
  if (sale.remote_ref) return *sale.remote_ref;
  return sale_local_id.substr(0, 8);
}

}  // namespace

Result<std::string> create_sale_retention(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                          std::vector<sales::RetentionLineInput> income, std::vector<sales::RetentionLineInput> iva) {
  if (income.empty() && iva.empty()) return Error{"Agregue al menos una línea de retención."};
  EmittedSale sale;
  std::string token;
  std::string base;
  {
    // The connection is tied to this block, so whatever the post needs is moved into the variables
    // declared above it.
    auto g = TRY(db.read());
    if (!TRY(has_permission(ctx, g.conn(), "sales_retention_manage"))) {
      return Error{"No tienes permiso para registrar retenciones."};
    }
    TRY(sales::require_sale_in_view(ctx, g.conn(), sale_local_id));
    auto read = read_emitted_sale(g.conn(), sale_local_id);
    if (!read.ok()) return Error{"Venta no encontrada"};
    sale = std::move(read).value();
    // The body dereferences remote_id as transaction_id, so this test has to stay ahead of it.
    if (!sale.remote_id) return Error{"La venta aún no está sincronizada con la nube."};
    auto kept = TRY(auth::read_cloud_access_token(g.conn()));
    if (!kept) return Error{"No hay conexión con la nube. La creación de retención requiere internet."};
    token = std::move(*kept);
    base = TRY(cloud::read_cloud_base_url(g.conn()));
  }
  const std::string number = retention_document_number(sale, sale_local_id);

  // Both lists go into one sum, because totalRetention covers income and IVA lines together.
  // Adding in cents keeps 0.10 + 0.20 at exactly 30. A sum or grand total without a value in cents
  // is refused before the body is built.
  std::vector<double> values;
  for (const auto& line : income) values.push_back(line.value.amount());
  for (const auto& line : iva) values.push_back(line.value.amount());
  const auto total_cents = money::sum_cents(values);
  const auto grand_cents = money::to_cents(sale.grand_total);
  if (!total_cents || !grand_cents) return Error{"Los importes de la retención no son válidos."};
  const json::Json income_lines = sales::build_income_withholding_lines(income);
  const json::Json iva_lines = sales::build_iva_withholding_lines(iva);
  const double total = money::from_cents(*total_cents);
  // The dates keep their first ten characters, the day without the time, and dateRetention is the
  // day of this post. With a grand total of 115.00 and lines of 1.75 and 4.50, totalRetention is
  // 6.25 and netoPayment is 11500 - 625 cents, or 108.75.
  const json::Json body = {{"transaction_id", *sale.remote_id},
                           {"dateInvoice", sale.date.substr(0, 10)},
                           {"dateRetention", time::now_rfc3339().substr(0, 10)},
                           {"documentNumber", number},
                           {"accessKey", number},
                           {"subTotalDif0", money::round_money(sale.sub_total)},
                           {"subTotal0", 0},
                           {"noObjTax", 0},
                           {"ivaExempt", money::round_money(sale.tax_net)},
                           {"iva", money::round_money(sale.tax_net)},
                           {"total", money::from_cents(*grand_cents)},
                           {"totalRetention", total},
                           {"netoPayment", money::from_cents(*grand_cents - *total_cents)},
                           {"listIncomeWithholdings", std::move(income_lines)},
                           {"listIvaWithholdings", std::move(iva_lines)}};
  // A failed post returns its error from here, and there is no local write to undo.
  const json::Json answer = TRY(cloud::post_cloud_json("Retention/store", body, token, base));
  return cloud::cloud_text_member(answer, "message").value_or("Retención creada correctamente");
}

}  // namespace mq::retentions
