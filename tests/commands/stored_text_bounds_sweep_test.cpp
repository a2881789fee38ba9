// Every text a writing command takes is bounded: each string member of the
// command's request, at any depth, made a megabyte long in turn, leaves the
// database as it was (nothing stored, nothing in the outbox) and is answered
// without the megabyte in it: refused above its bound ("… no puede tener más
// de N caracteres."), or by the command's own check of a closed value or of
// a record it names ("Rol no válido.", "Venta no encontrada"). The commands
// are those of the command table that write, each with its row of the
// write-fault sweep as its request, so a command added later is swept by
// the row it needs there anyway; a member the row sends null, and a declared
// key it leaves out, is swept as a text too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {
namespace {

// A member left out of the sweep: its bound is another than a text's.
struct TextExemption {
  const char* command;
  const char* member;  // a JSON pointer into the row's arguments
  const char* bound;   // the bound it has
  const char* why;
};

const std::vector<TextExemption>& text_exemptions() {
  static const std::vector<TextExemption> exemptions = {
      {"add_work_order_image", "/imageData", "the photo's decoded size", "an image in base64"},
      {"upload_company_logo_manual", "/logo", "the logo's decoded size (10 MB)", "an image in base64"},
      {"company_setup", "/logo", "the logo's decoded size (10 MB)", "an image in base64"},
      {"company_setup", "/firma", "the signature's decoded size (4 MB)", "a .p12 in base64"},
      {"create_ruc_adicional", "/args/logoData", "the logo's decoded size (10 MB)", "an image in base64"},
      {"update_ruc_adicional", "/args/logoData", "the logo's decoded size (10 MB)", "an image in base64"},
      {"create_ruc_adicional", "/args/p12Data", "the signature's decoded size (4 MB)", "a .p12 in base64"},
      {"update_ruc_adicional", "/args/p12Data", "the signature's decoded size (4 MB)", "a .p12 in base64"},
  };
  return exemptions;
}

// Writing commands whose request the sweep's rows do not reach here: the
// database swaps and the self-heal have sweeps of their own.
const std::set<std::string> kSweptElsewhere = {"support_switch_profile", "support_reset_db",
                                               "support_import_from_backup", "schema_refresh_self_heal"};

class StoredTextBoundsSweep : public FaultSweep {};

TEST_F(StoredTextBoundsSweep, EveryTextOfEveryWritingCommandIsBounded) {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  // Each command's first row on the page's road.
  std::map<std::string, SweepRow> row_of;
  for (auto& unit : swept_units()) {
    for (auto& row : unit.rows) {
      if (!row.lan_session) row_of.try_emplace(row.command, std::move(row));
    }
  }
  std::set<std::pair<std::string, std::string>> exempt;
  for (const auto& e : text_exemptions()) EXPECT_TRUE(exempt.emplace(e.command, e.member).second) << e.command;
  std::set<std::pair<std::string, std::string>> exempt_seen;
  const std::string huge(1 << 20, 'a');
  const std::string echo(1000, 'a');
  for (const auto& command_row : table.rows()) {
    const std::string name(command_row.name);
    if (kWritesNothing.count(name) || kSweptElsewhere.count(name)) continue;
    const auto found = row_of.find(name);
    if (found == row_of.end()) {
      ADD_FAILURE() << name << ": escribe y no tiene fila en el barrido";
      continue;
    }
    const SweepRow& row = found->second;
    std::vector<Json::json_pointer> texts;
    // A member the row leaves null or out is swept too: an optional text
    // the row does not fill is still one the page may send.
    Json swept_args = row.args;
    if (swept_args.is_object()) {
      for (const auto key : command_row.keys) {
        if (!swept_args.contains(std::string(key))) swept_args[std::string(key)] = nullptr;
      }
    }
    const auto find = [&](const auto& self, const Json& value, const Json::json_pointer& at) -> void {
      if (value.is_string() || (value.is_null() && !at.empty())) {
        if (exempt.count({name, at.to_string()})) {
          exempt_seen.emplace(name, at.to_string());
        } else {
          texts.push_back(at);
        }
      }
      if (value.is_object()) {
        for (const auto& [key, member] : value.items()) self(self, member, at / key);
      }
      if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) self(self, value[i], at / i);
      }
    };
    find(find, swept_args, Json::json_pointer());
    for (const auto& at : texts) {
      SCOPED_TRACE(name + " " + at.to_string());
      restore(row);
      const std::uint64_t before = checksum();
      Json args = swept_args;
      args[at] = huge;
      const auto answer = call_row(row, args);
      EXPECT_EQ(answer.json.find(echo), std::string::npos) << "el texto vuelve en la respuesta: " << answer.json.substr(0, 200);
      EXPECT_EQ(checksum(), before) << "dejó cambios: " << answer.json.substr(0, 200);
    }
  }
  for (const auto& e : exempt) EXPECT_TRUE(exempt_seen.count(e)) << e.first << " " << e.second << ": ya no está";
}

}  // namespace
}  // namespace mq::testing
