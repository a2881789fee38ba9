// A test seam below the statement, as the engine's own fault tests have: a
// file layer (a VFS named kDiskFaultVfs) over the system's default one. Once
// installed it is the default, so every connection opened afterwards goes
// through it, costing one relaxed load a write. While armed, the writes and
// flushes of the files in the armed database's data folder (the database,
// its log, a backup copy; not the logs folder, nor the steps of a thread kept
// out of the statement seam, the error log's writer)
// are counted, and the `fail_at`-th (1-based; 0 fails none) fails without
// running: a write as a full disk does, a flush as an I/O error does; with
// `stays`, every one from it on. The log's append, the commit's flush and a
// checkpoint all fail so, which the statement seam cannot reach; so does
// the shared index's growth, a new start's first step on a file nobody
// else holds open.
#pragma once

#include <set>
#include <string>

namespace mq::db {
class Database;
}  // namespace mq::db

namespace mq::testing {

struct DiskFaults {
  int fail_at = 0;
  bool stays = false;
  // Only flushes are counted and failed: a disk whose writes land but never
  // reach the platter.
  bool syncs_only = false;
  // The background writers' steps (the error log's) fail too, as a failing
  // disk fails every writer of the process.
  bool background_too = false;
  // The failed write or flush reaches the disk all the same, as a disk may
  // report an error after the bytes landed (a write of the log's frame
  // over the same bytes an earlier one left there does so too).
  bool lands = false;
  // Reads are counted and failed too, as a disk failing its reads does.
  bool reads_too = false;
  // The files the program writes by hand in the data folder (a rename, a
  // settings file, a folder made) are steps of the same count, as they are
  // of the same disk; a write of theirs fails as a full disk does.
  bool files_too = false;
  // Each shared lock of the shared index is refused with this code (0: none),
  // as the engine answers once its own retries of a lock ran out; counted in
  // `refused_locks`, not in `steps`; a background writer's with
  // `background_too` only.
  int shared_lock_refusal = 0;
  int refused_locks = 0;
  int steps = 0;       // writes and flushes counted while armed
  // The files those steps were on (a shared index's as "<database>-shm").
  std::set<std::string> files;
  // The first step made to fail: "write <file>", followed by " in <sql>" when
  // it was a statement's own commit (one run outside a transaction, a COMMIT,
  // a RELEASE), so that a write known by its statement is known below it too.
  std::string failed;
  // With `kill`, the program dies at its first step after the failed one
  // on the database's own files (the shared index's fail, and it goes on):
  // that step and every later one fail, and the database's files as that
  // step found them are copied into `killed_copy` (a folder), which the next
  // start opens; `killed` tells whether it came to that.
  bool kill = false;
  std::string killed_copy;
  bool killed = false;
};

// Copies the database file `database` and its log (not the shared index,
// which a new start builds again) into `folder`, made when missing.
void copy_database_files(const std::string& database, const std::string& folder);

inline constexpr const char* kDiskFaultVfs = "mq-disk-faults";

// Makes the file layer the default one; once is enough. Tests only, before
// the connections they fail are opened.
void install_disk_fault_vfs();

// Arms the layer on `db`'s data folder (one at a time), or disarms it with
// nullptr; `faults` must outlive the arming. False, and nothing armed, when
// `db`'s connection was opened before the layer was installed.
bool arm_disk_faults(db::Database& db, DiskFaults* faults);
void disarm_disk_faults();

}  // namespace mq::testing
