#include "commands/catalog/sale_catalogue/live_product_texts.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "change_counters/change_counters.hpp"
#include "core/db/conn.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/utf8.hpp"

namespace mq::sale_catalogue {

namespace {

// What the copy was read at: the file's opening (a writer and its read
// connections share one); another connection's commit moves the data
// version, a row written here the table's count, a migration the schema's;
// a change of what the copy holds, from any connection, the log's last
// number.
struct CopyKey {
  std::uint64_t connection = 0;
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
  std::uint64_t writes = 0;
  std::int64_t last_change = 0;
  bool operator==(const CopyKey&) const = default;
};

enum IdFlag : std::uint8_t {
  kCategory = 1,  // the id is an INTEGER; any other value equals no id
  kBrand = 2,
  kTax = 4,
};

struct LiveProduct {
  std::uint32_t texts_end = 0;  // its texts end here, and begin where the one before ended
  std::uint32_t name_end = 0;   // its name, whole, likewise in the block's names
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

// The products in blocks of a few thousand, each with its own texts: a
// change of some products makes their blocks again and shares the others
// with the copy before it.
constexpr std::size_t kBlockProducts = 2048;

// Each text LIKE can match, folded, followed by a NUL, which no searched
// text holds: a match never runs from one text into the next.
struct Block {
  std::string folded;
  std::string names;  // each product's name as SQLite orders it, for the listing
  std::vector<LiveProduct> products;
  std::vector<std::int64_t> ids;  // sorted
};

struct Copy {
  CopyKey key;
  bool answers = true;  // false when a text cannot be compared as LIKE compares it
  // Whether every change of what it holds is logged with the product's id,
  // so that it may read only the changed products again.
  bool follows_log = false;
  std::size_t size = 0;
  std::vector<std::shared_ptr<const Block>> blocks;  // each full but the last
  std::vector<TypeValue> types;
};

// One copy for the process: one company is open at a time. Searches on
// the read connections beside its writer share it; on another opening they
// take turns with it.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<const Copy> copy;
};

Slot& slot() {
  static Slot* instance = new Slot();
  return *instance;
}

std::atomic<std::uint64_t> whole_reads{0};
std::atomic<bool> declines_for_test{false};

// Longer patterns are an error of LIKE's own, which the SQL count reports.
constexpr std::size_t kMostPatternBytes = 50000;

// More changed products than this, or than an eighth of the copy, cost
// about what reading the whole catalogue again does.
constexpr std::size_t kLeastChangesRead = 256;

// The columns a copy holds, in CopyColumn's order.
constexpr std::string_view kCopyColumns =
    "SELECT p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, p.tax_id, p.type_product, "
    "p.remote_id FROM products_local p ";

// LIKE reads U+FFFE and U+FFFF as U+FFFD, a byte comparison does not.
bool compares_as_like(std::string_view text) {
  return text::is_utf8(text) && text.find("\xEF\xBF\xBE") == std::string_view::npos &&
         text.find("\xEF\xBF\xBF") == std::string_view::npos;
}

bool answerable(std::string_view text) {
  return !text.empty() && text.size() + 2 <= kMostPatternBytes &&
         text.find_first_of(std::string_view("%_\0", 3)) == std::string_view::npos && compares_as_like(text);
}

Result<std::int64_t> first_value(db::Conn& c, std::string_view sql) {
  auto stmt = TRY(c.prepare(sql));
  if (!TRY(stmt.step())) return Error{fmt::format("{}: sin resultado", sql), ErrorKind::Database};
  return stmt.int64(0);
}

Result<CopyKey> current_key(db::Conn& c) {
  CopyKey key;
  key.connection = c.file_serial();
  // Read before the products: a write after this makes the copy stale.
  key.writes = change_counters::table_change_count("products_local");
  key.last_change = TRY(first_value(c, "SELECT COALESCE(MAX(seq), 0) FROM product_text_changes"));
  key.data_version = TRY(first_value(c, "PRAGMA data_version"));
  key.schema_version = TRY(first_value(c, "PRAGMA schema_version"));
  return key;
}

// The log's triggers are in place, and no unique key but the id lets OR
// REPLACE remove a product unlogged.
Result<bool> changes_are_logged(db::Conn& c) {
  return TRY(first_value(
             c, "SELECT NOT EXISTS (SELECT 1 FROM pragma_index_list('products_local') WHERE \"unique\") AND "
                "(SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'products_local' AND name "
                "IN ('product_text_changes_added', 'product_text_changes_changed', 'product_text_changes_removed')) "
                "= 3")) != 0;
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

// The type exclusions' own conditions, on each stored value from `from` on.
Result<void> classify_types(db::Conn& c, std::vector<TypeValue>& types, std::size_t from) {
  const std::string sql = fmt::format(
      "SELECT CASE WHEN 1{} THEN 1 ELSE 0 END, CASE WHEN 1{} THEN 1 ELSE 0 END FROM (SELECT ?1 AS type_product) AS p",
      kSellableTypeCondition, kNotRawMaterialCondition);
  for (std::size_t i = from; i < types.size(); ++i) {
    TypeValue& type = types[i];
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

// Fills the copy's blocks one after another, from rows read and from
// products kept from the copy before.
class BlockBuilder {
 public:
  explicit BlockBuilder(Copy& copy) : m_copy(copy) {
    for (std::uint32_t at = 0; at < copy.types.size(); ++at) {
      const TypeValue& type = copy.types[at];
      m_type_at.emplace(std::string(1, static_cast<char>(type.storage)) + type.bytes, at);
    }
  }

  // False when a text of the row cannot be compared as LIKE compares it.
  bool add_row(sqlite3_stmt* stmt) {
    const auto values = row_values(stmt);
    Block& block = open();
    bool comparable = true;
    for (const int col : {kName, kCode, kAuxCode, kDescription}) {
      comparable = comparable && append_text(values[static_cast<std::size_t>(col)], block.folded);
    }
    // A type stored as a number cannot be in a TEXT column; the exclusions
    // would read it otherwise than its text.
    const int type_storage = sqlite3_value_type(values[kTypeProduct]);
    comparable = comparable && type_storage != SQLITE_INTEGER && type_storage != SQLITE_FLOAT;
    LiveProduct product;
    append_name(values[kName], block.names, product);
    if (!comparable || block.folded.size() > std::numeric_limits<std::uint32_t>::max() ||
        block.names.size() > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    product.id = sqlite3_value_int64(values[kId]);
    if (read_id(values[kCategoryId], product.category_id)) product.ids |= kCategory;
    if (read_id(values[kBrandId], product.brand_id)) product.ids |= kBrand;
    if (read_id(values[kTaxId], product.tax_id)) product.ids |= kTax;
    type_key(values[kTypeProduct], m_type_key);
    const auto next = static_cast<std::uint32_t>(m_copy.types.size());
    const auto [at, added] = m_type_at.try_emplace(m_type_key, next);
    if (added) {
      TypeValue type;
      type.storage = static_cast<unsigned char>(at->first[0]);
      type.bytes = at->first.substr(1);
      m_copy.types.push_back(std::move(type));
    }
    product.type = at->second;
    close_product(product);
    return true;
  }

  void keep(const Block& from, std::size_t at) {
    const LiveProduct& kept = from.products[at];
    const std::size_t texts_begin = at == 0 ? 0 : from.products[at - 1].texts_end;
    const std::size_t name_begin = at == 0 ? 0 : from.products[at - 1].name_end;
    Block& block = open();
    block.folded.append(from.folded, texts_begin, kept.texts_end - texts_begin);
    block.names.append(from.names, name_begin, kept.name_end - name_begin);
    close_product(kept);
  }

  void finish() {
    if (m_block && !m_block->products.empty()) flush();
  }

 private:
  Block& open() {
    if (!m_block) {
      m_block = std::make_shared<Block>();
      // Sized as the block before, which the next one nearly always matches.
      m_block->folded.reserve(m_folded_size);
      m_block->names.reserve(m_names_size);
      m_block->products.reserve(kBlockProducts);
      m_block->ids.reserve(kBlockProducts);
    }
    return *m_block;
  }

  void close_product(LiveProduct product) {
    product.texts_end = static_cast<std::uint32_t>(m_block->folded.size());
    product.name_end = static_cast<std::uint32_t>(m_block->names.size());
    m_block->products.push_back(product);
    m_block->ids.push_back(product.id);
    if (m_block->products.size() == kBlockProducts) flush();
  }

  void flush() {
    std::sort(m_block->ids.begin(), m_block->ids.end());
    m_folded_size = m_block->folded.size() + m_block->folded.size() / 16;
    m_names_size = m_block->names.size() + m_block->names.size() / 16;
    m_copy.size += m_block->products.size();
    m_copy.blocks.push_back(std::move(m_block));
    m_block.reset();
  }

  Copy& m_copy;
  std::shared_ptr<Block> m_block;
  std::size_t m_folded_size = 0;
  std::size_t m_names_size = 0;
  std::unordered_map<std::string, std::uint32_t> m_type_at;
  std::string m_type_key;
};

// A copy that declines every search until the products change, kept so as
// not to read them again meanwhile.
std::shared_ptr<const Copy> declining_copy(const CopyKey& key) {
  auto copy = std::make_shared<Copy>();
  copy->key = key;
  copy->answers = false;
  return copy;
}

// The copy at `key`, of the whole catalogue.
Result<std::shared_ptr<const Copy>> read_copy(db::Conn& c, const CopyKey& key) {
  auto stmt = TRY(c.prepare(fmt::format(
      "{}INDEXED BY idx_products_local_search_texts WHERE p.is_active = 1 AND p.deleted_at IS NULL", kCopyColumns)));
  auto copy = std::make_shared<Copy>();
  copy->key = key;
  copy->follows_log = TRY(changes_are_logged(c));
  whole_reads.fetch_add(1, std::memory_order_relaxed);
  BlockBuilder builder(*copy);
  while (TRY(stmt.step())) {
    if (!builder.add_row(stmt.raw())) return declining_copy(key);
  }
  builder.finish();
  TRY(classify_types(c, copy->types, 0));
  return std::shared_ptr<const Copy>(std::move(copy));
}

// The products changed since `stale` was read up to the change `last`, by
// the log, sorted; none when the log no longer holds them all, or holds
// more than are worth reading one by one.
Result<std::optional<std::vector<std::int64_t>>> changed_since(db::Conn& c, const Copy& stale, std::int64_t last) {
  auto stmt = TRY(c.prepare("SELECT seq, product_id FROM product_text_changes WHERE seq > ?1 ORDER BY seq"));
  stmt.bind(1, stale.key.last_change);
  const std::size_t most = std::max(kLeastChangesRead, stale.size / 8);
  std::vector<std::int64_t> ids;
  std::int64_t next = stale.key.last_change + 1;
  while (TRY(stmt.step())) {
    // A missing number is a change dropped from the log.
    if (stmt.int64(0) != next || stmt.is_null(1) || ids.size() == most) return std::optional<std::vector<std::int64_t>>{};
    ++next;
    ids.push_back(stmt.int64(1));
  }
  if (next <= last) return std::optional<std::vector<std::int64_t>>{};
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return std::optional<std::vector<std::int64_t>>{std::move(ids)};
}

bool holds_any(const std::vector<std::int64_t>& sorted, const std::vector<std::int64_t>& ids) {
  auto from = sorted.begin();
  for (const std::int64_t id : ids) {
    from = std::lower_bound(from, sorted.end(), id);
    if (from == sorted.end()) return false;
    if (*from == id) return true;
  }
  return false;
}

// `stale` with the `changed` products read again: the blocks holding none
// of them are shared; the others, and an unfilled last one, are made again
// at the end with the changed products that are live.
Result<std::shared_ptr<const Copy>> patched_copy(db::Conn& c, const CopyKey& key, const Copy& stale,
                                                 const std::vector<std::int64_t>& changed) {
  auto copy = std::make_shared<Copy>();
  copy->key = key;
  copy->follows_log = true;
  copy->types = stale.types;
  const std::size_t known_types = copy->types.size();
  std::vector<const Block*> remade;
  for (std::size_t i = 0; i < stale.blocks.size(); ++i) {
    const auto& block = stale.blocks[i];
    const bool unfilled = i + 1 == stale.blocks.size() && block->products.size() < kBlockProducts;
    if (unfilled || holds_any(block->ids, changed)) {
      remade.push_back(block.get());
    } else {
      copy->blocks.push_back(block);
      copy->size += block->products.size();
    }
  }
  BlockBuilder builder(*copy);
  for (const Block* block : remade) {
    for (std::size_t at = 0; at < block->products.size(); ++at) {
      if (!std::binary_search(changed.begin(), changed.end(), block->products[at].id)) builder.keep(*block, at);
    }
  }
  // The id looked up, whatever the statistics say.
  auto stmt = TRY(c.prepare(fmt::format(
      "{}NOT INDEXED WHERE p.remote_id IN (SELECT value FROM json_each(?1)) AND p.is_active = 1 AND "
      "p.deleted_at IS NULL",
      kCopyColumns)));
  stmt.bind(1, json_id_list(changed));
  while (TRY(stmt.step())) {
    if (!builder.add_row(stmt.raw())) return declining_copy(key);
  }
  builder.finish();
  TRY(classify_types(c, copy->types, known_types));
  return std::shared_ptr<const Copy>(std::move(copy));
}

// Whether the log can bring `stale` to `key`: the same connection and
// schema, and every change logged.
bool follows(const Copy& stale, const CopyKey& key) {
  return stale.answers && stale.follows_log && stale.key.connection == key.connection &&
         stale.key.schema_version == key.schema_version && stale.key.last_change <= key.last_change;
}

// `stale` at `key`, when nothing it holds changed in between.
std::shared_ptr<const Copy> relabelled(const Copy& stale, const CopyKey& key) {
  auto copy = std::make_shared<Copy>(stale);
  copy->key = key;
  return copy;
}

// The copy as the products stand, brought up to date when stale; none when
// a stale copy cannot be read now (uncommitted writes on the connection).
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
  std::shared_ptr<const Copy> copy;
  if (stale && follows(*stale, key)) {
    if (stale->key.last_change == key.last_change) {
      copy = relabelled(*stale, key);
    } else if (const auto changed = TRY(changed_since(c, *stale, key.last_change))) {
      copy = TRY(patched_copy(c, key, *stale, *changed));
    }
  }
  if (!copy) copy = TRY(read_copy(c, key));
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

std::uint64_t for_test_whole_reads() { return whole_reads.load(std::memory_order_relaxed); }

void for_test_decline_every_search(bool decline) { declines_for_test.store(decline); }

namespace {

// Whether the copy stands, or needs only the few products changed since.
Result<bool> copy_at_hand(db::Conn& c) {
  if (declines_for_test.load()) return false;
  const CopyKey key = TRY(current_key(c));
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.copy || !s.copy->answers) return false;
  if (s.copy->key == key) return true;
  // One that reads only a few changed products first; the log's numbers
  // have no gaps, so they tell how many.
  return follows(*s.copy, key) &&
         static_cast<std::uint64_t>(key.last_change - s.copy->key.last_change) <= kLeastChangesRead &&
         sqlite3_txn_state(c.raw(), "main") != SQLITE_TXN_WRITE;
}

}  // namespace

Result<bool> answers_without_reading(db::Conn& c, const ProductSearch& search) {
  if (!answerable(search.text)) return false;
  return copy_at_hand(c);
}

Result<std::optional<std::int32_t>> live_count_in_memory(db::Conn& c, const ProductSearch& search) {
  if (!TRY(copy_at_hand(c))) return std::optional<std::int32_t>{};
  const std::shared_ptr<const Copy> copy = TRY(fresh_copy(c));
  if (!copy || !copy->answers) return std::optional<std::int32_t>{};
  const std::vector<char> passing = passing_types(*copy, search);
  const bool by_ids = search.category_id || search.brand_id || search.tax_id;
  std::size_t count = 0;
  for (const auto& block : copy->blocks) {
    for (const LiveProduct& p : block->products) {
      if (passing[p.type] != 0 && (!by_ids || passes_ids(p, search))) ++count;
    }
  }
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::optional<std::int32_t>{};
  }
  return std::optional<std::int32_t>{static_cast<std::int32_t>(count)};
}

Result<std::optional<ListedInMemory>> listed_in_memory(db::Conn& c, const ProductSearch& search,
                                                       const std::vector<std::int64_t>& left_out,
                                                       std::int64_t window) {
  if (declines_for_test.load() || !answerable(search.text)) return std::optional<ListedInMemory>{};
  const std::shared_ptr<const Copy> copy = TRY(fresh_copy(c));
  if (!copy || !copy->answers) return std::optional<ListedInMemory>{};
  const std::vector<char> passing = passing_types(*copy, search);
  const bool by_ids = search.category_id || search.brand_id || search.tax_id;
  const std::string needle = text::ascii_lower(search.text);
  ListedInMemory out;
  // Kept as a heap, the last of them on top, once the window is full: a
  // match of many products only takes the place of one listed after it.
  const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(window, 0));
  const auto listed_after = [](const ListedMatch& a, const ListedMatch& b) {
    return std::tie(a.blob_name, a.name, a.id) < std::tie(b.blob_name, b.name, b.id);
  };
  const auto keep = [&](const ListedMatch& m) {
    ++out.count;
    if (out.matches.size() < kept) {
      out.matches.push_back(m);
      if (out.matches.size() == kept) std::make_heap(out.matches.begin(), out.matches.end(), listed_after);
    } else if (kept > 0 && listed_after(m, out.matches.front())) {
      std::pop_heap(out.matches.begin(), out.matches.end(), listed_after);
      out.matches.back() = m;
      std::push_heap(out.matches.begin(), out.matches.end(), listed_after);
    }
  };
  for (const auto& block : copy->blocks) {
    // One search along the block's texts: a match never runs past the NUL
    // that ends a text, so each one found lies in one product's texts.
    const std::string_view folded = block->folded;
    const std::string_view names = block->names;
    const std::vector<LiveProduct>& products = block->products;
    std::size_t at = 0;
    std::size_t found = folded.find(needle);
    while (found != std::string_view::npos) {
      while (products[at].texts_end <= found) ++at;
      const LiveProduct& p = products[at];
      if (passing[p.type] != 0 && (!by_ids || passes_ids(p, search)) &&
          !std::binary_search(left_out.begin(), left_out.end(), p.id)) {
        const std::size_t name_begin = at == 0 ? 0 : products[at - 1].name_end;
        keep({p.blob_name, names.substr(name_begin, p.name_end - name_begin), p.id});
      }
      found = folded.find(needle, p.texts_end);
      ++at;
    }
  }
  if (out.count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::optional<ListedInMemory>{};
  }
  out.copy = copy;
  return std::optional<ListedInMemory>{std::move(out)};
}

Result<std::optional<std::vector<NamedMatch>>> matches_in_memory(db::Conn& c, const ProductSearch& search) {
  const auto listed = TRY(listed_in_memory(c, search, {}, std::numeric_limits<std::int64_t>::max()));
  if (!listed) return std::optional<std::vector<NamedMatch>>{};
  std::vector<NamedMatch> matches;
  matches.reserve(listed->matches.size());
  for (const ListedMatch& m : listed->matches) matches.push_back({m.blob_name, std::string(m.name), m.id});
  return std::optional<std::vector<NamedMatch>>{std::move(matches)};
}

}  // namespace mq::sale_catalogue
