#pragma once
// Temporary files and folders that a killed run leaves behind. They are named "{prefix}XXXXXX"
// (mkstemp, mkdtemp); one still in use is held with flock by the process writing it, so that a
// later start can remove what earlier runs left without taking what another process still writes.

#include <string_view>

namespace base {

// Whether `name` is `prefix` followed by the six letters or digits mkstemp and mkdtemp put in.
bool is_temporary_name(std::string_view name, std::string_view prefix);

enum class EntryKind { File, Folder };

// Removes from the folder open as `folder` every entry of `kind` named `prefix` + XXXXXX that
// belongs to this user, is not a symbolic link and is held by nobody. A folder goes with all it
// holds; a link inside it is removed itself, never followed. What cannot be removed is left for
// the next start.
void remove_leftovers(int folder, std::string_view prefix, EntryKind kind);

// Holds the temporary entry at `path`, just created and open as `fd`, until `fd` (and every
// duplicate of it) is closed. False when a start-up removed it as a leftover before it was held:
// the caller makes a new one.
bool hold_temporary(int fd, const char* path);

}  // namespace base
