// The cloud backup package read back by Python's zipfile: its layout, its
// manifest, the fingerprint of its database and what the copy leaves out.
#include <gtest/gtest.h>

#include <fstream>

#include "core/crypto/sha256.hpp"
#include "commands/support/cloud_backup/cloud_backup_fixture.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "db/queries/stored_documents.hpp"
#include "device_identity/device_identity.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

class CloudBackupPackage : public CloudBackupFixture {
 protected:
  cloud_backup::CloudBackupPackage build() {
    auto built = cloud_backup::build_cloud_backup_package(database());
    EXPECT_TRUE(built.ok()) << built.error().message;
    return built.ok() ? std::move(built).value() : cloud_backup::CloudBackupPackage{};
  }
  // A value of the packed database, read on a connection of its own.
  static std::string packed_value(const fs::path& file, const std::string& sql) {
    auto conn = db::open_connection(file);
    if (!conn.ok()) return "<" + conn.error().message + ">";
    return ::mq::testing::value(**conn, sql);
  }
};

TEST_F(CloudBackupPackage, ReadBackByPythonItHoldsTheSnapshotManifestAndSignaturesInTheFixedLayout) {
  exec("INSERT INTO clients_local (local_id, empresa_id, name, updated_at) VALUES ('c1', 42, 'Ana', 'x'), "
       "('c2', 42, 'Luis', 'x'), ('c3', 7, 'Otra empresa', 'x')");
  exec("INSERT INTO products_local (remote_id, empresa_id, name, updated_at) VALUES (501, 42, 'Clavo', 'x')");
  store_sale_with_documents("s1", "MARCA-LADO");
  // A file whose documents were never moved out of the rows.
  store_sale_with_documents("s2", "MARCA-OTRA");
  exec("UPDATE sales SET xml_autorizado = 'MARCA-FILA-XML', ride_pdf = 'MARCA-FILA-RIDE' WHERE local_id = 's2'");
  exec("UPDATE sale_returns_local SET xml_autorizado = 'MARCA-FILA-NCXML', ride_pdf = 'MARCA-FILA-NCRIDE'");
  const std::int64_t first = add_signature("sridata", std::string("p12-uno\0\x01", 9));
  add_signature("ruc_2", std::nullopt);  // its file is gone
  const std::int64_t third = add_signature(std::nullopt, "p12-tres");

  const auto package = build();
  EXPECT_EQ(package.package_path.filename(), "respaldo_20261215_130120.zip");
  EXPECT_EQ(package.package_path.parent_path(), package.working_folder);
  EXPECT_EQ(package.working_folder.parent_path(), database().data_dir() / "temp_cloud_backup");
  EXPECT_EQ(package.working_folder.filename().string().size(), 36u);
  EXPECT_EQ(package.package_sha256, sha256sum(package.package_path));

  const fs::path extracted = home().path() / "extracted.db";
  const auto read = read_package(package.package_path, extracted,
                                 {"MARCA-LADO", "MARCA-OTRA", "MARCA-FILA", "autorizacion>", "<nota>"});
  const std::vector<std::string> names{"merquelia.db", "manifest.json", "firma_" + std::to_string(first) + ".p12",
                                       "firma_" + std::to_string(third) + ".p12"};
  ASSERT_EQ(read["entries"].size(), names.size()) << read.dump();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& entry = read["entries"][i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(entry["name"], names[i]);
    EXPECT_EQ(entry["compress_type"], 8);  // Deflate
    EXPECT_EQ(entry["level_6"], true);
    EXPECT_EQ(entry["date_time"], json::Json::array({1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ(entry["mode"], "0o100644");
    EXPECT_EQ(entry["create_system"], 3);  // Unix
    EXPECT_EQ(entry["comment"], "");
    EXPECT_EQ(entry["encrypted"], false);
  }
  EXPECT_EQ(read["comment"], "");
  EXPECT_EQ(read["entries"][2]["sha256"], sha256sum(home().path() / "firmas" / "firma_sridata.p12"));

  // The manifest is Python's own indented layout of itself, keys ascending,
  // with no line break after it.
  const std::string text = read["manifest_text"];
  EXPECT_EQ(text, read["manifest_python_layout"].get<std::string>());
  EXPECT_EQ(read["manifest_keys_sorted"], true);
  EXPECT_EQ(text.back(), '}');
  const auto& manifest = read["manifest"];
  EXPECT_EQ(manifest, package.manifest);
  EXPECT_EQ(manifest["app_version"], "0.3.124");
  EXPECT_EQ(manifest["created_at"], kNow);
  EXPECT_EQ(manifest["schema"], "desktop.backup.v1");
  EXPECT_EQ(manifest["empresa_id"], kCompany);
  EXPECT_EQ(manifest["device_id"], kDeviceId);
  EXPECT_EQ(manifest["excluded"], json::Json::array({"sales.ride_pdf", "sales.xml_autorizado",
                                                     "sale_returns_local.ride_pdf",
                                                     "sale_returns_local.xml_autorizado"}));
  EXPECT_EQ(manifest["row_counts"], (json::Json{{"clients", 3}, {"products", 1}, {"sales", 2}}));
  const json::Json signatures = json::Json::array(
      {{{"file_name", names[2]}, {"id", first}, {"issuer_type", "sridata"},
        {"sha256", sha256sum(home().path() / "firmas" / "firma_sridata.p12")}},
       {{"file_name", names[3]}, {"id", third}, {"issuer_type", "sridata"},
        {"sha256", sha256sum(home().path() / "firmas" / "firma_null.p12")}}});
  EXPECT_EQ(manifest["signatures"], signatures);

  // The fingerprint is that of the inflated database entry.
  EXPECT_EQ(manifest["db_sha256"], read["db_sha256"]);
  EXPECT_EQ(manifest["db_sha256"], sha256sum(extracted));

  // No document of any sale or return went out; the live database keeps them.
  EXPECT_EQ(read["markers_found"], json::Json::array()) << read["markers_found"].dump();
  EXPECT_EQ(packed_value(extracted, "SELECT COUNT(*) FROM sale_documents") + "|" +
                packed_value(extracted, "SELECT COUNT(*) FROM sale_return_documents"),
            "0|0");
  EXPECT_EQ(packed_value(extracted, "SELECT COUNT(*) FROM sales WHERE xml_autorizado IS NULL AND ride_pdf IS NULL"),
            "2");
  EXPECT_EQ(packed_value(extracted, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(packed_value(extracted, "SELECT value FROM app_meta WHERE key = 'device_id'"), kDeviceId);
  {
    auto guard = database().lock();
    auto kept = db::read_stored_documents(guard.conn(), "", db::DocumentOwner::Sale, "s1");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->ride_pdf, "MARCA-LADO-RIDE");
  }
  EXPECT_EQ(value("SELECT xml_autorizado FROM sales WHERE local_id = 's2'"), "MARCA-FILA-XML");
}

// Documents that cannot be cleared out of the copy's rows would go out with
// it: no package is built.
TEST_F(CloudBackupPackage, ACopyWhoseRowsKeepTheirDocumentsIsNotBuilt) {
  store_sale_with_documents("s2", "MARCA-OTRA");
  exec("UPDATE sales SET xml_autorizado = 'MARCA-FILA-XML' WHERE local_id = 's2'");
  exec("CREATE TRIGGER keep_inline_documents BEFORE UPDATE OF xml_autorizado ON sales "
       "BEGIN SELECT RAISE(ABORT, 'documento retenido'); END");
  const auto built = cloud_backup::build_cloud_backup_package(database());
  exec("DROP TRIGGER keep_inline_documents");
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().message.find("Error quitando documentos electrónicos de la copia"), std::string::npos)
      << built.error().message;
  EXPECT_NE(built.error().message.find("documento retenido"), std::string::npos) << built.error().message;
  // Nor is the copy left in the working folders.
  const fs::path work = database().data_dir() / "temp_cloud_backup";
  EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work));
}

TEST_F(CloudBackupPackage, WithoutSignatureFilesSessionOrDeviceIdItHoldsTwoEntriesCompanyZeroAndThisDevice) {
  add_signature("sridata", std::nullopt);
  exec("DELETE FROM auth_session");
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  const auto package = build();
  const fs::path extracted = home().path() / "extracted.db";
  const auto read = read_package(package.package_path, extracted);
  ASSERT_EQ(read["entries"].size(), 2u);
  EXPECT_EQ(read["entries"][1]["name"], "manifest.json");
  EXPECT_EQ(read["manifest"]["empresa_id"], 0);
  // The id the manifest names is stored in the packed database before its
  // fingerprint is taken; the live database is left without one.
  EXPECT_EQ(read["manifest"]["device_id"], device_identity::new_uuid_string());
  EXPECT_EQ(packed_value(extracted, "SELECT value FROM app_meta WHERE key = 'device_id'"),
            device_identity::new_uuid_string());
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'device_id'"), "<no row>");
  EXPECT_NE(read["manifest_text"].get<std::string>().find("\n  \"signatures\": []\n}"), std::string::npos);
  EXPECT_EQ(read["manifest"]["db_sha256"], read["db_sha256"]);
}

TEST_F(CloudBackupPackage, TwoBuildsInOneSecondShareNothing) {
  const auto a = build();
  const auto b = build();
  EXPECT_NE(a.working_folder, b.working_folder);
  EXPECT_TRUE(fs::exists(a.package_path));
  EXPECT_TRUE(fs::exists(b.package_path));
  // The snapshot stays beside the package for the caller to remove.
  EXPECT_TRUE(fs::exists(a.working_folder / "merquelia_snapshot.db"));
  EXPECT_EQ((fs::status(a.working_folder).permissions() & fs::perms::all), fs::perms::owner_all);
}

TEST(CloudBackupFileHash, IsTheStandardDigestReadInPieces) {
  TempDir dir;
  std::ofstream(dir / "empty", std::ios::binary);
  std::string big;
  for (int i = 0; i < 20000; ++i) big += static_cast<char>(i * 7);
  std::ofstream(dir / "big", std::ios::binary) << big;
  EXPECT_EQ(*crypto::sha256_file(dir / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*crypto::sha256_file(dir / "big"), CloudBackupFixture::sha256sum(dir / "big"));

  EXPECT_EQ(crypto::sha256_file(dir / "none").error().message,
            "Error abriendo archivo para hash: el archivo o la carpeta no existe.");
  EXPECT_EQ(crypto::sha256_file(dir.path()).error().message, "Error leyendo para hash: la ruta es una carpeta, no un archivo.");
}

}  // namespace
}  // namespace mq::testing
