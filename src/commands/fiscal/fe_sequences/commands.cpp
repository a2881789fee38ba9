/*
 * Binds the sequence settings to their command names: the two getters are registered as Read and
 * take no arguments, the three savers as Sync, each with the argument names its caller has to
 * send.
 */
#include "commands/fiscal/fe_sequences/fe_sequences.hpp"
#include "commands/fiscal/fe_sequences/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::fe_sequences {

void register_fe_sequences(command::CommandTable& t) {
  t.add(CMD("get_fe_sequences",       Read, get_fe_sequences));
  t.add(CMD("save_fe_sequences",      Sync, save_fe_sequences,      "secuencialFactura"));
  t.add(CMD("get_fe_sequences_all",   Read, get_fe_sequences_all));
  t.add(CMD("save_fe_sequences_for",  Sync, save_fe_sequences_for,  "issuerType", "issuerId", "secuencialFactura",
            "secuencialNc"));
  t.add(CMD("save_fe_sequences_bulk", Sync, save_fe_sequences_bulk, "updates"));
}

}  // namespace mq::fe_sequences
