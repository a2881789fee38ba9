/*
 * Applies one page of pulled products to the local catalogue. The page is first validated against
 * the cursor without using the database; then the products, their search index and the new walk
 * state are written inside one savepoint. That state is either the next cursor or, on the last
 * page, the completion marks, and the catalogue evidence advances with it when the run tracks any.
 * The commit comes last, so the stored cursor moves only together with the products it stands for.
 */
#include <vector>

#include "commands/sync/pull_product_page/pull_product_page.hpp"
#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/product_search_index.hpp"

namespace mq::pull_product_page {
namespace {

// A missing member reads as null, which lets the checks test the kind of a value without first
// testing its presence. The reference points into `page` or at the static null, so it must not
// outlive the page.
const json::Json& page_member(const json::Json& page, const char* key) {
  static const json::Json absent;
  const auto it = page.find(key);
  return it == page.end() ? absent : *it;
}

// What a page passes on once checked: the products to write, in page order.
struct CheckedPage {
  // Borrowed pointers into the page's JSON, valid only while that page stays alive and unchanged.
  std::vector<const json::Json*> products;
  std::int64_t last_id = 0;
  bool has_more = false;
  std::optional<std::int64_t> total;
};

// With after_id 10, ids 11, 11, 15 keep products 11 and 15 and give last_id 15. Ids 11, 15, 12 are
// refused at 12, and an id of 10 is refused as not past the cursor.
Result<CheckedPage> check_product_page(const json::Json& page, std::int64_t empresa_id, std::int64_t after_id) {
  if (empresa_id <= 0 || after_id < 0) return Error{"Contexto de catálogo inválido; no se avanzó el cursor."};
  if (!page.is_object() || !page_member(page, "products").is_array()) {
    return Error{"La respuesta no contiene una página de productos válida."};
  }
  const auto& products = page_member(page, "products");
  const auto& has_more = page_member(page, "has_more");
  if (!has_more.is_boolean()) return Error{"La respuesta no declara si hay más productos."};
  CheckedPage out;
  out.has_more = has_more.get<bool>();
  // Such a page would leave last_id at after_id, and the next request would ask for the same page
  // again.
  if (products.empty() && out.has_more) {
    return Error{"La página está vacía pero declara más productos; se conserva el cursor."};
  }
  // Starting from the cursor makes an empty last page report the cursor it was asked from.
  out.last_id = after_id;
  for (const auto& product : products) {
    const auto id = product.is_object() ? json::exact_int64(page_member(product, "id")) : std::nullopt;
    if (!id) return Error{"La página contiene un producto sin ID numérico válido."};
    if (*id <= after_id) return Error{"La página contiene productos con ID menor o igual al cursor; se conserva el cursor."};
    if (*id < out.last_id) return Error{"Los IDs de la página no avanzan en orden; se conserva el cursor."};
    // The same product twice in a row: the first one stands.
    if (*id == out.last_id) continue;
    out.products.push_back(&product);
    out.last_id = *id;
  }
  const auto& last_id = page_member(page, "last_id");
  // last_id may be absent, but when sent it has to equal the id reached above, or after_id on an
  // empty page. A value that is not an exact integer compares as unequal and is refused too.
  if (!last_id.is_null() && json::exact_int64(last_id) != out.last_id) {
    return Error{"El último ID no coincide con la página recibida."};
  }
  const auto& total = page_member(page, "total");
  if (!total.is_null()) {
    const auto value = json::exact_int64(total);
    if (!value || *value < 0) return Error{"El total de productos no es válido."};
    out.total = value;
  }
  return out;
}

Error prefixed(std::string_view prefix, const Error& error) { return Error{std::string(prefix) + error.message}; }

}  // namespace

Result<ProductPageOutcome> apply_product_page(db::Conn& c, const json::Json& page, std::int64_t empresa_id,
                                              std::int64_t after_id, std::string_view time_text,
                                              const ProductPageContext& context) {
  const CheckedPage checked = TRY(check_product_page(page, empresa_id, after_id));
  // Opened only after the checks, so a page they refuse starts no write. It also provides the
  // transaction that advance_catalog_evidence insists on.
  auto tx = db::savepoint_in(c, "product_page");
  if (!tx.ok()) return prefixed("No se pudo iniciar la página de productos: ", tx.error());
  const std::string now(time_text);
  // The page's products are indexed for the search at once before it
  // commits: a row at a time, a large catalogue's index outgrows the cache.
  TRY(db::hold_product_search_index(c));
  // What the catalogue holds of the page's products, read once for the page.
  pull_sync::StoredCatalogueRows stored;
  if (!checked.products.empty()) {
    stored = TRY(pull_sync::read_stored_catalogue_rows(c, after_id + 1, checked.last_id, checked.products));
  }
  ProductPageOutcome out;
  out.applied = TRY(pull_sync::upsert_pulled_page(c, checked.products, empresa_id, now, stored));
  // Runs after the upsert so that it indexes the rows as written. After cursor 10 with last id 15
  // the range is 11 to 15; an empty page gives 11 to 10, which holds nothing.
  TRY(db::index_held_products(c, after_id + 1, checked.last_id));
  // After the last page the numeric cursor is removed, and completion is kept twice: as a general
  // mark and under the key of the scope that was pulled.
  if (!checked.has_more) {
    TRY(db::execute(
        c, "No se pudo confirmar el catálogo",
        "INSERT OR REPLACE INTO app_meta (key,value,updated_at) VALUES ('initial_products_done','1',?1)", now));
    TRY(db::execute(c, "No se pudo cerrar el cursor de productos",
                    "DELETE FROM app_meta WHERE key='last_product_sync_id'"));
    const std::string scope = TRY(pull_sync::product_pull_scope_key(c));
    TRY(db::execute(c, "No se pudo guardar el alcance del catálogo",
                    "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,'complete',?2)", scope, now));
  } else {
    // This becomes the after_id of the next page.
    TRY(db::execute(
        c, "No se pudo guardar el cursor de productos",
        "INSERT OR REPLACE INTO app_meta (key,value,updated_at) VALUES ('last_product_sync_id',?1,?2)",
        std::to_string(checked.last_id), now));
  }
  // The evidence passed in has to match the stored text exactly, and advancing rewrites that text.
  // The next page therefore needs the newly stored text in its context.
  if (context.evidence) {
    TRY(pull_readiness::advance_catalog_evidence(c, context.session, *context.evidence, checked.last_id,
                                                 checked.has_more, now, page));
  }
  TRY(tx.value().commit("No se pudo confirmar la página de productos"));
  out.has_more = checked.has_more;
  out.next_after_id = checked.last_id;
  out.total = checked.total;
  return out;
}

}  // namespace mq::pull_product_page
