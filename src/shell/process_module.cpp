#include "shell/module_functions.hpp"

namespace mq::shell {

void add_process_module(ModuleRegistry& modules, std::function<Result<void>()> restart) {
  modules.add("process", "restart",
              [restart = std::move(restart)](const ModuleCall&, command::Reply reply) {
                auto done = restart();
                if (done.ok()) {
                  reply.resolve("null");
                } else {
                  reply.reject_failure(done.error());
                }
              });
}

}  // namespace mq::shell
