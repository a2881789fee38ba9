// The word search shared by the client lists and other searches.
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::clients {

// Each word must be found in at least one column. The parameters follow the placeholders, word by
// word and column by column: columns name and phone with the search "ana 55" give two OR groups
// joined by AND and the values %ana%, %ana%, %55%, %55%.
std::pair<std::string, std::vector<std::string>> build_word_search_clause(const std::vector<std::string>& columns,
                                                                          std::string_view search) {
  const auto words = text::split_unicode_space(search);
  // A blank search gives a condition that holds for each row, so the caller can join the clause
  // without a special case.
  if (words.empty()) return {"1=1", {}};
  std::string condition;
  std::vector<std::string> params;
  for (std::string_view word : words) {
    if (!condition.empty()) condition += " AND ";
    condition += "(";
    std::string pattern(1, '%');
    pattern.append(word).push_back('%');
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) condition += " OR ";
      condition.append(columns[i]).append(" LIKE ?");
      params.push_back(pattern);
    }
    condition += ")";
  }
  return {std::move(condition), std::move(params)};
}

}  // namespace mq::clients
