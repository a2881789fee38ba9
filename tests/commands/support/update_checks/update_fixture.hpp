// The program with a fake update server: the fake cloud on 127.0.0.1 serves
// scripted manifests and packages signed with a throw-away key. The running
// program is a small script in a folder of its own, and the install root is
// under the test's data home; ending the program is recorded, not done.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "core/json/json.hpp"
#include "fakes/fake_cloud.hpp"
#include "platform/process.hpp"
#include "support/app_fixture.hpp"
#include "updater/program_exit.hpp"
#include "updater/settings.hpp"
#include "updater/test_signer.hpp"

namespace mq::testing {

class UpdateFixture : public AppFixture {
 protected:
  // What end_program was asked, shared with the hook so that a rollback's
  // late exit thread never reaches a finished test.
  struct Ending {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;  // guarded by mutex
  };

  void SetUp() override {
    AppFixture::SetUp();
    cloud::set_default_cloud_base_url(m_cloud.base_url());
    updater::set_update_public_key(m_signer.public_key());
    write_program(running_dir() / "bin" / "merquelia", "0.3.124");
    platform::for_test_set_running_program_file(running_dir() / "bin" / "merquelia");
    updater::for_test_set_end_program([ending = m_ending](int code) {
      {
        std::lock_guard lock(ending->mutex);
        ending->codes.push_back(code);
      }
      ending->changed.notify_all();
    });
  }

  void TearDown() override {
    // A rollback's exit thread may still be on its way: let it land here.
    updater::for_test_set_end_program([](int) {});
    platform::for_test_set_running_program_file(std::nullopt);
    updater::set_update_public_key(std::nullopt);
    cloud::set_default_cloud_base_url(std::nullopt);
    cloud::set_shared_http_limits({});
    m_cloud.release();
    AppFixture::TearDown();
  }

  FakeCloud& cloud() { return m_cloud; }
  const TestSigner& signer() const { return m_signer; }

  std::filesystem::path running_dir() const { return home().path() / "running"; }
  std::filesystem::path data_dir() const { return home().path() / "data" / "com.merquelia.desktop.offline"; }
  std::filesystem::path install_root() const { return home().path() / "data" / "merquelia-desktop"; }
  std::filesystem::path marker() const { return home().path() / "started.txt"; }

  // A program that writes its version and arguments to the marker file.
  void write_program(const std::filesystem::path& file, const std::string& version) const {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\necho \"" << version << " $*\" > '" << marker().string() << "'\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

  // A package of `version`: bin/merquelia as above, gzip-compressed tar.
  std::string package(const std::string& version) const {
    const auto dir = home().path() / ("pkg-" + version);
    write_program(dir / "bin" / "merquelia", version);
    const auto file = home().path() / ("pkg-" + version + ".tar.gz");
    const std::string args[] = {"-czf", file.string(), "-C", dir.string(), "bin"};
    auto done = platform::run_program("tar", args);
    EXPECT_TRUE(done.ok() && done.value() == 0);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::string package_url(const std::string& name) const { return m_cloud.base_url() + "/packages/" + name; }

  json::Json manifest(const std::string& version, const std::string& url, const std::string& signature) const {
    return json::Json{{"version", version},
                      {"notes", "Mejoras de la versión " + version},
                      {"pub_date", "2026-01-10T12:00:00Z"},
                      {"platforms",
                       {{updater::update_platform_key(), {{"url", url}, {"signature", signature}}}}}};
  }

  enum class Serve { WithLength, WithoutLength, Held };

  // Scripts a manifest offering `version` and its signed package; answers
  // the package's bytes.
  std::string offer(const std::string& version, Serve serve = Serve::WithLength) {
    const std::string bytes = package(version);
    const std::string name = "merquelia-" + version + ".tar.gz";
    m_cloud.script("GET", "/update/manifest",
                   FakeReply::json(200, manifest(version, package_url(name), m_signer.sign(bytes))));
    FakeReply reply = FakeReply::text(200, bytes, "application/octet-stream");
    if (serve == Serve::WithoutLength) reply = reply.chunked(bytes.size() / 3 + 1);
    if (serve == Serve::Held) reply = reply.held();
    m_cloud.script("GET", "/packages/" + name, reply);
    return bytes;
  }

  // Waits for the program started by a restart or a rollback, and answers
  // what it wrote.
  std::string wait_for_started_program() const {
    int status = 0;
    EXPECT_GT(::waitpid(-1, &status, 0), 0);
    std::ifstream in(marker());
    std::string line;
    std::getline(in, line);
    return line;
  }

  // The exit code of the n-th call of end_program; -1 when it did not come
  // within a generous guard time.
  int wait_for_end(std::size_t n = 1) {
    std::unique_lock lock(m_ending->mutex);
    if (!m_ending->changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_ending->codes.size() >= n; })) {
      return -1;
    }
    return m_ending->codes[n - 1];
  }
  bool ended() const {
    std::lock_guard lock(m_ending->mutex);
    return !m_ending->codes.empty();
  }

  std::string log_text() const {
    std::ifstream in(const_cast<UpdateFixture*>(this)->app().log_dir / "merquelia.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  FakeCloud m_cloud;
  TestSigner m_signer;
  std::shared_ptr<Ending> m_ending = std::make_shared<Ending>();
};

}  // namespace mq::testing
