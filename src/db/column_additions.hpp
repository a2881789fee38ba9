// The column additions of the schema as one declarative table, cut into the
// three blocks that the schema creation runs at their places, with the few
// scripts, indexes and data steps that must run between two additions.
// Internal to the schema creation.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db::schema {

enum class StepKind {
  Column,         // ensure_column(table, first word of text, text)
  Script,         // the embedded creation script at path `text`
  Section,        // the section `text` of the schema steps file
  RenameAddress,  // clients_local.address becomes adresse
};

enum class OnFailure { Fatal, Ignored };

struct SchemaStep {
  StepKind kind;
  std::string_view table;  // Column only
  std::string_view text;
  OnFailure on_failure = OnFailure::Fatal;
};

// Whether a schema pass did all of its work: a logged or ignored failure
// leaves some for the next start, which then runs the whole pass again.
struct PassOutcome {
  bool complete = true;
};

std::span<const SchemaStep> first_column_block();
std::span<const SchemaStep> second_column_block();
std::span<const SchemaStep> last_column_block();

// Runs the steps in order; the first fatal failure ends the block with its
// error. After an ignored failure the block goes on, unless the engine
// itself gave up the enclosing transaction: then the error is fatal, since
// the work done so far is gone. An ignored failure marks `outcome` incomplete.
Result<void> run_steps(Conn& c, std::span<const SchemaStep> steps, PassOutcome& outcome);

// The column name a definition starts with ("sri_state TEXT ..." gives
// "sri_state").
std::string_view column_of(std::string_view definition);

Result<void> rename_client_address(Conn& c);

// The column names of `table` in declaration order; none for a missing table.
Result<std::vector<std::string>> table_columns(Conn& c, std::string_view table);

// ensure_column against `known`, the table's columns as read before: adds the
// column unless it is listed there, and lists what it added.
Result<void> ensure_known_column(Conn& c, std::vector<std::string>& known, std::string_view table,
                                 std::string_view column, std::string_view definition);

// The file that holds the sections named by StepKind::Section steps.
inline constexpr std::string_view kSchemaStepsFile = "/schema_steps.sql";

}  // namespace mq::db::schema
