// The sale screen's product search: which live products match, how many,
// and which ids fill one page.
#include "commands/catalog/sale_catalogue/product_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "commands/catalog/sale_catalogue/live_product_texts.hpp"
#include "core/db/conn.hpp"
#include "core/text/unicode_case.hpp"
#include "db/queries/row_read.hpp"

namespace mq::sale_catalogue {

namespace {

// A search's conditions on products_local p with their values, numbered in
// the order they were added.
struct SearchConditions {
  std::string where;
  std::vector<db::SqlValue> values;

  std::string placeholder(db::SqlValue value) {
    values.push_back(std::move(value));
    return fmt::format("?{}", values.size());
  }
};

// Left out only where it holds for every live product: a blank search while
// no live product has its name stored as a BLOB.
enum class LikeTest { Applied, Left };

SearchConditions search_conditions(const ProductSearch& search, LikeTest like) {
  SearchConditions out;
  out.where = "p.is_active = 1 AND p.deleted_at IS NULL";
  if (like == LikeTest::Applied) {
    const std::string pattern = search.text.empty() ? std::string("%") : fmt::format("%{}%", search.text);
    out.where += fmt::format(
        " AND (p.name LIKE {0} OR p.code LIKE {0} OR p.codigo_aux LIKE {0} OR p.description LIKE {0})",
        out.placeholder(pattern));
  }
  if (search.category_id) out.where += " AND p.category_id = " + out.placeholder(*search.category_id);
  if (search.brand_id) out.where += " AND p.brand_id = " + out.placeholder(*search.brand_id);
  if (search.tax_id) out.where += " AND p.tax_id = " + out.placeholder(*search.tax_id);
  if (search.type_product) out.where += " AND p.type_product = " + out.placeholder(*search.type_product);
  if (search.exclude_service_combo) out.where += kSellableTypeCondition;
  if (search.exclude_raw_material) out.where += kNotRawMaterialCondition;
  return out;
}

std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

// The pieces query of a search text: each run of at least three characters
// between the wildcards, as a quoted phrase, all required. Whatever LIKE
// matches holds every run, case folded as the index folds it, so the
// candidates hold every match. None when there is no such run, or when the
// text holds a NUL, which LIKE reads as the pattern's end.
std::optional<std::string> pieces_query(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string query;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("%_", start), text.size());
    const std::string_view run = text.substr(start, end - start);
    if (utf8_length(run) >= 3) {
      if (!query.empty()) query += " AND ";
      query += '"';
      for (const char ch : run) {
        if (ch == '"') query += '"';
        query += ch;
      }
      query += '"';
    }
    start = end + 1;
  }
  if (query.empty()) return std::nullopt;
  return query;
}

// Every text is LIKE "%", so a blank search matches every live product that
// passes the filters, unless one has its name stored as a BLOB, which LIKE
// never matches. The index of such names is empty in practice.
Result<bool> live_blob_name_exists(db::Conn& c) {
  auto stmt = TRY(c.prepare(
      "SELECT EXISTS (SELECT 1 FROM products_local p INDEXED BY idx_products_local_blob_name "
      "WHERE typeof(p.name) = 'blob' AND p.is_active = 1 "
      "AND p.deleted_at IS NULL)"));
  TRY(stmt.step());
  return stmt.int64(0) != 0;
}

// The live products that pass the filters, counted per type on the filters
// index: the type exclusions are tested once per type, not once per product.
Result<std::int32_t> count_live_products(db::Conn& c, const ProductSearch& search) {
  ProductSearch per_type = search;
  per_type.exclude_service_combo = false;
  per_type.exclude_raw_material = false;
  const SearchConditions cond = search_conditions(per_type, LikeTest::Left);
  std::string kept = "1";
  if (search.exclude_service_combo) kept += kSellableTypeCondition;
  if (search.exclude_raw_material) kept += kNotRawMaterialCondition;
  return db::read_count32(c,
                          fmt::format("SELECT COALESCE(SUM(CASE WHEN {} THEN n ELSE 0 END), 0) FROM "
                                      "(SELECT p.type_product AS type_product, COUNT(*) AS n FROM products_local p "
                                      "WHERE {} GROUP BY p.type_product) AS p",
                                      kept, cond.where),
                          cond.values);
}

Result<std::vector<std::int64_t>> ids_of_rows(db::Conn& c, const std::string& sql,
                                              const std::vector<db::SqlValue>& values) {
  auto stmt = TRY(db::prepare_bound(c, sql, values));
  std::vector<std::int64_t> ids;
  while (TRY(stmt.step())) ids.push_back(stmt.int64(0));
  return ids;
}

// The matches whose code or auxiliary code is the text upper-cased, found
// through the code indexes, one for each code: few, so sorted here.
Result<std::vector<std::int64_t>> exact_code_matches(db::Conn& c, const ProductSearch& search) {
  SearchConditions cond = search_conditions(search, LikeTest::Applied);
  const std::string key = cond.placeholder(text::unicode_upper(search.text));
  return ids_of_rows(
      c,
      fmt::format("SELECT remote_id FROM (SELECT p.remote_id, p.name, UPPER(TRIM(COALESCE(p.code, ''))) AS code_key, "
                  "UPPER(TRIM(COALESCE(p.codigo_aux, ''))) AS aux_key FROM products_local p "
                  "INDEXED BY idx_products_local_code_norm WHERE {0} AND UPPER(TRIM(COALESCE(p.code, ''))) = {1} "
                  "UNION SELECT p.remote_id, p.name, UPPER(TRIM(COALESCE(p.code, ''))), "
                  "UPPER(TRIM(COALESCE(p.codigo_aux, ''))) FROM products_local p "
                  "INDEXED BY idx_products_local_codigo_aux_norm WHERE {0} "
                  "AND UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = {1}) "
                  "ORDER BY code_key <> {1}, aux_key <> {1}, name, remote_id",
                  cond.where, key),
      cond.values);
}

// The most candidates worth reading one by one: reading one by one costs
// several times a row of one pass over the searched columns' index, so
// beyond an eighth of the catalogue the pass is cheaper.
Result<std::int64_t> most_candidates(db::Conn& c) {
  auto catalogue = TRY(c.prepare("SELECT COUNT(*) FROM products_local"));
  TRY(catalogue.step());
  return catalogue.int64(0) / 8;
}

// The ids of the products that hold every piece, or none when they are more
// than `most`. Candidates come in id order, which lets the index stop at the
// limit.
Result<std::optional<std::vector<std::int64_t>>> piece_candidates(db::Conn& c, const std::string& pieces,
                                                                  std::int64_t most) {
  auto ids = TRY(ids_of_rows(c, "SELECT rowid FROM products_search WHERE products_search MATCH ?1 LIMIT ?2",
                             {pieces, most + 1}));
  if (static_cast<std::int64_t>(ids.size()) > most) return std::optional<std::vector<std::int64_t>>{};
  return std::optional<std::vector<std::int64_t>>{std::move(ids)};
}

// A search of two characters has no piece of three, but every text is
// indexed with a space after it, so each place the two stand in a text
// begins a piece: the pieces that begin with them hold every match. Only for
// two ASCII characters, neither a wildcard: the index folds A-Z to a-z as
// LIKE does, other letters as LIKE does not.
bool is_two_character_search(std::string_view text) {
  const auto plain = [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte != 0 && byte < 0x80 && ch != '%' && ch != '_';
  };
  return text.size() == 2 && plain(text[0]) && plain(text[1]);
}

// A query of more pieces than this is slower to run than the pass.
constexpr int kMostTwoCharacterPieces = 256;

// The query of the pieces that begin with a two-character search (each a
// quoted phrase, any one required); an empty text when no piece begins so,
// as no product matches; none when the pieces are too many or name more than
// `most` products in all, or one holds a NUL, which the query's text cannot
// carry.
Result<std::optional<std::string>> two_character_pieces(db::Conn& c, std::string_view text, std::int64_t most) {
  std::string lowest(text);
  for (char& ch : lowest) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  std::string past = lowest;
  past.back() = static_cast<char>(past.back() + 1);
  auto terms = TRY(db::prepare_bound(
      c, "SELECT term, doc FROM products_search_terms WHERE term >= ?1 AND term < ?2 ORDER BY term",
      {lowest, past}));
  std::string query;
  std::int64_t products = 0;
  for (int count = 1; TRY(terms.step()); ++count) {
    products += terms.int64(1);
    const std::string term = terms.text(0);
    if (count > kMostTwoCharacterPieces || products > most || term.find('\0') != std::string::npos) {
      return std::optional<std::string>{};
    }
    if (!query.empty()) query += " OR ";
    query += '"';
    for (const char ch : term) {
      if (ch == '"') query += '"';
      query += ch;
    }
    query += '"';
  }
  return std::optional<std::string>{std::move(query)};
}

// The other matches, in one pass over the candidates, in their id order,
// into `out`.
Result<void> other_matches(db::Conn& c, const ProductSearch& search, const std::vector<std::int64_t>& candidates,
                           ProductMatches& out) {
  const std::vector<std::int64_t>& exact = out.exact;
  SearchConditions cond = search_conditions(search, LikeTest::Applied);
  cond.where +=
      " AND p.remote_id IN (SELECT value FROM json_each(" + cond.placeholder(json_id_list(candidates)) + "))";
  if (!exact.empty()) {
    cond.where +=
        " AND p.remote_id NOT IN (SELECT value FROM json_each(" + cond.placeholder(json_id_list(exact)) + "))";
  }
  // NOT INDEXED: the candidates are read by their ids, never by a walk of
  // an index of the whole catalogue.
  auto stmt = TRY(db::prepare_bound(
      c, fmt::format("SELECT p.remote_id, p.name FROM products_local p NOT INDEXED WHERE {}", cond.where),
      cond.values));
  auto names = std::make_shared<std::vector<NamedMatch>>();
  while (TRY(stmt.step())) {
    // The column's affinity and NOT NULL leave a name TEXT or BLOB.
    if (stmt.column_type(1) == db::ColType::Blob) {
      const auto bytes = stmt.blob(1);
      names->push_back({true, std::string(bytes.begin(), bytes.end()), stmt.int64(0)});
    } else {
      names->push_back({false, stmt.text(1), stmt.int64(0)});
    }
  }
  out.others.reserve(names->size());
  for (const NamedMatch& m : *names) out.others.push_back({m.blob_name, m.name, m.id});
  out.names = std::move(names);
  return success();
}

// The types a type exclusion names: the list inside its NOT IN.
std::string_view excluded_type_list(std::string_view condition) {
  const std::size_t from = condition.find("NOT IN (") + 8;
  return condition.substr(from, condition.size() - 2 - from);
}

// The matches of a search without few candidates that the copy of the live
// products' texts cannot answer, counted in one pass over
// the index of the live products' searched columns, a fraction of the table,
// without testing each row's type: the matches of the excluded types are
// counted apart and taken off. Both indexes are named: with statistics of a
// smaller catalogue the planner would read the table through the filters
// index instead of the pass, and it cannot tell that the excluded types are
// rare, so it would test every product once more for them. When they hold
// more than an eighth of the catalogue (`most`, read here when the caller
// has not) the planner chooses.
Result<std::int32_t> count_broad_matches(db::Conn& c, const ProductSearch& search,
                                         std::optional<std::int64_t> most) {
  ProductSearch any_type = search;
  any_type.exclude_service_combo = false;
  any_type.exclude_raw_material = false;
  const SearchConditions cond = search_conditions(any_type, LikeTest::Applied);
  const std::int32_t matches =
      TRY(db::read_count32(c,
                           "SELECT COUNT(*) FROM products_local p INDEXED BY idx_products_local_search_texts WHERE " +
                               cond.where,
                           cond.values));
  std::string excluded;
  if (search.exclude_service_combo) excluded += excluded_type_list(kSellableTypeCondition);
  if (search.exclude_raw_material) {
    if (!excluded.empty()) excluded += ',';
    excluded += excluded_type_list(kNotRawMaterialCondition);
  }
  if (excluded.empty()) return matches;
  const SearchConditions filters = search_conditions(any_type, LikeTest::Left);
  const std::int32_t live_of_excluded_types = TRY(db::read_count32(
      c,
      fmt::format("SELECT COUNT(*) FROM products_local p INDEXED BY idx_products_local_live_filters WHERE {} AND "
                  "p.type_product IN ({})",
                  filters.where, excluded),
      filters.values));
  if (live_of_excluded_types == 0) return matches;
  if (!most) most = TRY(most_candidates(c));
  const std::string_view index =
      live_of_excluded_types <= *most ? std::string_view("INDEXED BY idx_products_local_live_filters ") : "";
  const std::int32_t of_excluded_types = TRY(db::read_count32(
      c,
      fmt::format("SELECT COUNT(*) FROM products_local p {}WHERE {} AND p.type_product IN ({})", index, cond.where,
                  excluded),
      cond.values));
  return matches - of_excluded_types;
}

// One page of the matches other than the exact ones, walked in the listing's
// order on the same index: a search matching many products finds its page
// among the first rows, and none stands before the last row of its page.
Result<std::vector<std::int64_t>> broad_match_page(db::Conn& c, const ProductSearch& search,
                                                   const std::vector<std::int64_t>& exact, std::int64_t skip,
                                                   std::int64_t wanted) {
  SearchConditions cond = search_conditions(search, LikeTest::Applied);
  if (!exact.empty()) {
    cond.where +=
        " AND p.remote_id NOT IN (SELECT value FROM json_each(" + cond.placeholder(json_id_list(exact)) + "))";
  }
  const std::string limit_at = cond.placeholder(wanted);
  const std::string offset_at = cond.placeholder(skip);
  return ids_of_rows(c,
                     fmt::format("SELECT p.remote_id FROM products_local p WHERE {} ORDER BY p.name, p.remote_id "
                                 "LIMIT {} OFFSET {}",
                                 cond.where, limit_at, offset_at),
                     cond.values);
}

bool listed_before(const ListedMatch& a, const ListedMatch& b) {
  return std::tie(a.blob_name, a.name, a.id) < std::tie(b.blob_name, b.name, b.id);
}

}  // namespace

std::string json_id_list(const std::vector<std::int64_t>& ids) { return fmt::format("[{}]", fmt::join(ids, ",")); }

Result<ProductMatches> find_product_matches(db::Conn& c, const ProductSearch& search, std::int64_t window) {
  ProductMatches out;
  if (search.text.empty() && !TRY(live_blob_name_exists(c))) {
    // The copy counts without a pass over the catalogue's rows.
    const auto counted = TRY(live_count_in_memory(c, search));
    out.total = counted ? *counted : TRY(count_live_products(c, search));
    out.listing = true;
    return out;
  }
  std::optional<std::vector<std::int64_t>> candidates;
  std::optional<std::string> pieces = search.text.empty() ? std::nullopt : pieces_query(search.text);
  std::optional<std::int64_t> most;
  // A pass over a copy of the texts that needs no reading costs less than
  // finding how many products hold the pieces of a word found in many.
  const bool in_memory = !search.text.empty() && TRY(answers_without_reading(c, search));
  if (!in_memory && (pieces || is_two_character_search(search.text))) {
    most = TRY(most_candidates(c));
    if (!pieces) pieces = TRY(two_character_pieces(c, search.text, *most));
    if (pieces && pieces->empty()) {
      candidates.emplace();
    } else if (pieces) {
      candidates = TRY(piece_candidates(c, *pieces, *most));
    }
  }
  out.exact = TRY(exact_code_matches(c, search));
  if (!candidates) {
    // Listed from the copy of the live products' texts where it answers:
    // a walk in the listing's order would test every product before the
    // first match of a word whose names sort late.
    std::vector<std::int64_t> exact = out.exact;
    std::sort(exact.begin(), exact.end());
    // The exact matches come first: the others need fill only what is left.
    const auto exact_size = static_cast<std::int64_t>(exact.size());
    if (auto listed = TRY(listed_in_memory(c, search, exact, window - std::min(window, exact_size)))) {
      out.others = std::move(listed->matches);
      out.names = std::move(listed->copy);
      out.total = static_cast<std::int32_t>(out.exact.size() + listed->count);
      return out;
    }
    out.broad = true;
    out.total = TRY(count_broad_matches(c, search, most));
    return out;
  }
  TRY(other_matches(c, search, *candidates, out));
  out.total = static_cast<std::int32_t>(out.exact.size() + out.others.size());
  return out;
}

Result<std::vector<std::int64_t>> product_match_page(db::Conn& c, const ProductSearch& search,
                                                     ProductMatches& matches, std::int64_t offset,
                                                     std::int64_t limit) {
  if (matches.listing) {
    // The listing index serves this order: no sort, and only the rows of the
    // page and those skipped before it are read.
    SearchConditions cond = search_conditions(search, LikeTest::Left);
    const std::string limit_at = cond.placeholder(limit);
    const std::string offset_at = cond.placeholder(offset);
    auto stmt = db::prepare_bound(c,
                                  fmt::format("SELECT p.remote_id FROM products_local p WHERE {} ORDER BY "
                                              "UPPER(TRIM(COALESCE(p.code, ''))) <> '', "
                                              "UPPER(TRIM(COALESCE(p.codigo_aux, ''))) <> '', p.name, p.remote_id "
                                              "LIMIT {} OFFSET {}",
                                              cond.where, limit_at, offset_at),
                                  cond.values);
    if (!stmt.ok()) return db::db_error("Error preparando busqueda local", stmt.error());
    std::vector<std::int64_t> ids;
    for (;;) {
      auto row = stmt->step();
      if (!row.ok()) return db::db_error("Error buscando productos locales", row.error());
      if (!*row) return ids;
      ids.push_back(stmt->int64(0));
    }
  }

  std::vector<std::int64_t> ids;
  const auto exact_size = static_cast<std::int64_t>(matches.exact.size());
  for (std::int64_t i = offset; i < exact_size && static_cast<std::int64_t>(ids.size()) < limit; ++i) {
    ids.push_back(matches.exact[static_cast<std::size_t>(i)]);
  }
  const std::int64_t skip = std::max<std::int64_t>(0, offset - exact_size);
  const std::int64_t wanted = limit - static_cast<std::int64_t>(ids.size());
  if (wanted == 0) return ids;
  if (matches.broad) {
    auto page = broad_match_page(c, search, matches.exact, skip, wanted);
    if (!page.ok()) return db::db_error("Error buscando productos locales", page.error());
    ids.insert(ids.end(), page->begin(), page->end());
    return ids;
  }
  auto& others = matches.others;
  if (skip >= static_cast<std::int64_t>(others.size())) return ids;
  const auto from = others.begin() + skip;
  const auto to = from + std::min<std::int64_t>(wanted, others.end() - from);
  // Only the page is put in order: what comes before it is only set apart.
  if (skip > 0) std::nth_element(others.begin(), from, others.end(), listed_before);
  std::partial_sort(from, to, others.end(), listed_before);
  for (auto it = from; it != to; ++it) ids.push_back(it->id);
  return ids;
}

}  // namespace mq::sale_catalogue
