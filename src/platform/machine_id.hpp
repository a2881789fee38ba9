// The machine's own identifier, kept by the operating system across
// reinstallations of the program: the device identity is derived from it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace mq::platform {

// The raw identifier text as the system stores it, or nullopt when it cannot
// be read. The caller checks its form.
std::optional<std::string> read_machine_id_text();

// What read_machine_id_text reads, from any file: its first
// kMachineIdReadBytes bytes at most.
inline constexpr std::size_t kMachineIdReadBytes = 128;
std::optional<std::string> read_machine_id_file(const std::filesystem::path& file);

}  // namespace mq::platform
