// The fault sweep's readers of remote_prebill: each command that only reads with the rows
// and arguments it answers on (tests/support/fault_sweep.hpp runs them).
#include "commands/restaurant/remote_prebill/remote_prebill_sweep_fixture.hpp"

// The commands of remote_prebill that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(remote_prebill) {
  return {
    // remote_prebill
    {"print_remote_prebill", RemotePrebillSweep::job("precuenta"), [this] { RemotePrebillSweep::station(*this); }},
    {"print_remote_receipt", RemotePrebillSweep::job("recibo"), [this] { RemotePrebillSweep::station(*this); }},
  };
}
