// What the page needs before a cloud action on a sale, and the sale's page in
// the cloud web application.
#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "cloud/url.hpp"
#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "db/queries/row_record.hpp"
#include "platform/open_external.hpp"

namespace mq::sales {

namespace {

// Email and phone can be missing for a client that was found, so they stay optional up to the
// page.
struct CloudContextClient {
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
};
constexpr auto json_record(const CloudContextClient*) {
  return json::record_of<CloudContextClient>("CloudContextClient");
}

// A failed client read counts as no client: the context is shown either way.
std::optional<CloudContextClient> cloud_context_client(db::Conn& c, std::string_view key_column,
                                                       const db::SqlValue& key, std::int64_t empresa_id) {
  // The column name is formatted into the SQL because a column cannot be a bound parameter; both
  // callers pass literals, and the key itself is bound. Filtering by company keeps an equal id of
  // another company from matching.
  auto client = db::read_record<CloudContextClient>(
      c, fmt::format("SELECT name, email, phone FROM clients_local WHERE {} = ?1 AND empresa_id = ?2", key_column),
      {key, empresa_id});
  if (!client.ok()) return std::nullopt;
  return std::move(client).value();
}

// Both conditions are needed: a sale marked "synced" without a remote id counts as not synced, and
// so does one that has a remote id under another status.
bool sale_is_synced(std::string_view sync_status, const std::optional<std::int64_t>& remote_id) {
  return sync_status == "synced" && remote_id.has_value();
}

}  // namespace

Result<SaleCloudContext> get_sale_cloud_context(const RequestCtx& ctx, db::Database& db, std::string sale_local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Checked first because the sale and its client are both looked up by this company id.
  if (empresa_id < 1) return Error{"No hay una empresa activa para procesar la anulación."};
  // Runs before the sale is read, so a sale outside the user's view returns this error and none of
  // its data.
  TRY(require_sale_in_view(ctx, c, sale_local_id));
  auto sale = read_sale_cloud_context(c, sale_local_id, empresa_id);
  if (!sale.ok()) return db::db_error("Error leyendo la venta", sale.error());
  if (!*sale) return Error{"Venta no encontrada", ErrorKind::NotFound};
  const SaleCloudContextRow& row = **sale;
  std::optional<CloudContextClient> client;
  if (row.client_local_id && !text::trim_unicode_space(*row.client_local_id).empty()) {
    client = cloud_context_client(c, "local_id", *row.client_local_id, empresa_id);
  }
  // Reached when the local id is null or blank, matches no client, or its read failed. A client_id
  // of zero or less is not looked up.
  if (!client && row.client_id > 0) client = cloud_context_client(c, "remote_id", row.client_id, empresa_id);
  SaleCloudContext out;
  out.remote_id = row.remote_id;
  out.is_synced = sale_is_synced(row.sync_status, row.remote_id);
  out.receipt_type = row.receipt_type;
  out.sri_state = row.sri_state.value_or("");
  out.client_name = client ? client->name : "CONSUMIDOR FINAL";
  if (client) {
    out.client_email = client->email;
    out.client_phone = client->phone;
  }
  return out;
}

// Unlike the cancellation context, this needs no company id and no client lookup: the client name
// comes with the sale's row.
Result<SaleRetentionContext> get_sale_retention_context(const RequestCtx& ctx, db::Database& db,
                                                        std::string sale_local_id) {
  auto g = TRY(db.read());
  TRY(require_sale_in_view(ctx, g.conn(), sale_local_id));
  auto sale = read_sale_retention_context(g.conn(), sale_local_id);
  if (!sale.ok()) return db::db_error("Error leyendo la venta", sale.error());
  if (!*sale) return Error{"Venta no encontrada", ErrorKind::NotFound};
  const SaleRetentionContextRow& row = **sale;
  SaleRetentionContext out;
  out.remote_id = row.remote_id;
  out.is_synced = sale_is_synced(row.sync_status, row.remote_id);
  // The first name available wins: a doc_name that is not blank, then remote_ref, then the first 8
  // characters of the local id, so "3f9a1c2e-77b0" shows as "3f9a1c2e".
  if (row.doc_name && !text::trim_unicode_space(*row.doc_name).empty()) {
    out.document_number = *row.doc_name;
  } else if (row.remote_ref) {
    out.document_number = *row.remote_ref;
  } else {
    out.document_number = text::first_chars(sale_local_id, 8);
  }
  out.date_invoice = text::first_chars(row.date, 10);
  out.sub_total = row.sub_total;
  out.tax_net = row.tax_net;
  out.grand_total = row.grand_total;
  out.client_name = row.client_name.value_or("CONSUMIDOR FINAL");
  return out;
}

// Joins base and path with exactly one slash, whatever slashes either side brought: "/sales/12"
// and "sales/12" give the same address.
Result<std::string> cloud_web_address(std::string_view cloud_base_url, std::string_view path) {
  std::string_view base = cloud_base_url;
  if (const auto api = base.find("/api"); api != std::string_view::npos) base = base.substr(0, api);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (std::string_view part : {base, path}) {
    // Read as unsigned char so UTF-8 bytes from 0x80 up do not turn negative where char is signed
    // and fall below 0x20. The test runs on the raw text, before encoding changes the path.
    for (unsigned char ch : part) {
      if (ch < 0x20 || ch == 0x7f) return Error{"La dirección de la nube contiene caracteres no válidos."};
    }
  }
  std::string address(base);
  address += '/';
  std::size_t start = 0;
  // Encodes one segment at a time so the slashes stay separators. For "sales/a b", the first pass
  // adds "sales" and a slash and moves start to 6; the second finds no slash, adds the encoded "a
  // b" and stops. An empty path makes one pass and leaves the address ending in a slash.
  while (true) {
    const std::size_t slash = path.find('/', start);
    address += cloud::percent_encode(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    address += '/';
    start = slash + 1;
  }
  TRY(cloud::check_request_url(address));
  return address;
}

Result<void> open_cloud_web(db::Database& db, std::string path) {
  std::string base;
  {
    // The inner block drops the database guard before the browser is launched; base is an owned
    // string, so it outlives the guard.
    auto g = TRY(db.read());
    base = TRY(cloud::resolve_cloud_base_url(g.conn()));
  }
  const std::string address = TRY(cloud_web_address(base, path));
  auto opened = platform::open_external(address);
  if (!opened.ok()) return Error{"Error abriendo el navegador: " + opened.error().message};
  return success();
}

}  // namespace mq::sales
