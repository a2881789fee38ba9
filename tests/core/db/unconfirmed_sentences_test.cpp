// The sentence of a commit whose outcome the disk left unknown: a whole
// sentence for every context the code passes to a commit, found by reading
// the code itself, and the general form only for a context without a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/database.hpp"

namespace mq::db {
namespace {

namespace fs = std::filesystem;

std::string source_file_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_identifier_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_'; }

std::string_view trimmed_source(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
  return text;
}

// The text of adjacent string literals ("a" "b"), none when `text` is
// anything else; a literal with an escape is refused, so that a context is
// written as the page reads it.
std::optional<std::string> context_literal(std::string_view text, std::string& problem) {
  text = trimmed_source(text);
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string joined;
  while (!text.empty()) {
    if (text.front() != '"') return std::nullopt;
    const auto end = text.find('"', 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(1, end - 1);
    if (part.find('\\') != std::string_view::npos) problem = "un contexto con escapes: " + std::string(part);
    joined += part;
    text = trimmed_source(text.substr(end + 1));
  }
  return joined;
}

// The argument of each call of a function named commit in `text`.
std::vector<std::string_view> commit_arguments(std::string_view text) {
  std::vector<std::string_view> arguments;
  constexpr std::string_view kCall = "commit(";
  for (auto at = text.find(kCall); at != std::string_view::npos; at = text.find(kCall, at + 1)) {
    if (at > 0 && is_identifier_char(text[at - 1])) continue;
    const std::size_t open = at + kCall.size();
    std::size_t close = open;
    int depth = 1;
    bool quoted = false;
    for (; close < text.size() && depth > 0; ++close) {
      const char ch = text[close];
      if (quoted) {
        if (ch == '\\') ++close;
        if (ch == '"') quoted = false;
      } else if (ch == '"') {
        quoted = true;
      } else if (ch == '(') {
        ++depth;
      } else if (ch == ')') {
        --depth;
      }
    }
    arguments.push_back(trimmed_source(text.substr(open, close - 1 - open)));
  }
  return arguments;
}

// The literals a constant named `name` is defined as in `text` (name = "…";):
// each of them, as one file may define it in several functions.
std::vector<std::string> constant_literals(std::string_view text, std::string_view name, std::string& problem) {
  std::vector<std::string> literals;
  for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    if ((at > 0 && is_identifier_char(text[at - 1])) || is_identifier_char(text[at + name.size()])) continue;
    std::string_view rest = trimmed_source(text.substr(at + name.size()));
    if (rest.empty() || rest.front() != '=') continue;
    const auto end = rest.find(';');
    if (end == std::string_view::npos) continue;
    if (auto literal = context_literal(rest.substr(1, end - 1), problem)) literals.push_back(std::move(*literal));
  }
  return literals;
}

// Arguments that carry a context given elsewhere: where, and the contexts
// the file gives them. A new one belongs here, else the test fails on it.
struct PassedThrough {
  std::string_view file;
  std::string_view argument;
  std::vector<std::string_view> contexts;
};

const PassedThrough kPassedThrough[] = {
    {"src/commands/accounts/pending_accounts/pending_debts.cpp", "kind.save_context",
     {"Error guardando la cuenta por cobrar", "Error guardando la cuenta por pagar"}},
    // The commit itself, declared and defined.
    {"src/core/db/database.hpp", "std::string_view context", {}},
    {"src/core/db/database.cpp", "std::string_view context", {}},
};

TEST(UnconfirmedCommit, EveryCommitContextInTheCodeHasItsWholeSentence) {
  const fs::path root = fs::path(MQ_SOURCE_DIR);
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".cpp" || extension == ".hpp")) {
      files[fs::relative(entry.path(), root)] = source_file_text(entry.path());
    }
  }
  std::map<std::string, std::string> contexts;  // each context, with a file that passes it
  for (const auto& [file, text] : files) {
    for (const std::string_view argument : commit_arguments(text)) {
      // Comments name commit() and commit(context); other commits take no text.
      if (argument.empty() || argument == "context") continue;
      SCOPED_TRACE(file.string() + ": commit(" + std::string(argument) + ")");
      std::string problem;
      std::vector<std::string> found;
      if (auto literal = context_literal(argument, problem)) found.push_back(std::move(*literal));
      const bool constant = argument.size() > 1 && argument[0] == 'k' &&
                            std::isupper(static_cast<unsigned char>(argument[1])) != 0 &&
                            std::all_of(argument.begin(), argument.end(), is_identifier_char);
      if (found.empty() && constant) {
        // Defined in the file, else in another one (a header's).
        found = constant_literals(text, argument, problem);
        for (auto other = files.begin(); found.empty() && other != files.end(); ++other) {
          found = constant_literals(other->second, argument, problem);
        }
      }
      EXPECT_EQ(problem, "");
      for (auto& context : found) contexts.emplace(std::move(context), file.string());
      if (!found.empty()) continue;
      bool listed = false;
      for (const auto& passed : kPassedThrough) {
        if (passed.file != file.string() || passed.argument != argument) continue;
        listed = true;
        for (const auto one : passed.contexts) {
          EXPECT_NE(text.find("\"" + std::string(one) + "\""), std::string::npos) << one;
          contexts.emplace(std::string(one), file.string());
        }
      }
      EXPECT_TRUE(listed) << "un contexto que la prueba no sabe leer";
    }
  }
  // A reading that found almost nothing has lost its way in the code.
  EXPECT_GT(contexts.size(), 100u);
  for (const auto& [context, file] : contexts) {
    SCOPED_TRACE(file + ": " + context);
    const std::string sentence = unconfirmed_commit_sentence(context);
    EXPECT_TRUE(sentence.starts_with("No se pudo confirmar si ")) << sentence;
    EXPECT_EQ(sentence.find(context), std::string::npos) << "la forma general: " << sentence;
    EXPECT_EQ(sentence.find('('), std::string::npos) << sentence;
  }
}

TEST(UnconfirmedCommit, SaysWhatMayBeSavedAndWhereToLook) {
  const struct {
    std::string_view context;
    std::string_view sentence;
  } cases[] = {
      {"Error guardando la venta",
       "No se pudo confirmar si la venta quedó guardada; revisa la lista de ventas antes de repetirla"},
      {"Error eliminando el gasto",
       "No se pudo confirmar si el gasto quedó eliminado; revisa si sigue en la lista de gastos antes de eliminarlo "
       "de nuevo"},
      {"Error guardando los pagos",
       "No se pudo confirmar si los pagos quedaron guardados; revisa los pagos de la venta antes de repetirlos"},
      {"Error guardando sesion",
       "No se pudo confirmar si la sesión quedó guardada; revisa si sigue abierta antes de volver a entrar"},
      {"Confirmar cobro",
       "No se pudo confirmar si el cobro de la orden quedó guardado; revisa la lista de ventas antes de repetirlo"},
      // No row: the general form, naming the context.
      {"Error guardando otra cosa",
       "No se pudo confirmar si el cambio quedó guardado (Error guardando otra cosa); revisa si aparece antes de "
       "repetirlo"},
      {"", "No se pudo confirmar si el cambio quedó guardado; revisa si aparece antes de repetirlo"},
  };
  for (const auto& c : cases) EXPECT_EQ(unconfirmed_commit_sentence(c.context), c.sentence) << c.context;
}

}  // namespace
}  // namespace mq::db
