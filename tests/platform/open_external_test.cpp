// Opening addresses and files with the desktop's opener: what is let through,
// and that the target reaches the opener as one untouched argument.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/open_external.hpp"
#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

TEST(OpenExternal, ValidatesTheTarget) {
  testing::TempDir dir;
  const std::string existing = (dir.path() / "recibo 1.pdf").string();
  std::ofstream(existing) << "x";
  struct Case {
    std::string target;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"https://merquelia.example/ayuda?x=1&y=2", nullptr},
      {"http://127.0.0.1:8080/", nullptr},
      {"HTTPS://MERQUELIA.EXAMPLE", nullptr},
      {"mailto:soporte@merquelia.example", nullptr},
      {existing, nullptr},
      {dir.path().string(), nullptr},
      {"", "No se indicó qué abrir."},
      {"https://", "Solo se pueden abrir direcciones web (http o https), de correo (mailto) o "
                   "rutas absolutas de archivos o carpetas existentes."},
      {"--help", "Solo se pueden abrir direcciones web (http o https), de correo (mailto) o "
                 "rutas absolutas de archivos o carpetas existentes."},
      {"file:///etc/passwd", "Solo se pueden abrir direcciones web (http o https), de correo "
                             "(mailto) o rutas absolutas de archivos o carpetas existentes."},
      {"javascript:alert(1)", "Solo se pueden abrir direcciones web (http o https), de correo "
                              "(mailto) o rutas absolutas de archivos o carpetas existentes."},
      {"recibo.pdf", "Solo se pueden abrir direcciones web (http o https), de correo (mailto) o "
                     "rutas absolutas de archivos o carpetas existentes."},
      {"https://a.example/\nb", "La dirección o ruta contiene caracteres no válidos."},
      {std::string("/tmp/a\0b", 8), "La dirección o ruta contiene caracteres no válidos."},
      {"/no/such/file.pdf", "No existe el archivo o la carpeta: /no/such/file.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = validate_open_target(c.target);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// A stand-in opener on the PATH that writes each argument on its own line.
class FakeOpener : public ::testing::Test {
 protected:
  // The folder goes in front of the old PATH, so a search for xdg-open meets this script before an
  // installed one.
  void SetUp() override {
    const auto script = m_dir.path() / "xdg-open";
    // The quoted "$@" keeps each argument whole: an argument holding a b comes out as one line,
    // not two.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << (m_dir.path() / "args").string() << "'\n";
    // Without the execute bit the script could not be started from the PATH.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    m_old_path = path != nullptr ? path : "";
    ::setenv("PATH", (m_dir.path().string() + ":" + m_old_path).c_str(), 1);
  }
  // Runs even when an assertion ended the test early, so later tests do not search a folder that
  // is gone.
  void TearDown() override { ::setenv("PATH", m_old_path.c_str(), 1); }

  std::string recorded_args() const {
    // A missing file reads as an empty string, which is how a test sees that the opener never
    // wrote its arguments.
    std::ifstream in(m_dir.path() / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  testing::TempDir m_dir;
  std::string m_old_path;
};

TEST_F(FakeOpener, PassesTheTargetAsOneArgumentWithoutAShell) {
  // The https start gets this past validation. A shell would split it at the space and the
  // semicolon and run what stands in $( ) and the backquotes.
  const std::string target = "https://merquelia.example/a b?x=$(touch /tmp/x);y='1'&z=`id`";
  auto pid = start_opener(target);
  ASSERT_TRUE(pid.ok()) << pid.error().message;
  int status = 0;
  // The child writes the arguments file, so it is complete only once the child has ended; reading
  // earlier could find it missing or partial.
  ASSERT_EQ(::waitpid(pid.value(), &status, 0), pid.value());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The line break is the script's own, one for each argument; a target split in two would show a
  // second one.
  EXPECT_EQ(recorded_args(), target + "\n");
}

TEST_F(FakeOpener, StartsNothingForARefusedTarget) {
  // A leading dash would reach the opener as an option. The refusal gives no process id, so there
  // is no child to wait for.
  auto pid = start_opener("-e");
  EXPECT_FALSE(pid.ok());
  EXPECT_EQ(recorded_args(), "");
}

}  // namespace
}  // namespace mq::platform
