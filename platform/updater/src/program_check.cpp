// A signed package for another platform would replace the program with one this computer cannot
// start, and every later start would fail: its ELF header must match the running program's.

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "updater/updater.hpp"

namespace updater {
namespace {

// e_ident, e_type and e_machine: the same offsets in 32- and 64-bit files.
constexpr std::size_t kHeaderBytes = EI_NIDENT + 4;
constexpr std::size_t kMachineOffset = EI_NIDENT + 2;

bool is_elf(std::span<const std::uint8_t> header) {
  return header.size() >= kHeaderBytes && std::memcmp(header.data(), ELFMAG, SELFMAG) == 0;
}

bool same_kind(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a[EI_CLASS] == b[EI_CLASS] && a[EI_DATA] == b[EI_DATA] &&
         a[kMachineOffset] == b[kMachineOffset] && a[kMachineOffset + 1] == b[kMachineOffset + 1];
}

}  // namespace

base::Status check_program_for_this_machine(std::span<const std::uint8_t> package,
                                            const std::filesystem::path& running) {
  std::array<std::uint8_t, kHeaderBytes> own{};
  const int fd = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : ::pread(fd, own.data(), own.size(), 0);
  if (fd >= 0) ::close(fd);
  if (got != static_cast<ssize_t>(own.size()) || !is_elf(own)) {
    return base::fail("The running program's file could not be read to check the update.");
  }
  if (!is_elf(package)) return base::fail("The update package is not a program file.");
  if (!same_kind(package, own)) {
    return base::fail("The update package is a program for another kind of computer.");
  }
  return {};
}

}  // namespace updater
