// The fault sweep's rows of backup: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "database_files/database_file.hpp"
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(backup) {
  return {
    {"create_backup", Json::object()},
    // A copy of this database as another moment left it.
    SweepRow("restore_backup", {{"backupPath", (home().path() / "origen" / "copia.db").string()}},
             [this] {
               const auto file = home().path() / "origen" / "copia.db";
               std::filesystem::create_directories(file.parent_path());
               ASSERT_TRUE(database_files::copy_live_database(database(), file).ok());
               testing::set_meta_in_file(file, "marca_respaldo", "anterior");
             }),
    {"save_app_config", {{"items", Json::array({{{"key", "backup_keep_days"}, {"value", "30"}}})}}},
    {"set_backup_dir", {{"customPath", (home().path() / "respaldos").string()}}},
  };
}
