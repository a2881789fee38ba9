#include "startup/open_error.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace mq::startup {
namespace {

TEST(FriendlyOpenError, ChoosesTheSentenceByTheKindOfFailure) {
  struct Case {
    Error error;
    const char* text;
  };
  const Case cases[] = {
      {Error{"database is locked", ErrorKind::Busy},
       "La base de datos está en uso. Es posible que otra ventana de Merquelia (o una versión "
       "anterior) siga abierta. Ciérrala o reinicia el equipo e inténtalo de nuevo."},
      {Error{"file is not a database", ErrorKind::Corrupt},
       "El archivo de la base de datos parece dañado. Restaura un respaldo desde la carpeta "
       "\"backups\" (Configuración › Soporte)."},
      {Error{"unable to open database file", ErrorKind::Database}, "unable to open database file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message);
    EXPECT_EQ(friendly_open_error(c.error), c.text);
  }
}

TEST(FriendlyOpenError, AFileThatIsNoDatabaseReadsAsDamaged) {
  testing::TempDir tmp;
  std::ofstream(tmp / "merquelia.db") << std::string(8192, 'x');
  auto opened = db::open_database(tmp / "merquelia.db", tmp.path());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, ErrorKind::Corrupt);
  EXPECT_TRUE(friendly_open_error(opened.error()).starts_with("El archivo de la base de datos parece dañado."));
}

}  // namespace
}  // namespace mq::startup
