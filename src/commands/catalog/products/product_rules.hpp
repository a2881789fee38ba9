// Checks shared by product creation and editing. Internal to this unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/catalog/products/records.hpp"
#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::products::detail {

// The name without surrounding Unicode white space, or the refusal of an
// empty name or of one shorter than 3 characters (not bytes).
Result<std::string_view> checked_product_name(std::string_view name);

// The refusal of the first text of the request over its bound, before
// anything is read or written; the image is checked as an image elsewhere.
Result<void> product_text_bounds(const ProductFormRequest& request);
Result<void> product_text_bounds(const UpdateProductRequest& request);

// The rate of the tax, or the refusal of an id below 1 or missing from
// `taxes_local` (any company).
Result<double> product_tax_rate(db::Conn& c, std::int64_t tax_id);

// Whether a live product of the company has the name, or the code when it is
// not empty, leaving out `except_id`. A failed query is an error
// ("Error consultando duplicados: ..."), never "no duplicate".
Result<bool> name_or_code_taken(db::Conn& c, std::int64_t empresa_id, std::optional<std::int64_t> except_id,
                                std::string_view name, std::string_view code);

}  // namespace mq::products::detail
