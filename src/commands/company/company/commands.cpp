/*
 * Fills the command table with the company's commands: set-up, signature, SRI key, logo and
 * invoice environment. An entry ties a name to its function, a kind (Read, Sync or Async) and the
 * keys of its arguments. Two of the names are also offered to LAN terminals. There company_setup
 * goes through a wrapper that checks the permission first and then runs the same function as the
 * desktop.
 */
#include "commands/company/company/company.hpp"
#include "commands/company/company/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq {
namespace {

// A terminal's set-up never counts as the first one: a LAN request needs
// `setting_system` whatever the set-up state.
Result<company::CompanySetupAnswer> lan_company_setup(const RequestCtx& ctx, db::Database& db, json::Json payload,
                                                      std::optional<std::string> logo,
                                                      std::optional<std::string> logo_name,
                                                      std::optional<std::string> firma,
                                                      std::optional<std::string> firma_name) {
  {
    // Held only for the check: company_setup takes the database lock itself, so this one is
    // released first. A refusal returns here, before the payload is examined or anything is saved.
    auto guard = db.lock();
    TRY(company::require_setting_system(ctx, guard.conn()));
  }
  return company::company_setup(ctx, db, std::move(payload), std::move(logo), std::move(logo_name), std::move(firma),
                                std::move(firma_name));
}

}  // namespace

void register_company(command::CommandTable& t) {
  using namespace company;
  t.add(CMD("check_signature_owner",               Read,  check_signature_owner,               command::SecretKey{"firma"}, command::SecretKey{"password"}));
  // The keys stand in the order of company_setup's parameters after ctx and db; a reordering there
  // must be repeated here and in the LAN entry.
  t.add(CMD("company_setup",                       Async, company_setup,                       "payload", "logo", "logoName", command::SecretKey{"firma"}, "firmaName"));
  t.add(CMD("get_company_info",                    Async, get_company_info).writing_nothing());
  t.add(CMD("get_local_signature",                 Read,  get_local_signature,                 "issuerType"));
  t.add(CMD("get_signature_passphrase_configured", Read,  get_signature_passphrase_configured, "issuerType"));
  t.add(CMD("get_sri_clave_configured",            Read,  get_sri_clave_configured));
  t.add(CMD("is_setup_pending",                    Read,  is_setup_pending));
  t.add(CMD("read_signature_file",                 Read,  read_signature_file,                 "issuerType"));
  t.add(CMD("save_sri_clave",                      Sync,  save_sri_clave,                      command::SecretKey{"value"}));
  t.add(CMD("set_signature_passphrase",            Sync,  set_signature_passphrase,            command::SecretKey{"value"}, "issuerType"));
  t.add(CMD("sync_company_logo",                   Async, sync_company_logo));
  t.add(CMD("update_sridata_environment",          Async, update_sridata_environment,          "environment"));
  t.add(CMD("upload_company_logo_manual",          Async, upload_company_logo_manual,          "logo", "logoName"));

  using command::lan_record_step;
  // Points at the wrapper, since company_setup alone would let a terminal through without the
  // permission while the first set-up is pending.
  t.add_lan({"company_setup",       &lan_record_step<&lan_company_setup, "payload", "logo", "logoName",
                                                     command::lan_secret("firma"), "firmaName">});
  // The same function as the desktop entry, so a change to it reaches terminals too.
  t.add_lan({"get_local_signature", &lan_record_step<&get_local_signature, "issuerType">});
}

}  // namespace mq
