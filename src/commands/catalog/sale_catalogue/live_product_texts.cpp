#include "commands/catalog/sale_catalogue/live_product_texts.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "change_counters/change_counters.hpp"
#include "core/db/conn.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/utf8.hpp"

namespace mq::sale_catalogue {

namespace {

// What the copy was read at: another connection's commit moves the data
// version, a row written here the table's count, a migration the schema's.
struct CopyKey {
  std::uint64_t connection = 0;
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
  std::uint64_t writes = 0;
  bool operator==(const CopyKey&) const = default;
};

enum IdFlag : std::uint8_t {
  kCategory = 1,  // the id is an INTEGER; any other value equals no id
  kBrand = 2,
  kTax = 4,
};

struct LiveProduct {
  std::uint32_t texts_end = 0;  // its texts end here, and begin where the one before ended
  std::uint32_t name_end = 0;   // its name, whole, likewise in the copy's names
  std::uint32_t type = 0;       // in the copy's types
  std::uint8_t ids = 0;         // which ids are INTEGERs
  bool blob_name = false;
  std::int64_t id = 0;
  std::int64_t category_id = 0;
  std::int64_t brand_id = 0;
  std::int64_t tax_id = 0;
};

// A value of type_product as stored, and what the type exclusions make of
// it, asked once per value rather than once per product.
struct TypeValue {
  int storage = SQLITE_NULL;  // SQLITE_NULL, SQLITE_TEXT or SQLITE_BLOB
  std::string bytes;
  bool sellable = false;
  bool not_raw_material = false;
};

// Each text LIKE can match, folded, followed by a NUL, which no searched
// text holds: a match never runs from one text into the next.
struct Copy {
  CopyKey key;
  bool answers = true;  // false when a text cannot be compared as LIKE compares it
  std::string folded;
  std::string names;  // each product's name as SQLite orders it, for the listing
  std::vector<LiveProduct> products;
  std::vector<TypeValue> types;
};

// One copy for the process: one company is open at a time. Searches on
// another connection take turns with it.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<const Copy> copy;
};

Slot& slot() {
  static Slot* instance = new Slot();
  return *instance;
}

// Longer patterns are an error of LIKE's own, which the SQL count reports.
constexpr std::size_t kMostPatternBytes = 50000;

// LIKE reads U+FFFE and U+FFFF as U+FFFD, a byte comparison does not.
bool compares_as_like(std::string_view text) {
  return text::is_utf8(text) && text.find("\xEF\xBF\xBE") == std::string_view::npos &&
         text.find("\xEF\xBF\xBF") == std::string_view::npos;
}

bool answerable(std::string_view text) {
  return !text.empty() && text.size() + 2 <= kMostPatternBytes &&
         text.find_first_of(std::string_view("%_\0", 3)) == std::string_view::npos && compares_as_like(text);
}

Result<std::int64_t> pragma_value(db::Conn& c, std::string_view sql) {
  auto stmt = TRY(c.prepare(sql));
  if (!TRY(stmt.step())) return Error{fmt::format("{}: sin resultado", sql), ErrorKind::Database};
  return stmt.int64(0);
}

Result<CopyKey> current_key(db::Conn& c) {
  CopyKey key;
  key.connection = c.serial();
  // Read before the products: a write after this makes the copy stale.
  key.writes = change_counters::table_change_count("products_local");
  key.data_version = TRY(pragma_value(c, "PRAGMA data_version"));
  key.schema_version = TRY(pragma_value(c, "PRAGMA schema_version"));
  return key;
}

enum CopyColumn { kName, kCode, kAuxCode, kDescription, kCategoryId, kBrandId, kTaxId, kTypeProduct, kId };

// The row's values, each taken once: every column call of the engine takes
// the connection's mutex, which the database lock held here makes needless
// for the value calls that follow.
std::array<sqlite3_value*, kId + 1> row_values(sqlite3_stmt* stmt) {
  std::array<sqlite3_value*, kId + 1> values{};
  for (int col = 0; col <= kId; ++col) values[static_cast<std::size_t>(col)] = sqlite3_column_value(stmt, col);
  return values;
}

// The name whole, as ORDER BY compares it: its bytes, a BLOB after every
// text. The column's affinity and NOT NULL leave it TEXT or BLOB.
void append_name(sqlite3_value* value, std::string& names, LiveProduct& product) {
  product.blob_name = sqlite3_value_type(value) == SQLITE_BLOB;
  const void* bytes = product.blob_name ? sqlite3_value_blob(value) : sqlite3_value_text(value);
  if (bytes != nullptr) {
    names.append(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(value)));
  }
}

// A text as LIKE reads it: up to its first NUL; a BLOB or a NULL never
// matches. False when it cannot be compared as LIKE compares it.
bool append_text(sqlite3_value* value, std::string& folded) {
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL || type == SQLITE_BLOB) return true;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (bytes == nullptr) return true;
  const std::string_view text(bytes, std::strlen(bytes));
  unsigned char high = 0;
  for (const char ch : text) high |= static_cast<unsigned char>(ch);
  if (high >= 0x80 && !compares_as_like(text)) return false;
  const std::size_t from = folded.size();
  folded.append(text);
  for (std::size_t i = from; i < folded.size(); ++i) {
    if (folded[i] >= 'A' && folded[i] <= 'Z') folded[i] = static_cast<char>(folded[i] - 'A' + 'a');
  }
  folded += '\0';
  return true;
}

bool read_id(sqlite3_value* value, std::int64_t& id) {
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return false;
  id = sqlite3_value_int64(value);
  return true;
}

// Into `key`, whose buffer each row reuses.
void type_key(sqlite3_value* value, std::string& key) {
  const int storage = sqlite3_value_type(value);
  key.assign(1, static_cast<char>(storage));
  if (storage == SQLITE_NULL) return;
  const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
  if (bytes != nullptr) key.append(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// The type exclusions' own conditions, on each stored value.
Result<void> classify_types(db::Conn& c, std::vector<TypeValue>& types) {
  const std::string sql = fmt::format(
      "SELECT CASE WHEN 1{} THEN 1 ELSE 0 END, CASE WHEN 1{} THEN 1 ELSE 0 END FROM (SELECT ?1 AS type_product) AS p",
      kSellableTypeCondition, kNotRawMaterialCondition);
  for (TypeValue& type : types) {
    auto stmt = TRY(c.prepare(sql));
    if (type.storage == SQLITE_TEXT) {
      stmt.bind(1, std::string_view(type.bytes));
    } else if (type.storage == SQLITE_BLOB) {
      stmt.bind_blob(1, {reinterpret_cast<const std::uint8_t*>(type.bytes.data()), type.bytes.size()});
    } else {
      stmt.bind(1, nullptr);
    }
    if (!TRY(stmt.step())) return Error{"Clasificacion de tipos sin resultado", ErrorKind::Database};
    type.sellable = stmt.int64(0) != 0;
    type.not_raw_material = stmt.int64(1) != 0;
  }
  return success();
}

// The copy at `key`; one that does not answer when a text of the catalogue
// cannot be compared as LIKE compares it, kept so as not to read it again.
Result<std::shared_ptr<const Copy>> read_copy(db::Conn& c, const CopyKey& key, const Copy* stale) {
  auto stmt = TRY(c.prepare(
      "SELECT p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, p.tax_id, p.type_product, "
      "p.remote_id FROM products_local p INDEXED BY idx_products_local_search_texts WHERE p.is_active = 1 AND "
      "p.deleted_at IS NULL"));
  auto copy = std::make_shared<Copy>();
  copy->key = key;
  // Sized as the copy it replaces, which a few edits leave nearly as it was.
  if (stale != nullptr && stale->answers) {
    copy->folded.reserve(stale->folded.size() + stale->folded.size() / 16);
    copy->names.reserve(stale->names.size() + stale->names.size() / 16);
    copy->products.reserve(stale->products.size() + stale->products.size() / 16);
  }
  std::unordered_map<std::string, std::uint32_t> type_at;
  std::string key_of_type;
  sqlite3_stmt* raw = stmt.raw();
  while (TRY(stmt.step())) {
    const auto values = row_values(raw);
    bool comparable = true;
    for (const int col : {kName, kCode, kAuxCode, kDescription}) {
      comparable = comparable && append_text(values[static_cast<std::size_t>(col)], copy->folded);
    }
    // A type stored as a number cannot be in a TEXT column; the exclusions
    // would read it otherwise than its text.
    const int type_storage = sqlite3_value_type(values[kTypeProduct]);
    comparable = comparable && type_storage != SQLITE_INTEGER && type_storage != SQLITE_FLOAT;
    LiveProduct product;
    append_name(values[kName], copy->names, product);
    if (!comparable || copy->folded.size() > std::numeric_limits<std::uint32_t>::max() ||
        copy->names.size() > std::numeric_limits<std::uint32_t>::max()) {
      copy->answers = false;
      copy->folded.clear();
      copy->names.clear();
      copy->products.clear();
      copy->types.clear();
      return std::shared_ptr<const Copy>(std::move(copy));
    }
    product.texts_end = static_cast<std::uint32_t>(copy->folded.size());
    product.name_end = static_cast<std::uint32_t>(copy->names.size());
    product.id = sqlite3_value_int64(values[kId]);
    if (read_id(values[kCategoryId], product.category_id)) product.ids |= kCategory;
    if (read_id(values[kBrandId], product.brand_id)) product.ids |= kBrand;
    if (read_id(values[kTaxId], product.tax_id)) product.ids |= kTax;
    type_key(values[kTypeProduct], key_of_type);
    const auto next = static_cast<std::uint32_t>(copy->types.size());
    const auto [at, added] = type_at.try_emplace(key_of_type, next);
    if (added) {
      TypeValue type;
      type.storage = static_cast<unsigned char>(at->first[0]);
      type.bytes = at->first.substr(1);
      copy->types.push_back(std::move(type));
    }
    product.type = at->second;
    copy->products.push_back(product);
  }
  TRY(classify_types(c, copy->types));
  if (stale == nullptr) {
    copy->folded.shrink_to_fit();
    copy->names.shrink_to_fit();
    copy->products.shrink_to_fit();
  }
  return std::shared_ptr<const Copy>(std::move(copy));
}

// The copy as the products stand, read again when stale; none when a stale
// copy cannot be read now (uncommitted writes on the connection).
Result<std::shared_ptr<const Copy>> fresh_copy(db::Conn& c) {
  const CopyKey key = TRY(current_key(c));
  Slot& s = slot();
  std::shared_ptr<const Copy> stale;
  {
    std::lock_guard lock(s.mutex);
    if (s.copy && s.copy->key == key) return s.copy;
    stale = s.copy;
  }
  // Uncommitted rows would stay in the copy after a rollback.
  if (sqlite3_txn_state(c.raw(), "main") == SQLITE_TXN_WRITE) return std::shared_ptr<const Copy>{};
  auto copy = TRY(read_copy(c, key, stale.get()));
  std::lock_guard lock(s.mutex);
  s.copy = copy;
  return copy;
}

bool passes_ids(const LiveProduct& p, const ProductSearch& search) {
  if (search.category_id && !((p.ids & kCategory) != 0 && p.category_id == *search.category_id)) return false;
  if (search.brand_id && !((p.ids & kBrand) != 0 && p.brand_id == *search.brand_id)) return false;
  if (search.tax_id && !((p.ids & kTax) != 0 && p.tax_id == *search.tax_id)) return false;
  return true;
}

// Whether the products of each stored type pass the search's type filter
// and exclusions; the filter compares as SQL does a TEXT column with text.
std::vector<char> passing_types(const Copy& copy, const ProductSearch& search) {
  std::vector<char> passing;
  passing.reserve(copy.types.size());
  for (const TypeValue& type : copy.types) {
    bool passes = true;
    if (search.type_product) passes = type.storage == SQLITE_TEXT && type.bytes == *search.type_product;
    if (search.exclude_service_combo) passes = passes && type.sellable;
    if (search.exclude_raw_material) passes = passes && type.not_raw_material;
    passing.push_back(passes ? 1 : 0);
  }
  return passing;
}

}  // namespace

Result<bool> answers_without_reading(db::Conn& c, const ProductSearch& search) {
  if (!answerable(search.text)) return false;
  const CopyKey key = TRY(current_key(c));
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.copy && s.copy->key == key && s.copy->answers;
}

Result<std::optional<std::vector<NamedMatch>>> matches_in_memory(db::Conn& c, const ProductSearch& search) {
  if (!answerable(search.text)) return std::optional<std::vector<NamedMatch>>{};
  const std::shared_ptr<const Copy> copy = TRY(fresh_copy(c));
  if (!copy || !copy->answers) return std::optional<std::vector<NamedMatch>>{};
  const std::vector<char> passing = passing_types(*copy, search);
  const bool by_ids = search.category_id || search.brand_id || search.tax_id;
  const std::string needle = text::ascii_lower(search.text);
  const std::string_view folded = copy->folded;
  const std::string_view names = copy->names;
  std::vector<NamedMatch> matches;
  std::size_t begin = 0;
  std::size_t name_begin = 0;
  for (const LiveProduct& p : copy->products) {
    const std::size_t end = p.texts_end;
    if (passing[p.type] != 0 && (!by_ids || passes_ids(p, search)) &&
        folded.substr(begin, end - begin).find(needle) != std::string_view::npos) {
      matches.push_back({p.blob_name, std::string(names.substr(name_begin, p.name_end - name_begin)), p.id});
    }
    begin = end;
    name_begin = p.name_end;
  }
  if (matches.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::optional<std::vector<NamedMatch>>{};
  }
  return std::optional<std::vector<NamedMatch>>{std::move(matches)};
}

}  // namespace mq::sale_catalogue
