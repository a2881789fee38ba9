// Whoever keeps connections of its own on a database file beside its writer
// (the read pool, the error log's writer) closes them while the writer reads
// a failed commit back, and opens none until it is done. With no other
// connection of the program left on the file, the writer opened again reads
// the log as the next start will (nobody keeps the log's old index), and
// nobody writes over the log's tail meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mq::db {

struct FileCompanion {
  // Closes the companion's connections on `file` and holds new ones off;
  // false when one stayed open (still in use past a short wait). Called for
  // every file; one the companion is not on answers true.
  std::function<bool(const std::string& file)> close;
  // Lets it open connections on `file` again.
  std::function<void(const std::string& file)> resume;
};

// Registers a companion until remove_file_companion(id); calls of it in
// flight end before the removal returns.
std::uint64_t add_file_companion(FileCompanion companion);
void remove_file_companion(std::uint64_t id);

// Every companion's connections on `file` closed for the scope's length.
class CompanionsClosed {
 public:
  explicit CompanionsClosed(std::string file);
  ~CompanionsClosed();
  CompanionsClosed(const CompanionsClosed&) = delete;
  CompanionsClosed& operator=(const CompanionsClosed&) = delete;
  // False when one of them kept a connection open.
  bool all() const { return m_all; }

 private:
  std::string m_file;
  bool m_all = true;
};

}  // namespace mq::db
