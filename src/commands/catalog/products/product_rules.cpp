/*
 * Decides whether a product's texts, name, tax and uniqueness let it be created or edited. Both
 * request types pass through one template for the texts they share, which stops at the first
 * refusal, and creation then measures two more of its own. The tax and duplicate checks only read,
 * on the connection passed in. Nothing is kept between calls, so each check stands alone and the
 * caller chooses their order.
 */
#include "commands/catalog/products/product_rules.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::products::detail {

namespace {

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. "Ñu" is the
// bytes C3 91 75; 91 masked with C0 gives 80 and is skipped, so the count is 2.
std::size_t count_characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
  return n;
}

// A product's image is an address, or the picture itself as a data URL as
// large as a photo may be.
constexpr std::size_t kImageDataBound = 2 * 1024 * 1024;

// The prefix is matched with its case, so "DATA:" is held to the shorter address bound. An absent
// image passes.
Result<void> product_image_bound(const std::optional<std::string>& image) {
  if (!image) return success();
  if (image->starts_with("data:")) {
    return text::check_text_bounds({{"La imagen del producto", *image, kImageDataBound}});
  }
  return text::check_text_bounds({{"La dirección de la imagen del producto", *image, text::kUrlBound}});
}

// The texts both requests carry, then the price entries' names.
template <class Request>
Result<void> shared_product_text_bounds(const Request& r, const std::vector<ProductPriceEntry>& prices) {
  using text::bounded_view;
  // Texts are measured as received, before trimming, so surrounding white space counts towards the
  // bound.
  TRY(text::check_text_bounds({
      {"El nombre del producto", r.name, text::kProductNameBound},
      {"El código del producto", r.code, text::kCodeBound},
      {"El código auxiliar del producto", bounded_view(r.codigo_aux), text::kCodeBound},
      {"El método de impuesto del producto", r.tax_method, text::kLabelBound},
      {"El tipo de producto", bounded_view(r.type_product), text::kLabelBound},
      {"La nota del producto", bounded_view(r.note), text::kNoteBound},
      {"El principio activo del producto", bounded_view(r.active_ingredient), text::kNameBound},
      {"El registro sanitario del producto", bounded_view(r.health_record), text::kNameBound},
      {"El identificador del equipo", r.device_id, text::kIdBound},
  }));
  TRY(product_image_bound(r.image));
  for (const ProductPriceEntry& entry : prices) {
    TRY(text::check_text_bounds({{"El nombre del precio", bounded_view(entry.name), text::kNameBound}}));
  }
  return success();
}

}  // namespace

// The location and the price configuration exist only in the creation request, so the shared
// template cannot measure them.
Result<void> product_text_bounds(const ProductFormRequest& request) {
  TRY(shared_product_text_bounds(request, request.prices));
  return text::check_text_bounds(
      {{"La ubicación del producto", text::bounded_view(request.ubicacion), text::kNameBound},
       {"La configuración de precios del producto", text::bounded_view(request.price_configuration),
        text::kNoteBound}});
}

Result<void> product_text_bounds(const UpdateProductRequest& request) {
  // An absent price list is measured as an empty one. The temporary list lives until the call
  // returns, so the reference to it stays valid.
  return shared_product_text_bounds(request, request.prices.value_or(std::vector<ProductPriceEntry>{}));
}

// The result is a view, not a copy, so the text behind `name` must outlive it.
Result<std::string_view> checked_product_name(std::string_view name) {
  const std::string_view trimmed = text::trim_unicode_space(name);
  if (trimmed.empty()) return Error{"El nombre del producto es requerido"};
  // "té" takes 3 bytes but is 2 characters, so it is refused; " Pan " is trimmed to 3 and passes.
  if (count_characters(trimmed) < 3) return Error{"El nombre del producto debe tener al menos 3 caracteres"};
  return trimmed;
}

Result<double> product_tax_rate(db::Conn& c, std::int64_t tax_id) {
  if (tax_id < 1) return Error{"Selecciona una tarifa de IVA valida para el producto."};
  const Error missing{fmt::format("Impuesto ID {} no existe en el catalogo local de IVA.", tax_id)};
  auto stmt = c.prepare("SELECT rate FROM taxes_local WHERE remote_id = ?1");
  if (!stmt.ok()) return missing;
  stmt->bind(1, tax_id);
  auto row = stmt->step();
  // A null rate counts as a missing tax, so it is not mistaken for a rate of 0.
  if (!row.ok() || !*row || stmt->is_null(0)) return missing;
  return stmt->real(0);
}

Result<bool> name_or_code_taken(db::Conn& c, std::int64_t empresa_id, std::optional<std::int64_t> except_id,
                                std::string_view name, std::string_view code) {
  // With no `except_id`, ?2 is null and no row is left out; an edit passes the product's own id,
  // so keeping its name is not a duplicate. Inactive and deleted products do not hold on to their
  // name or code.
  return db::query_exists(c, "Error consultando duplicados",
                          "SELECT 1 FROM products_local WHERE empresa_id = ?1 AND (?2 IS NULL OR remote_id != ?2) "
                          "AND (name = ?3 OR (code != '' AND code = ?4)) AND is_active = 1 AND deleted_at IS NULL",
                          empresa_id, except_id, name, code);
}

}  // namespace mq::products::detail
